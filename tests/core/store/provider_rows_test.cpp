#include "core/store/model_cache.h"
#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using core::store::providers::LlmProviderRow;

class ProviderRows : public test_support::StoreTest {
 protected:
  static LlmProviderRow row(std::string id) {
    return {.provider_id = std::move(id),
            .kind = "openai-compatible",
            .base_url = "https://example.test/v1",
            .model = "m1",
            .auth_method = "api_key",
            .updated_at = 100};
  }

  void put(const LlmProviderRow& r) {
    auto put = core::store::llm_provider_put(store(), r);
    ASSERT_TRUE(put) << put.error().text();
  }

  LlmProviderRow get(std::string_view id) {
    auto got = core::store::llm_provider_get(store(), id);
    EXPECT_TRUE(got) << got.error().text();
    EXPECT_TRUE(got && *got) << id;
    return got && *got ? **got : LlmProviderRow{};
  }
};

TEST_F(ProviderRows, RoundTripsEveryColumnAndMatchesIdsExactly) {
  auto stored = row("openai");
  stored.account_label = "me@example.test";
  put(stored);

  const auto back = get("openai");
  EXPECT_EQ(back.provider_id, "openai");
  EXPECT_EQ(back.kind, "openai-compatible");
  EXPECT_EQ(back.base_url, "https://example.test/v1");
  EXPECT_EQ(back.model, "m1");
  EXPECT_EQ(back.auth_method, "api_key");
  EXPECT_EQ(back.account_label, "me@example.test");
  EXPECT_EQ(back.updated_at, 100);

  for (const std::string_view other : {"OpenAI", " openai", "openai "}) {
    auto got = core::store::llm_provider_get(store(), other);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_FALSE(*got) << "'" << other << "'";
  }
}

TEST_F(ProviderRows, BlankAuthMethodIsStoredAsApiKey) {
  for (const std::string_view blank : {"", "   "}) {
    auto r = row("p");
    r.auth_method = std::string(blank);
    put(r);
    EXPECT_EQ(get("p").auth_method, "api_key") << "'" << blank << "'";
  }
}

TEST_F(ProviderRows, SecondPutReplacesEveryColumnAndClearsTheLabel) {
  auto first = row("p");
  first.account_label = "label";
  first.updated_at = 500;
  put(first);

  auto second = row("p");
  second.kind = "anthropic";
  second.base_url = "https://other.test";
  second.model = "m2";
  second.auth_method = "oauth";
  second.updated_at = 10;  // older than the stored time: still written as passed
  put(second);

  const auto back = get("p");
  EXPECT_EQ(back.kind, "anthropic");
  EXPECT_EQ(back.base_url, "https://other.test");
  EXPECT_EQ(back.model, "m2");
  EXPECT_EQ(back.auth_method, "oauth");
  EXPECT_EQ(back.account_label, std::nullopt);
  EXPECT_EQ(back.updated_at, 10);
}

TEST_F(ProviderRows, RefusedPutsNameTheUpsertAndLeaveTheRowAlone) {
  put(row("p"));
  const struct {
    const char* what;
    LlmProviderRow row;
  } cases[] = {
      {"auth method with a leading space", [] { auto r = row("p"); r.auth_method = " oauth"; return r; }()},
      {"unknown kind", [] { auto r = row("p"); r.kind = "gopher"; return r; }()},
      {"blank base url", [] { auto r = row("p"); r.base_url = "  "; return r; }()},
      {"blank model", [] { auto r = row("p"); r.model = ""; return r; }()},
      {"blank label", [] { auto r = row("p"); r.account_label = " "; return r; }()},
      {"negative time", [] { auto r = row("p"); r.updated_at = -1; return r; }()},
      {"id with capitals", row("P")},
      {"id '..'", row("..")},
  };
  for (const auto& c : cases) {
    auto put = core::store::llm_provider_put(store(), c.row);
    ASSERT_FALSE(put) << c.what;
    EXPECT_EQ(put.error().kind, core::CoreError::Kind::Store) << c.what;
    EXPECT_TRUE(put.error().message.starts_with("llm provider upsert failed: ")) << put.error().message;
    EXPECT_TRUE(put.error().text().starts_with("core store error at ")) << put.error().text();
  }
  EXPECT_EQ(get("p").model, "m1");
  auto all = core::store::llm_provider_list(store());
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->size(), 1u);
}

