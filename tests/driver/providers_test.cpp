// Provider set-up: catalog and provider views, and every refusal of configure, save, set model
// and remove leaving the row as it was.
#include "driver/providers.h"

#include "driver/llm_models.h"

#include "core/json/view_json.h"
#include "core/store/model_cache.h"
#include "support/provider_data.h"
#include "llm/catalog/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace {

using core::store::providers::LlmProviderRow;
using driver::providers::LlmAuthMethodView;

// Ties all seven columns so that one comparison covers the whole row. The tuple holds references:
// passing a temporary such as *row("mine") works inside a single EXPECT_EQ, but a stored result
// would dangle.
auto fields(const LlmProviderRow& r) {
  return std::tie(r.provider_id, r.kind, r.base_url, r.model, r.auth_method, r.account_label, r.updated_at);
}

// Differs from what a save or configure would write: an oauth method, an account label, and a time
// of 5 where these tests expect 1'700'000'000 after a write. A stray write therefore shows up in
// the comparison.
const LlmProviderRow MINE{.provider_id = "mine",
                            .kind = "anthropic",
                            .base_url = "http://127.0.0.1:9",
                            .model = "old-model",
                            .auth_method = "oauth",
                            .account_label = "me@example.test",
                            .updated_at = 5};

class ProviderOps : public test_support::ProviderData {};

// Each case has one fault, so its message names the check that caught it. Values are trimmed
// before the check, which is why the kind " " is quoted as ''; kinds are case-sensitive, so
// "Anthropic" is unknown.
TEST_F(ProviderOps, SaveRefusalsLeaveTheRowAsItWas) {
  put_row(MINE);
  const struct {
    const char* id;
    const char* kind;
    const char* base_url;
    const char* model;
    const char* error;
  } cases[] = {
      {"  ", "anthropic", "http://x", "m", "credential problem: provider id must not be empty"},
      {"Mine", "anthropic", "http://x", "m",
       "credential problem: provider id 'Mine' may only contain lowercase letters, digits, '-', '_' and '.'"},
      {"..", "anthropic", "http://x", "m", "credential problem: provider id '..' is not a valid name"},
      {"mine", "Anthropic", "http://x", "m",
       "unknown provider kind 'Anthropic' — Vellumo speaks openai-compatible | anthropic"},
      {"mine", " ", "http://x", "m", "unknown provider kind '' — Vellumo speaks openai-compatible | anthropic"},
      {"mine", "anthropic", " \t", "m", "base URL must not be empty"},
      {"mine", "anthropic", "http://x", "  ", "model must not be empty"},
  };
  for (const auto& c : cases) {
    const auto r = driver::providers::llm_provider_save(services(), {.provider_id = c.id, .kind = c.kind, .base_url = c.base_url, .model = c.model});
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // Compared inside the loop, so that a partial write is pinned to the case that caused it
    // rather than found after the last one.
    EXPECT_EQ(fields(*row("mine")), fields(MINE)) << c.error;
  }
}

