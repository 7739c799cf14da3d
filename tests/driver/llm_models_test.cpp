// Model lists and their cache against a scripted provider on loopback, dialect and credential
// resolution with the login freshness margin, key storage and sign-out.
#include "driver/llm_models.h"

#include "core/store/model_cache.h"
#include "driver/providers.h"
#include "support/provider_data.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using core::store::providers::LlmProviderRow;
using driver::providers::LlmModelOptionView;
using driver::providers::LlmModelsView;
using test_support::FakeProvider;
namespace scripts = test_support::scripts;

// Keeps the ids in view order, so comparisons also check how the models are sorted.
std::vector<std::string> ids(const LlmModelsView& view) {
  std::vector<std::string> out;
  for (const auto& model : view.models) out.push_back(model.id);
  return out;
}

// Returns the raw bytes, so tests can compare a credential file exactly as it is on disk and
// notice a rewrite that changes only its layout.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Most tests here work on the row "mine", which reaches the fake provider with a stored key. The
// number of requests the fake has recorded is how a test proves that nothing was sent.
class ModelLists : public test_support::ProviderData {
 protected:
  // A hand-made provider pointed at the fake, with a key.
  void SetUp() override {
    // Overriding SetUp hides the base version, so it has to be called by hand, and before its
    // helpers are used.
    ProviderData::SetUp();
    put_row({.provider_id = "mine", .kind = "openai-compatible", .base_url = m_fake.base_url() + "/v1",
             .model = "own-model", .auth_method = "api_key", .updated_at = 1});
    ASSERT_TRUE(credentials().put_api_key("mine", m_key));
  }

  // The outer result fails only for a bad or unconfigured id in these tests. Trouble while
  // fetching is reported inside the view, in its error field, next to whatever list could still be
  // shown.
  std::expected<LlmModelsView, std::string> list(std::string_view id, bool refresh) {
    return driver::llm_models::llm_models_list(services(), {.provider_id = std::string(id), .refresh = refresh});
  }

  FakeProvider m_fake;
  // Kept as a member because tests need the same key twice: to check the header that was sent and
  // to script an answer that quotes it.
  std::string m_key = "sk-test-0123456789";
};