TEST_F(ProviderRows, ListIsEmptyOnANewStoreThenInByteOrder) {
  auto empty = core::store::llm_provider_list(store());
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->empty());

  for (const char* id : {"ab", "a_b", "a0", "a.b", "a-b"}) put(row(id));
  auto all = core::store::llm_provider_list(store());
  ASSERT_TRUE(all) << all.error().text();
  std::vector<std::string> ids;
  for (const auto& r : *all) ids.push_back(r.provider_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a-b", "a.b", "a0", "a_b", "ab"}));
}

TEST_F(ProviderRows, DeleteSaysWhetherARowWent) {
  put(row("p"));
  auto missing = core::store::llm_provider_delete(store(), "q");
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_FALSE(*missing);
  auto deleted = core::store::llm_provider_delete(store(), "p");
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_TRUE(*deleted);
  auto again = core::store::llm_provider_get(store(), "p");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(*again);
}

// The put was once an INSERT OR REPLACE, which deletes the old row and with it, through the
// foreign key, the provider's cached model list.
TEST_F(ProviderRows, ResavedProviderKeepsItsCachedModels) {
  put(row("p"));
  auto cached = core::store::llm_model_cache_put(store(), "p", R"([{"id":"m1"}])", 42);
  ASSERT_TRUE(cached) << cached.error().text();

  auto changed = row("p");
  changed.base_url = "https://moved.test/v1";
  changed.model = "m2";
  put(changed);

  auto entry = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(entry) << entry.error().text();
  ASSERT_TRUE(*entry);
  EXPECT_EQ((*entry)->models_json, R"([{"id":"m1"}])");
  EXPECT_EQ((*entry)->fetched_at, 42);
}

TEST_F(ProviderRows, DeletingTheProviderDropsItsCache) {
  put(row("p"));
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "p", "[]", 1));
  ASSERT_TRUE(core::store::llm_provider_delete(store(), "p"));
  auto entry = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_FALSE(*entry);
}

TEST_F(ProviderRows, ModelCacheRoundTripsAndReplaces) {
  put(row("p"));
  auto none = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "p", "[]", 7));
  auto empty = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ((*empty)->models_json, "[]");
  EXPECT_EQ((*empty)->fetched_at, 7);

  const std::string spaced = R"([ {"id": "a"} ,  "b" ])";  // returned as stored, not re-encoded
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "p", spaced, 9));
  auto replaced = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->models_json, spaced);
  EXPECT_EQ((*replaced)->fetched_at, 9);
}

TEST_F(ProviderRows, ModelCacheRefusesAnOrphanOrANonArray) {
  put(row("p"));
  ASSERT_TRUE(core::store::llm_model_cache_put(store(), "p", "[1]", 1));
  const struct {
    const char* id;
    const char* json;
  } cases[] = {{"nobody", "[]"}, {"p", R"({"id":"m"})"}, {"p", "not json"}, {"p", "[1"}};
  for (const auto& c : cases) {
    auto put = core::store::llm_model_cache_put(store(), c.id, c.json, 2);
    ASSERT_FALSE(put) << c.id << " " << c.json;
    EXPECT_TRUE(put.error().message.starts_with("llm model cache write failed: ")) << put.error().message;
  }
  auto kept = core::store::llm_model_cache_get(store(), "p");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->models_json, "[1]");
  EXPECT_EQ((*kept)->fetched_at, 1);
}

}  // namespace