// Saving puts the row on the api_key method and clears the account label, whatever it held before.
// The file under the same id is left alone, so row and file may disagree afterwards, here api_key
// against oauth.
TEST_F(ProviderOps, SaveReplacesAnAccountRowButKeepsItsCredentialFile) {
  put_row(MINE);
  write_credential_file("mine", R"({"kind":"oauth","access":"tok-123456","account_label":"me"})");
  const auto r = driver::providers::llm_provider_save(services(), {.provider_id = " mine ",
                                                                      .kind = " openai-compatible ",
                                                                      .base_url = " http://127.0.0.1:8080/v1 ",
                                                                      .model = " my-model "});
  ASSERT_TRUE(r) << r.error();
  const LlmProviderRow expected{.provider_id = "mine",
                                .kind = "openai-compatible",
                                .base_url = "http://127.0.0.1:8080/v1",
                                .model = "my-model",
                                .auth_method = "api_key",
                                .account_label = std::nullopt,
                                .updated_at = 1'700'000'000};
  EXPECT_EQ(fields(*row("mine")), fields(expected));
  const std::string root = credentials().root().string();
  const std::string custom_note = llm::catalog::descriptors::custom().description;
  // Compares the exact text, so key order and explicit nulls count too. auth_method comes from the
  // new row while credential_kind comes from the kept file, and has_key is true even though that
  // file holds an oauth token. The description and root path are spliced in as they are, so the
  // expected string holds only while neither needs JSON escaping.
  EXPECT_EQ(core::json::compact(core::json::to_ordered(*r)),
            R"({"provider_id":"mine","kind":"openai-compatible","base_url":"http://127.0.0.1:8080/v1",)"
            R"("model":"my-model","auth_method":"api_key",)"
            R"("auth_methods":[{"kind":"api_key","label":"API key","flow":null}],"account_label":null,)"
            R"("has_credential":true,"has_key":true,"credential_required":true,"credential_kind":"oauth",)"
            R"("label":"Custom","description":")" +
                custom_note + R"(","docs_url":"",)" + R"("key_storage":"a plain-text file with 0600 permissions in )" +
                root + R"( — not the OS keychain"})");
}