// Both calls ask for a refresh, yet the id is checked before any request goes out. The id is
// trimmed first: " " counts as empty, and " ghost " is reported as 'ghost'.
TEST_F(ModelLists, RefusesBadIdsAndUnconfiguredProviders) {
  EXPECT_EQ(list(" ", true).error(), "credential problem: provider id must not be empty");
  EXPECT_EQ(list(" ghost ", true).error(), "provider 'ghost' is not configured");
  EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(ModelLists, WithoutRefreshNeverFetches) {
  // The fake is ready to answer with "remote", so a fetch made by mistake would show in the ids as
  // well as in the request count.
  m_fake.on("GET", "/v1/models", scripts::openai_models({"remote"}));
  const auto own = list(" mine ", false);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->provider_id, "mine");
  EXPECT_EQ(ids(*own), std::vector<std::string>{"own-model"});
  EXPECT_EQ(own->source, "fallback");
  EXPECT_EQ(own->fetched_at, std::nullopt);
  EXPECT_EQ(own->error, std::nullopt);
  EXPECT_EQ(own->default_model, "own-model");
  EXPECT_TRUE(own->custom_allowed);

  // With an empty model the catalogue entry supplies the fallback: its four models, the first of
  // which is also the default. A hand-made row has just its own model to offer.
  ASSERT_TRUE(driver::providers::llm_provider_configure(services(), {.catalog_id = "openai", .model = "", .auth_method = "api_key"}));
  const auto openai = list("openai", false);
  ASSERT_TRUE(openai) << openai.error();
  EXPECT_EQ(ids(*openai), (std::vector<std::string>{"gpt-4o-mini", "gpt-4o", "gpt-4.1", "gpt-4.1-mini"}));
  EXPECT_EQ(openai->default_model, "gpt-4o-mini");
  EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(ModelLists, RefreshCachesTheListForLaterListings) {
  // The second model's label repeats its id, so it is dropped and reads back as absent. The first
  // has a name of its own and keeps it, also after a trip through the cache.
  m_fake.on("GET", "/v1/models", scripts::anthropic_models({{"m-1", "Model One"}, {"m-2", "m-2"}}));
  const auto fresh = list("mine", true);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->source, "discovered");
  EXPECT_EQ(fresh->fetched_at, 1'700'000'000u);
  ASSERT_EQ(fresh->models.size(), 2u);
  EXPECT_EQ(fresh->models[0].label, "Model One");
  EXPECT_EQ(fresh->models[1].label, std::nullopt);
  EXPECT_EQ(m_fake.requests().at(0).header("Authorization"), "Bearer " + m_key);

  // The clock moves on by 100,000,000 seconds. The listing still comes from the cache and shows
  // the old fetch time, so the time is stored with the list and age alone does not discard it.
  m_clock.set(1'800'000'000);
  const auto cached = list("mine", false);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(cached->source, "cache");
  EXPECT_EQ(cached->fetched_at, 1'700'000'000u);
  EXPECT_EQ(ids(*cached), ids(*fresh));
  EXPECT_EQ(cached->models[0].label, "Model One");
  EXPECT_EQ(m_fake.requests().size(), 1u);
}

TEST_F(ModelLists, FailedRefreshShowsTheCacheAndTheRedactedReason) {
  // The entry is dated 42, far from the fixture's clock, so the fetched_at check below can tell
  // the cached time from the time of the failed attempt.
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "mine", R"([{"id":"cached"}])", 42));
  // The scripted 401 repeats the key in its body. The reason shown to the user keeps the
  // provider's words but has [redacted] where the key stood.
  m_fake.on("GET", "/v1/models", scripts::unauthorized_quoting_key(m_key));
  const auto r = list("mine", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "cache");
  EXPECT_EQ(r->fetched_at, 42u);
  EXPECT_EQ(ids(*r), std::vector<std::string>{"cached"});
  EXPECT_EQ(r->error, "the provider refused the request (HTTP 401): Incorrect API key provided: [redacted]. "
                      "Check the key and try again.");
  // A failed refresh must not overwrite the last good list, so the stored text is compared in
  // full.
  EXPECT_EQ(core::store::llm_model_cache_get(store(), "mine")->value().models_json, R"([{"id":"cached"}])");
}

// With nothing cached, the row's own model is listed and there is no fetch time. The answer has an
// empty body, so a stock sentence takes the place of the provider's explanation.
TEST_F(ModelLists, FailedRefreshWithoutCacheShowsTheFallback) {
  m_fake.on("GET", "/v1/models", scripts::http_error(500, ""));
  const auto r = list("mine", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "fallback");
  EXPECT_EQ(r->fetched_at, std::nullopt);
  EXPECT_EQ(ids(*r), std::vector<std::string>{"own-model"});
  EXPECT_EQ(r->error, "the provider refused the request (HTTP 500): the provider answered HTTP 500 with no explanation");
}

// The row asks for an API key and none is stored, so the refresh stops before the network. The
// call still succeeds, with the fallback list and the reason in the view.
TEST_F(ModelLists, RefreshWithoutARequiredCredentialSendsNothing) {
  ASSERT_TRUE(credentials().remove("mine"));
  const auto r = list("mine", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "fallback");
  EXPECT_EQ(r->error, "no credential is stored for 'mine' — add an API key or sign in");
  EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(ModelLists, UnreadableCacheIsIgnoredAndReplacedByTheNextRefresh) {
  // This is valid JSON, but its elements are not model objects. It counts as no cache at all: the
  // listing falls back to the row's model and does not fail.
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "mine", "[1,2]", 42));
  const auto before = list("mine", false);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before->source, "fallback");

  m_fake.on("GET", "/v1/models", scripts::openai_models({"fresh"}));
  // The refresh writes over the unreadable entry, which is why the next listing, made without a
  // refresh, finds "fresh" in the cache.
  ASSERT_TRUE(list("mine", true));
  const auto after = list("mine", false);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->source, "cache");
  EXPECT_EQ(ids(*after), std::vector<std::string>{"fresh"});
}

// The row names no auth method, so a credential is optional. Listing then leaves the Authorization
// header out, while resolving a credential for other use yields the placeholder key and not an
// error.
TEST_F(ModelLists, LocalServerListsWithoutAKeyButChatsWithThePlaceholder) {
  const LlmProviderRow local{.provider_id = "local", .kind = "openai-compatible",
                             .base_url = m_fake.base_url() + "/v1", .model = "llama3.2", .updated_at = 1};
  put_row(local);
  m_fake.on("GET", "/v1/models", scripts::named_models({"llama3.2"}));
  const auto r = list("local", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "discovered");
  EXPECT_FALSE(m_fake.requests().at(0).header("Authorization"));

  const auto provider = driver::providers::read_provider(local);
  const auto credential = driver::llm_models::resolve_credential(credentials(), provider,
                                                                 driver::providers::descriptor_for_row(provider), m_clock);
  ASSERT_TRUE(credential) << credential.error();
  EXPECT_EQ(credential->secret(), driver::llm_models::PLACEHOLDER_API_KEY);
}

