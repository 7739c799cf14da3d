/*
 * Checks that account sign-in is refused for catalog providers and custom endpoints alike, without
 * a page being opened or stored state being altered. The fixture seeds three provider rows and one
 * API key, and its helper runs a sign-in with an opener that merely counts calls. The tests then
 * compare the error text, that count, the key file and the row. A separate test opens the
 * credential store through the environment and checks its location, its mode and one refused root.
 */
#include "driver/llm_oauth_sign_in.h"

#include "core/store/provider_rows.h"
#include "driver/paths_credentials.h"
#include "support/provider_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using core::store::providers::LlmProviderRow;

class SignIn : public test_support::ProviderData {
 protected:
  void SetUp() override {
    ProviderData::SetUp();
    for (const char* id : {"openai", "local", "my-endpoint"}) {
      auto put = core::store::llm_provider_put(
          store(), {.provider_id = id, .kind = "openai-compatible", .base_url = "http://127.0.0.1:9/v1",
                     .model = "m", .auth_method = "api_key", .account_label = "label", .updated_at = 5});
      ASSERT_TRUE(put) << put.error().text();
    }
    // Just openai gets a credential file. That lets one test look both for a change to an existing
    // file and for a new file appearing, under local.
    ASSERT_TRUE(credentials().put_api_key("openai", "sk-kept"));
  }

  std::expected<llm::credentials::CredentialSummary, std::string> sign_in(std::string_view id) {
    // The opener reports success, so a flow that reached it would carry on, and the count rather
    // than an opener error would give it away.
    const driver::llm_models::OpenUrl open = [this](std::string_view) -> std::expected<void, std::string> {
      ++m_opened;
      return {};
    };
    return driver::llm_models::llm_oauth_sign_in(services(), {.provider_id = std::string(id),
                                                              .open_url = open,
                                                              .time_limit = std::chrono::seconds(180),
                                                              .cancel = std::make_shared<std::atomic<bool>>(false)});
  }

  int m_opened = 0;
};

// Ids are trimmed before lookup: "  openai  " finds the openai row, while " groq " is well formed
// but has no row. An id outside the catalog, such as my-endpoint, is named by the label Custom.
TEST_F(SignIn, EveryProviderIsRefusedWithItsEntrysLabel) {
  const struct {
    const char* id;
    const char* error;
  } cases[] = {
      {"openai", "OpenAI does not document an account sign-in flow; use an API key"},
      {"local", "Local server does not document an account sign-in flow; use an API key"},
      {"my-endpoint", "Custom does not document an account sign-in flow; use an API key"},
      {"  openai  ", "OpenAI does not document an account sign-in flow; use an API key"},
      {" groq ", "provider 'groq' is not configured"},
      {"  ", "credential problem: provider id must not be empty"},
      {"Open/AI", "credential problem: provider id 'Open/AI' may only contain lowercase letters, digits, '-', '_' and '.'"},
  };
  for (const auto& c : cases) {
    auto result = sign_in(c.id);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(m_opened, 0);
}

TEST_F(SignIn, ChangesNeitherTheCredentialFileNorTheRow) {
  const auto file = credentials().file_of("openai");
  std::stringstream before;
  before << std::ifstream(file).rdbuf();
  ASSERT_FALSE(sign_in("openai"));
  ASSERT_FALSE(sign_in("local"));

  std::stringstream after;
  after << std::ifstream(file).rdbuf();
  EXPECT_EQ(after.str(), before.str());
  EXPECT_FALSE(fs::exists(credentials().file_of("local")));
  auto row = core::store::llm_provider_get(store(), "openai");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->auth_method, "api_key");
  EXPECT_EQ((*row)->account_label, "label");
  // The seeded time of 5 would be lost if the refusal rewrote the row with a fresh timestamp, even
  // with the other fields unchanged.
  EXPECT_EQ((*row)->updated_at, 5);
}

TEST(OpenCredentialStore, OpensThePrivateFolderOfTheDataDirectoryRules) {
  test_support::TempDir home;
  ::setenv("VELLUMO_HOME", home.path().c_str(), 1);
  auto store = driver::paths::open_credential_store();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->root(), home / "llm-credentials");
  struct stat info{};
  ASSERT_EQ(::stat((home / "llm-credentials").c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  ::setenv("VELLUMO_HOME", (home / ".vellumo").c_str(), 1);
  auto refused = driver::paths::open_credential_store();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "credential problem: credential store root must never live under `.vellumo/`");
}

}  // namespace
