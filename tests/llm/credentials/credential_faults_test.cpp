// Each file call of the credential store fails once: its message names the path and the
// system's error, and the key stored before is still the one that loads.
#include "llm/credentials/credential_store.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using core::os::OsCalls;
using llm::credentials::CredentialStore;
using test_support::FaultWhen;
using test_support::OsFault;

std::string credential_text(const std::string& message) { return "credential problem: " + message; }

// A failed load and an absent credential both give "(none)", so a comparison with a real key fails
// instead of dereferencing nothing. std::get throws if the stored credential is not an API key.
std::string loaded_key(const CredentialStore& store) {
  auto loaded = store.load("openai");
  if (!loaded || !*loaded) return "(none)";
  return std::get<llm::credentials::Credential::ApiKey>((*loaded)->value).key;
}

TEST(CredentialFaults, AFailedWriteStepReportsTheSystemErrorAndKeepsTheEarlierKey) {
  const struct {
    std::string_view name;
    // Held as a factory because a fault acts while its object lives: building it in the loop,
    // after the store is open and "sk-old" is written, keeps it away from those setup calls.
    std::function<OsFault()> fault;
    std::string_view message;  // before " {path}: {error}"
    int error;
  } cases[] = {
      {"open", [] { return OsFault::fail<&OsCalls::open>(EACCES, {.path_has = ".tmp-"}); }, "failed to write credential", EACCES},
      {"write", [] { return OsFault::fail<&OsCalls::write>(ENOSPC); }, "failed to write credential", ENOSPC},
      {"fsync", [] { return OsFault::fail<&OsCalls::fsync>(EIO); }, "failed to write credential", EIO},
      {"close", [] { return OsFault::fail<&OsCalls::close>(EIO); }, "failed to write credential", EIO},
      {"rename", [] { return OsFault::fail<&OsCalls::rename>(EXDEV); }, "failed to write credential", EXDEV},
      {"fchmod", [] { return OsFault::fail<&OsCalls::fchmod>(EPERM); }, "failed to chmod 0600", EPERM},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    auto store = CredentialStore::open(dir / "llm-credentials");
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE(store->put_api_key("openai", "sk-old"));
    // The expected message names this final path even in the "open" row, where the call that fails
    // is the one on the ".tmp-" name.
    const auto path = dir / "llm-credentials" / "openai.json";
    {
      // The inner block ends the fault before the key is loaded and the folder listed, so those
      // checks run against normal system calls.
      const auto fault = c.fault();
      auto put = store->put_api_key("openai", "sk-new");
      ASSERT_FALSE(put) << c.name;
      EXPECT_EQ(put.error().text(), credential_text(fmt::format("{} {}: {}", c.message, path.string(),
                                                                std::strerror(c.error)))) << c.name;
      // Exactly one injected failure shows that the put failed at the intended call and did not
      // try it again.
      EXPECT_EQ(fault.failed(), 1) << c.name;
    }
    EXPECT_EQ(loaded_key(*store), "sk-old") << c.name;
    // is_regular_file() adds 0 or 1 per entry, so 1 means openai.json alone remains; a leftover
    // temporary file would make it 2.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir / "llm-credentials")) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u) << c.name << ": the temporary file was left behind";
  }
}

TEST(CredentialFaults, OpenReadAndRemoveReportTheSystemError) {
  test_support::TempDir dir;
  const auto root = dir / "llm-credentials";
  {
    const auto fault = OsFault::fail<&OsCalls::mkdir>(EROFS, {.path_has = "llm-credentials"});
    auto store = CredentialStore::open(root);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(),
              credential_text(fmt::format("failed to create credential dir {}: {}", root.string(), std::strerror(EROFS))));
  }
  {
    // The mkdir fault has ended with its block, so this open gets past creating the folder and
    // fails at its chmod instead.
    const auto fault = OsFault::fail<&OsCalls::chmod>(EPERM);
    auto store = CredentialStore::open(root);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(),
              credential_text(fmt::format("failed to chmod 0700 {}: {}", root.string(), std::strerror(EPERM))));
  }
  // With no fault active, opening must succeed whatever the two failed attempts left at this path.
  auto store = CredentialStore::open(root);
  ASSERT_TRUE(store) << store.error().text();
  ASSERT_TRUE(store->put_api_key("openai", "sk-kept"));
  const auto path = root / "openai.json";
  {
    const auto fault = OsFault::fail<&OsCalls::read>(EIO);
    auto loaded = store->load("openai");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(),
              credential_text(fmt::format("failed to read credential {}: {}", path.string(), std::strerror(EIO))));
  }
  {
    const auto fault = OsFault::fail<&OsCalls::unlink>(EBUSY);
    auto removed = store->remove("openai");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(),
              credential_text(fmt::format("failed to remove credential {}: {}", path.string(), std::strerror(EBUSY))));
  }
  // Neither the failed read nor the failed unlink may have changed the file: once the faults are
  // gone, the same key loads.
  EXPECT_EQ(loaded_key(*store), "sk-kept");
}

}  // namespace