// A login is used only if it expires more than 60 seconds from now: now + 61 passes, now + 60 is
// already stale. A null expiry means there is no limit to check, and the largest 64-bit value must
// count as far ahead and not wrap round.
TEST_F(ModelLists, StaleLoginIsRefusedAtTheFreshnessMargin) {
  // This has to equal the fixture's clock, which the test does not set itself; otherwise the cases
  // on either side of the margin lose their meaning.
  constexpr std::uint64_t now = 1'700'000'000;
  // this-> is needed because the new local variable hides the member function of the same name,
  // even inside its own initializer.
  const auto row = driver::providers::read_provider(*this->row("mine"));
  const auto entry = driver::providers::descriptor_for_row(row);
  // A stale login would have to be refreshed, and this provider has no OAuth setup to do it with,
  // so the refusal gives that as the reason.
  const std::string stale = "credential problem: the account login needs refreshing but this provider has no OAuth "
                            "configuration";
  const struct {
    std::string expires_at;
    bool used;
  } cases[] = {
      {"null", true},
      {std::to_string(now + 61), true},
      {std::to_string(std::numeric_limits<std::uint64_t>::max()), true},
      {std::to_string(now + 60), false},
      {std::to_string(now), false},
      {"0", false},
  };
  // Each round overwrites the credential file. The last one leaves expires_at at 0, and the checks
  // after the loop rely on that, so the final case must stay a stale one with this value.
  for (const auto& c : cases) {
    write_credential_file("mine", R"({"kind":"oauth","access":"tok-abcdef","expires_at":)" + c.expires_at + "}");
    const auto r = driver::llm_models::resolve_credential(credentials(), row, entry, m_clock);
    EXPECT_EQ(r.has_value(), c.used) << c.expires_at;
    if (!r) {
      EXPECT_EQ(r.error(), stale) << c.expires_at;
    }
  }
  // The same refusal reaches the user through the listing: it fills the error field, no request is
  // made, and the credential file is left byte for byte as it was.
  const auto listed = list("mine", true);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->error, stale);
  EXPECT_TRUE(m_fake.requests().empty());
  EXPECT_EQ(file_text(credentials().file_of("mine")), R"({"kind":"oauth","access":"tok-abcdef","expires_at":0})");
}

