/*
 * Pins the provider catalog as data: which entries it lists, in what order, and what each one
 * carries. The first test compares the list row by row with a table, and the next two check
 * addresses and account notes by entry id, with local and custom as the exceptions to the common
 * rule. The last one changes a returned list and asks again, to show that callers share no state.
 * Adding, removing or moving an entry means changing the table here, and the indexes used further
 * down.
 */
#include "llm/catalog/catalog.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using llm::Dialect;
using llm::catalog::ProviderCatalog;

TEST(ProviderCatalog, ListsTheNineEntriesInOrder) {
  const struct {
    const char* id;
    const char* label;
    Dialect dialect;
    // Just the ending is compared, so the table does not repeat whole addresses. The empty suffix
    // of custom matches any address; the next test pins that one as empty.
    const char* base_suffix;  // the path the base address ends in
    const char* models_path;
    const char* default_model;
    std::size_t fallbacks;
    bool credential_required;
    bool custom;
  } expected[] = {
      {"synthetic", "Synthetic", Dialect::OpenAiCompatible, "/openai/v1", "/models", "syn:large:text", 13, true, false},
      {"ollama-cloud", "Ollama Cloud", Dialect::OpenAiCompatible, "/v1", "/models", "deepseek-v4.1-flash:1017", 21,
       true, false},
      {"openai", "OpenAI", Dialect::OpenAiCompatible, "/v1", "/models", "gpt-4o-mini", 4, true, false},
      {"anthropic", "Anthropic", Dialect::Anthropic, ".com", "/v1/models", "claude-sonnet-4-20250514", 3, true, false},
      {"openrouter", "OpenRouter", Dialect::OpenAiCompatible, "/api/v1", "/models", "openai/gpt-4o-mini", 4, true,
       false},
      {"groq", "Groq", Dialect::OpenAiCompatible, "/openai/v1", "/models", "llama-3.3-70b-versatile", 4, true, false},
      {"google", "Google Gemini", Dialect::OpenAiCompatible, "/v1beta/openai", "/models", "gemini-2.5-flash", 4, true,
       false},
      {"local", "Local server", Dialect::OpenAiCompatible, "/v1", "/models", "llama3.2", 4, false, false},
      {"custom", "Custom", Dialect::OpenAiCompatible, "", "/models", "", 0, true, true},
  };
  const auto entries = ProviderCatalog::descriptors();
  // Stops the test on a length mismatch, because the loop indexes expected with positions taken
  // from entries.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(e.id, want.id);
    EXPECT_EQ(e.label, want.label);
    EXPECT_EQ(e.dialect, want.dialect);
    EXPECT_TRUE(e.base_url.ends_with(want.base_suffix)) << e.base_url;
    EXPECT_EQ(e.models_path, want.models_path);
    EXPECT_EQ(e.default_model, want.default_model);
    ASSERT_EQ(e.fallback_models.size(), want.fallbacks);
    // custom has no fallback models, and front() on an empty list is undefined. For the others the
    // default model must also be the first fallback.
    if (!e.fallback_models.empty()) {
      EXPECT_EQ(e.fallback_models.front(), e.default_model);
    }
    EXPECT_EQ(e.credential_required, want.credential_required);
    EXPECT_EQ(e.custom, want.custom);
    EXPECT_FALSE(e.description.empty());

    // Only API keys: no entry offers a sign-in, so none carries sign-in settings.
    ASSERT_EQ(e.auth_methods.size(), 1u);
    EXPECT_EQ(e.auth_methods[0].kind, llm::AuthKind::ApiKey);
    EXPECT_FALSE(e.auth_methods[0].oauth);
  }
}

TEST(ProviderCatalog, AddressesAreHttpsExceptTheLoopbackServer) {
  for (const auto& e : ProviderCatalog::descriptors()) {
    SCOPED_TRACE(e.id);
    if (e.custom) {
      EXPECT_EQ(e.base_url, "");
      EXPECT_EQ(e.docs_url, "");
    } else if (e.id == "local") {
      // Plain http is accepted here alone, as the address never leaves the machine.
      EXPECT_EQ(e.base_url, "http://127.0.0.1:11434/v1");
      EXPECT_TRUE(e.docs_url.starts_with("https://") && e.docs_url.ends_with("/api")) << e.docs_url;
    } else {
      EXPECT_TRUE(e.base_url.starts_with("https://")) << e.base_url;
      EXPECT_TRUE(e.docs_url.starts_with("https://")) << e.docs_url;
    }
  }
}

TEST(ProviderCatalog, AccountNotes) {
  const auto entries = ProviderCatalog::descriptors();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.id);
    // The note is optional and is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(e.account_note);
    if (e.id == "local") {
      EXPECT_EQ(*e.account_note,
                "A local server on this machine has no account to sign in to; Vellumo sends a non-empty placeholder "
                "key.");
    } else if (e.id == "custom") {
      EXPECT_EQ(*e.account_note,
                "A custom endpoint has no catalog entry, so Vellumo cannot know whether it documents an account "
                "flow; use an API key.");
    } else {
      EXPECT_EQ(*e.account_note,
                fmt::format("{} documents API-key access for third-party clients; Vellumo does not invent an account "
                            "flow for it.",
                            e.label));
    }
  }
  // Entry 6 is google in the order pinned by the first test. The text is written out in full to
  // show that the note uses the label, "Google Gemini", and not the id.
  EXPECT_EQ(*entries[6].account_note,
            "Google Gemini documents API-key access for third-party clients; Vellumo does not invent an account flow "
            "for it.");
}

TEST(ProviderCatalog, IsBuiltAfreshOnEveryCall) {
  auto first = ProviderCatalog::descriptors();
  // If both calls handed out the same list, the second would show "changed" and 0 fallbacks
  // instead of "Synthetic" and 13.
  first[0].label = "changed";
  first[0].fallback_models.clear();
  const auto second = ProviderCatalog::descriptors();
  EXPECT_EQ(second[0].label, "Synthetic");
  EXPECT_EQ(second[0].fallback_models.size(), 13u);
}

}  // namespace