// The id is trimmed, so " custom " is recognised and sent to the manual form. An unknown method is
// quoted as it was given, spaces included. Case matters there: " OAuth " is unknown, whereas
// "oauth" is a known method that the openai entry does not offer.
TEST_F(ProviderOps, ConfigureRefusalsNameWhatIsWrong) {
  const struct {
    const char* id;
    const char* model;
    const char* method;
    const char* error;
  } cases[] = {
      {"", "", "api_key", "credential problem: provider id must not be empty"},
      {"nope", "", "api_key", "'nope' is not in the provider catalog — configure a custom endpoint instead"},
      {" custom ", "m", "api_key",
       "the custom provider needs an id, dialect, base URL and model — use the manual form"},
      {"openai", "", "password", "unknown auth method 'password' (expected api_key | oauth)"},
      {"openai", "", " OAuth ", "unknown auth method ' OAuth ' (expected api_key | oauth)"},
      {"openai", "", "oauth", "OpenAI does not document the 'oauth' auth method"},
  };
  for (const auto& c : cases) {
    const auto r = driver::providers::llm_provider_configure(services(), {.catalog_id = c.id, .model = c.model, .auth_method = c.method});
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // The test starts without rows, so an empty list proves that none of the refusals stored
  // anything.
  const auto listed = driver::providers::llm_providers_list(services());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
}

// A blank model means the entry's default, so "  " becomes gpt-4o-mini. The method is trimmed
// before matching, so " api_key " is accepted.
TEST_F(ProviderOps, ConfigureTakesTheEntrysSettingsAndDefaultModel) {
  const auto r = driver::providers::llm_provider_configure(services(), {.catalog_id = " openai ", .model = "  ", .auth_method = " api_key "});
  ASSERT_TRUE(r) << r.error();
  // The base URL is read from the catalog entry, so it can change there without touching this
  // test. The default model is written out below and has to be updated by hand.
  const auto openai = driver::providers::descriptor_for_row({.provider_id = "openai"});
  ASSERT_TRUE(openai);
  const auto stored = row("openai");
  ASSERT_TRUE(stored);
  EXPECT_EQ(fields(*stored), fields(LlmProviderRow{.provider_id = "openai",
                                                   .kind = "openai-compatible",
                                                   .base_url = openai->base_url,
                                                   .model = "gpt-4o-mini",
                                                   .auth_method = "api_key",
                                                   .account_label = std::nullopt,
                                                   .updated_at = 1'700'000'000}));
  EXPECT_EQ(r->label, "OpenAI");
  // Configuring succeeds before a key exists; the view simply reports that no credential is there.
  EXPECT_FALSE(r->has_credential);
  EXPECT_EQ(r->credential_kind, std::nullopt);
}

// The stored method decides whether the label survives. A blank one counts as api_key, so
// configuring api_key keeps "kept"; in the second half oauth gives way to api_key and "dropped" is
// cleared.
TEST_F(ProviderOps, ConfigureKeepsTheAccountLabelOnlyForTheSameMethod) {
  put_row({.provider_id = "groq", .kind = "openai-compatible", .base_url = "http://x", .model = "m",
           .auth_method = "", .account_label = "kept", .updated_at = 1});
  ASSERT_TRUE(driver::providers::llm_provider_configure(services(), {.catalog_id = "groq", .model = "other", .auth_method = "api_key"}));
  EXPECT_EQ(row("groq")->account_label, "kept");
  EXPECT_EQ(row("groq")->model, "other");

  put_row({.provider_id = "groq", .kind = "openai-compatible", .base_url = "http://x", .model = "m",
           .auth_method = "oauth", .account_label = "dropped", .updated_at = 1});
  ASSERT_TRUE(driver::providers::llm_provider_configure(services(), {.catalog_id = "groq", .model = "", .auth_method = "api_key"}));
  EXPECT_EQ(row("groq")->account_label, std::nullopt);
  EXPECT_EQ(row("groq")->model, "llama-3.3-70b-versatile");
}

// The first call has both a blank model and an unconfigured provider, and the model error wins, so
// the model is checked before the row is looked up. The other two refusals separate a well-formed
// id without a row from a malformed id.
TEST_F(ProviderOps, SetModelChangesOnlyTheModelAndTime) {
  EXPECT_EQ(driver::providers::llm_provider_set_model(services(), {.provider_id = "ghost", .model = " "}).error(),
            "model must not be empty");
  EXPECT_EQ(driver::providers::llm_provider_set_model(services(), {.provider_id = " ghost ", .model = "m"}).error(),
            "provider 'ghost' is not configured");
  EXPECT_EQ(driver::providers::llm_provider_set_model(services(), {.provider_id = "Ghost", .model = "m"}).error(),
            "credential problem: provider id 'Ghost' may only contain lowercase letters, digits, '-', '_' and '.'");

  put_row(MINE);
  const auto r = driver::providers::llm_provider_set_model(services(), {.provider_id = "mine", .model = " new-model "});
  ASSERT_TRUE(r) << r.error();
  // Starting from a copy of MINE means that a change to a field other than model and updated_at
  // fails the comparison. Unlike save, this keeps the oauth method and the account label.
  LlmProviderRow expected = MINE;
  expected.model = "new-model";
  expected.updated_at = 1'700'000'000;
  EXPECT_EQ(fields(*row("mine")), fields(expected));
  EXPECT_EQ(r->model, "new-model");
  EXPECT_EQ(r->account_label, "me@example.test");
}

TEST_F(ProviderOps, RemoveTakesRowCacheAndCredentialFile) {
  // With neither a row nor a credential file for the id, the call succeeds with false.
  EXPECT_EQ(driver::providers::llm_provider_remove(services(), {.provider_id = "mine"}), false);

  // A credential file without a row is enough for the result to be true, so a leftover key can
  // still be removed by its id.
  ASSERT_TRUE(credentials().put_api_key("only-key", "sk-123456"));
  EXPECT_EQ(driver::providers::llm_provider_remove(services(), {.provider_id = " only-key "}), true);
  EXPECT_FALSE(std::filesystem::exists(credentials().file_of("only-key")));

  put_row(MINE);
  // The cached model list is stored apart from the row. It has to go as well, or a provider added
  // later under the same id could be shown the old list.
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "mine", R"([{"id":"a"}])", 9));
  EXPECT_EQ(driver::providers::llm_provider_remove(services(), {.provider_id = "mine"}), true);
  EXPECT_FALSE(row("mine"));
  EXPECT_EQ(core::store::llm_model_cache_get(store(), "mine").value(), std::nullopt);

  // A malformed id gives an error rather than false, so it cannot be mistaken for a provider that
  // was simply absent.
  EXPECT_EQ(driver::providers::llm_provider_remove(services(), {.provider_id = "a/b"}).error(),
            "credential problem: provider id 'a/b' may only contain lowercase letters, digits, '-', '_' and '.'");
}

// A file that does not parse is shown as no credential, not as an error, so one damaged file does
// not spoil the view. provider_view takes no clock, and an oauth token with expires_at 12 still
// counts as present.
TEST_F(ProviderOps, ProviderViewShowsOnlyReadableCredentials) {
  const struct {
    const char* file;  // nullptr: no file
    bool has_credential;
    std::optional<std::string> kind;
  } cases[] = {
      {nullptr, false, std::nullopt},
      {"not json at all", false, std::nullopt},
      {R"({"kind":"api_key","key":"sk-1234"})", true, "api_key"},
      {R"({"kind":"oauth","access":"tok-1234","expires_at":12})", true, "oauth"},
  };
  for (const auto& c : cases) {
    // Clears the file of the previous case, so that the nullptr case really runs without one.
    // Removing a file that does not exist is not an error.
    std::filesystem::remove(credentials().file_of("mine"));
    if (c.file) write_credential_file("mine", c.file);
    const auto view = driver::providers::provider_view(credentials(), driver::providers::read_provider(MINE));
    EXPECT_EQ(view.has_credential, c.has_credential) << (c.file ? c.file : "none");
    EXPECT_EQ(view.has_key, c.has_credential);
    EXPECT_EQ(view.credential_kind, c.kind);
    // The method comes from the row, not from the file, so it stays oauth even when the file holds
    // an API key.
    EXPECT_EQ(view.auth_method, "oauth");
  }
  // A blank stored method is shown as api_key, the same reading that lets configure keep the label
  // of such a row.
  LlmProviderRow blank_method = MINE;
  blank_method.auth_method = " ";
  EXPECT_EQ(driver::providers::provider_view(credentials(), driver::providers::read_provider(blank_method)).auth_method, "api_key");
}

// A newer program or a hand edit can leave words this build does not know: such a row still
// lists as stored, and only using it is refused, naming the word.
TEST_F(ProviderOps, RowWithWordsThisBuildDoesNotKnowListsAsStoredAndIsRefusedForUse) {
  put_row(MINE);
  put_row({.provider_id = "groq", .kind = "openai-compatible", .base_url = "http://x", .model = "m",
           .auth_method = "api_key", .account_label = "someone", .updated_at = 1});
  ASSERT_TRUE(store().conn()->exec(
      "PRAGMA ignore_check_constraints = ON; "
      "UPDATE llm_provider SET kind = 'gemini-native', auth_method = 'passkey' WHERE provider_id = 'mine'; "
      "UPDATE llm_provider SET auth_method = 'passkey' WHERE provider_id = 'groq'; "
      "PRAGMA ignore_check_constraints = OFF;"));

  const auto listed = driver::providers::llm_providers_list(services());
  ASSERT_TRUE(listed) << listed.error();
  // Asserts the size before at(1) is used. The list gives groq first and mine second, although
  // mine was put in first.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(1).provider_id, "mine");
  EXPECT_EQ(listed->at(1).kind, "gemini-native");
  EXPECT_EQ(listed->at(1).auth_method, "passkey");
  EXPECT_EQ(listed->at(1).account_label, "me@example.test");

  const auto mine = driver::providers::read_provider(*row("mine"));
  EXPECT_EQ(driver::llm_models::provider_dialect(mine).error(),
            "provider 'mine' has an unknown kind 'gemini-native' — Vellumo speaks openai-compatible | anthropic");
  // Even with a refresh requested, the error is the one from the dialect check, so an unknown kind
  // is reported as such and not as a failed fetch.
  EXPECT_EQ(driver::llm_models::llm_models_list(services(), {.provider_id = "mine", .refresh = true}).error(),
            driver::llm_models::provider_dialect(mine).error());
  // Stores a usable key first, so that the refusal can be down to the unknown method alone and not
  // to a missing credential.
  ASSERT_TRUE(credentials().put_api_key("mine", "sk-123456"));
  EXPECT_EQ(driver::llm_models::resolve_credential(credentials(), mine, driver::providers::descriptor_for_row(mine),
                                                   m_clock)
                .error(),
            "provider 'mine' has an unknown auth method 'passkey' — Vellumo knows api_key | oauth");
  // A rewrite puts the stored word back, which the table refuses, rather than passing the row
  // off as a dialect it never named.
  EXPECT_FALSE(driver::providers::llm_provider_set_model(services(), {.provider_id = "mine", .model = "other"}));
  // The stored kind must survive the failed rewrite; falling back to a known dialect here would
  // change what the row means.
  EXPECT_EQ(row("mine")->kind, "gemini-native");

  // The label belongs to the unknown method's account: configuring an API key drops it.
  ASSERT_TRUE(driver::providers::llm_provider_configure(services(), {.catalog_id = "groq", .model = "", .auth_method = "api_key"}));
  EXPECT_EQ(row("groq")->auth_method, "api_key");
  EXPECT_EQ(row("groq")->account_label, std::nullopt);
}

TEST(DescriptorForRow, CatalogIdsWinAndOtherIdsGetTheCustomEntryFitted) {
  const auto openai = driver::providers::descriptor_for_row({.provider_id = " openai ", .base_url = "http://mine", .model = "m"});
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->id, "openai");
  EXPECT_NE(openai->base_url, "http://mine");

  // An id outside the catalog gets a copy of the custom entry filled from the row: its base URL,
  // and its model as both the default and the sole fallback. The id and label stay those of the
  // custom entry, so the provider's own id has to be taken from the row.
  const auto custom = driver::providers::descriptor_for_row({.provider_id = "mine", .base_url = "http://mine", .model = "m"});
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->id, "custom");
  EXPECT_EQ(custom->base_url, "http://mine");
  EXPECT_EQ(custom->default_model, "m");
  EXPECT_EQ(custom->fallback_models, std::vector<std::string>{"m"});
  EXPECT_EQ(custom->label, "Custom");
}