// The kind is matched exactly, without trimming or folding case, unlike provider ids, which are
// trimmed. The refusal quotes the kind unchanged, so a stray space or capital can be seen.
TEST(ProviderDialect, OnlyTheExactKindNamesADialect) {
  const struct {
    const char* kind;
    std::optional<llm::Dialect> dialect;
  } cases[] = {
      {"openai-compatible", llm::Dialect::OpenAiCompatible},
      {"anthropic", llm::Dialect::Anthropic},
      {"Anthropic", std::nullopt},
      {" anthropic", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = driver::llm_models::provider_dialect(driver::providers::read_provider({.provider_id = "p", .kind = c.kind}));
    if (c.dialect) {
      // Comparing the result with a plain value is false when it holds an error, so no check for
      // success is needed first.
      EXPECT_EQ(r, *c.dialect) << c.kind;
    } else {
      ASSERT_FALSE(r) << c.kind;
      EXPECT_EQ(r.error(), fmt::format("provider 'p' has an unknown kind '{}' — Vellumo speaks openai-compatible | "
                                       "anthropic",
                                       c.kind));
    }
  }
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own and spares them
// the fake provider and the "mine" row.
class Keys : public test_support::ProviderData {};

// The key may come before the provider is configured. It is stored under the trimmed id without
// creating a row, and configuring the provider later picks it up.
TEST_F(Keys, KeyForASlotWithoutARowIsFoundWhenTheProviderIsConfigured) {
  ASSERT_TRUE(driver::llm_models::llm_key_set_for_slot(services(), {.provider_id = " openai ", .api_key = "  sk-abcdef  "}));
  EXPECT_EQ(file_text(credentials().file_of("openai")), R"({"key":"sk-abcdef","kind":"api_key"})");
  EXPECT_FALSE(row("openai"));
  const auto view = driver::providers::llm_provider_configure(services(), {.catalog_id = "openai", .model = "", .auth_method = "api_key"});
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(view->has_credential);
  EXPECT_EQ(view->credential_kind, "api_key");
}

// One credential is kept for each provider, so the key overwrites the login file. The row has to
// follow: its method becomes api_key, the account label goes, and updated_at moves from 1 to the
// clock's time.
TEST_F(Keys, KeyReplacesALoginAndSwitchesTheRowToApiKey) {
  put_row({.provider_id = "mine", .kind = "anthropic", .base_url = "http://x", .model = "m", .auth_method = "oauth",
           .account_label = "me", .updated_at = 1});
  write_credential_file("mine", R"({"kind":"oauth","access":"tok-abcdef"})");
  ASSERT_TRUE(driver::llm_models::llm_key_set_for_slot(services(), {.provider_id = "mine", .api_key = "sk-new-key"}));
  const auto changed = row("mine");
  EXPECT_EQ(changed->auth_method, "api_key");
  EXPECT_EQ(changed->account_label, std::nullopt);
  EXPECT_EQ(changed->updated_at, 1'700'000'000);
  EXPECT_EQ(credentials().load("mine")->value().secret(), "sk-new-key");
}

// The row and file describe a working login, and both are checked after every refusal, so a key
// that is turned down cannot leave the provider half switched.
TEST_F(Keys, RefusedKeysChangeNothingAndAreNeverQuoted) {
  put_row({.provider_id = "mine", .kind = "anthropic", .base_url = "http://x", .model = "m", .auth_method = "oauth",
           .account_label = "me", .updated_at = 1});
  write_credential_file("mine", R"({"kind":"oauth","access":"tok-abcdef"})");
  // Only the start of each message is fixed. The rest is free to change as long as it does not
  // contain the key, which is searched for separately, even when the id is what was wrong.
  const struct {
    const char* id;
    const char* key;
    const char* error_start;
  } cases[] = {
      {"mine", "   ", "credential problem: refusing to store an empty API key"},
      {"mine", "sk-line\nbreak", "credential problem: refusing to store an API key"},
      {"", "sk-valid-key", "credential problem: provider id must not be empty"},
  };
  for (const auto& c : cases) {
    const auto r = driver::llm_models::llm_key_set_for_slot(services(), {.provider_id = c.id, .api_key = c.key});
    ASSERT_FALSE(r) << c.error_start;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    EXPECT_EQ(r.error().find(c.key), std::string::npos) << r.error();
    EXPECT_EQ(row("mine")->auth_method, "oauth");
    EXPECT_EQ(file_text(credentials().file_of("mine")), R"({"kind":"oauth","access":"tok-abcdef"})");
  }
}

// The answer tells whether a file was removed, so a second sign-out gives false, as does an id
// without a row. An invalid id is an error instead. The method stays oauth, so the row still
// records how this provider signs in.
TEST_F(Keys, SignOutRemovesTheFileAndLabelButKeepsTheMethod) {
  put_row({.provider_id = "mine", .kind = "anthropic", .base_url = "http://x", .model = "m", .auth_method = "oauth",
           .account_label = "me", .updated_at = 1});
  write_credential_file("mine", R"({"kind":"oauth","access":"tok-abcdef","account_label":"me"})");
  EXPECT_EQ(driver::llm_models::llm_sign_out(services(), {.provider_id = " mine "}), true);
  const auto signed_out = row("mine");
  EXPECT_EQ(signed_out->auth_method, "oauth");
  EXPECT_EQ(signed_out->account_label, std::nullopt);
  EXPECT_EQ(signed_out->updated_at, 1'700'000'000);
  EXPECT_FALSE(std::filesystem::exists(credentials().file_of("mine")));
  EXPECT_EQ(driver::llm_models::llm_sign_out(services(), {.provider_id = "mine"}), false);
  EXPECT_EQ(driver::llm_models::llm_sign_out(services(), {.provider_id = "no-row"}), false);
  EXPECT_EQ(driver::llm_models::llm_sign_out(services(), {.provider_id = "."}).error(),
            "credential problem: provider id '.' is not a valid name");
}

// In contrast to sign-out, the account label and updated_at keep their old values. The file is
// removed whatever it holds, here a login and not a key, and a second call answers false.
TEST_F(Keys, KeyClearRemovesOnlyTheFileAndLeavesTheRowAsItIs) {
  const core::store::providers::LlmProviderRow account{.provider_id = "mine", .kind = "anthropic",
                                                       .base_url = "http://x", .model = "m", .auth_method = "oauth",
                                                       .account_label = "me", .updated_at = 1};
  put_row(account);
  write_credential_file("mine", R"({"kind":"oauth","access":"tok-abcdef","account_label":"me"})");
  EXPECT_EQ(driver::llm_models::llm_key_clear(services(), {.provider_id = " mine "}), true);
  EXPECT_FALSE(std::filesystem::exists(credentials().file_of("mine")));
  EXPECT_EQ(row("mine")->account_label, "me");
  EXPECT_EQ(row("mine")->updated_at, 1);
  EXPECT_EQ(driver::llm_models::llm_key_clear(services(), {.provider_id = "mine"}), false);
  EXPECT_EQ(driver::llm_models::llm_key_clear(services(), {.provider_id = "a/b"}).error(),
            "credential problem: provider id 'a/b' may only contain lowercase letters, digits, '-', '_' and '.'");
}

}  // namespace