TEST_F(ProviderOps, CatalogListFollowsTheCatalog) {
  const auto views = driver::providers::llm_catalog_list(services());
  const auto entries = llm::catalog::ProviderCatalog::descriptors();
  // Must be an ASSERT, since the loop uses one index for both lists. Matching by index also fixes
  // the order of the views to that of the catalog.
  ASSERT_EQ(views.size(), entries.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].id, entries[i].id);
    EXPECT_EQ(views[i].custom, views[i].id == "custom") << views[i].id;
    // Pins the present catalog: anthropic alone has its own dialect, and each entry offers just an
    // API key without a sign-in flow. A new entry that breaks either pattern needs this loop
    // changed.
    EXPECT_EQ(views[i].dialect, views[i].id == "anthropic" ? "anthropic" : "openai-compatible") << views[i].id;
    ASSERT_EQ(views[i].auth_methods.size(), 1u) << views[i].id;
    EXPECT_EQ(views[i].auth_methods[0].kind, "api_key");
    EXPECT_EQ(views[i].auth_methods[0].label, "API key");
    EXPECT_EQ(views[i].auth_methods[0].flow, std::nullopt);
    EXPECT_EQ(views[i].fallback_models, entries[i].fallback_models);
  }
  // The same list of kinds, in the same order, ends the unknown-kind messages expected above, so a
  // new kind changes those texts too.
  EXPECT_EQ(driver::providers::known_kinds(), "openai-compatible | anthropic");
}

}  // namespace
