// The preference operations: the reply language, views, and the two forms of refusal.
#include "driver/preferences.h"

#include "core/json/view_json.h"
#include "core/store/store.h"
#include "support/services_test.h"

#include <gtest/gtest.h>

namespace {

using core::store::Store;
namespace preferences = driver::preferences;

class PreferenceOperations : public test_support::ServicesTest {
 protected:
  // A stored value the rules refuse, as another program or an older build might leave it.
  void store_raw_language(std::string_view value) {
    // Writes through the connection itself, because preference_set applies the rules this value
    // has to get past.
    auto guard = store().conn();
    auto statement = guard->prepare(
        "INSERT INTO chat_preference (pref_key, pref_value, source, created_at, updated_at) "
        "VALUES ('chat_language', ?1, 'human', 1, 1)");
    // A failed assertion leaves just this helper; the calling test is marked as failed but still
    // runs on.
    ASSERT_TRUE(statement);
    statement->bind(1, value);
    ASSERT_TRUE(statement->run());
  }

  // Uses EXPECT because ASSERT cannot return from a function with a result. On an error it yields
  // "", which matches neither "auto" nor a language code the tests expect.
  std::string language() const {
    auto language = preferences::chat_language(services());
    EXPECT_TRUE(language) << language.error();
    return language.value_or("");
  }
};

TEST_F(PreferenceOperations, ChatLanguageIsAutoUnlessAnAcceptedValueIsStored) {
  EXPECT_EQ(language(), "auto");
  auto set = preferences::preference_set(services(), {.key = "chat_language", .value = "zh-hant", .source = "lumo"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(language(), "zh-hant");
}

// The bad value is not reported as an error: language() would fail the test if chat_language
// returned one.
TEST_F(PreferenceOperations, ChatLanguageReadsARefusedStoredValueAsAuto) {
  store_raw_language("EN-us");
  EXPECT_EQ(language(), "auto");
}

TEST_F(PreferenceOperations, SetGivesTheViewInKeyOrderStampedByTheClockAndListShowsIt) {
  m_clock.set(1'000);
  ASSERT_TRUE(preferences::preference_set(services(), {.key = "chat_language", .value = "en", .source = "human"}));
  m_clock.set(2'000);
  // Setting the same key again updates the row: created_at stays at 1'000 from the first call and
  // updated_at moves to 2'000.
  auto set = preferences::preference_set(services(), {.key = "chat_language", .value = "th", .source = "human"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->created_at, 1'000u);
  EXPECT_EQ(set->updated_at, 2'000u);

  // The order of the keys is part of the reply's form. Sorted by name, created_at would come first
  // instead of key.
  const auto json = core::json::to_ordered(*set);
  std::vector<std::string> keys;
  for (const auto& [key, _] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "value", "source", "created_at", "updated_at"}));

  auto listed = preferences::preference_list(services());
  ASSERT_TRUE(listed) << listed.error();
  // One entry after two sets shows that the second replaced the first.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].value, "th");
  EXPECT_EQ((*listed)[0].source, "human");
}

// Both operations apply the same rule to the key, but set wraps the message with the database path
// while delete returns it bare. Callers that match on the text must allow for both forms.
TEST_F(PreferenceOperations, SetRefusesWithTheStoreWordingButDeleteWithTheBareRule) {
  const std::string rule = "unknown preference key 'theme'; the vocabulary is chat_language";
  auto set = preferences::preference_set(services(), {.key = "theme", .value = "dark", .source = "human"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "core store error at " + (dir() / "vellumo.db").string() + ": " + rule);

  auto deleted = preferences::preference_delete(services(), {.key = "theme"});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), rule);
}

TEST_F(PreferenceOperations, DeleteTellsWhetherARowWent) {
  auto none = preferences::preference_delete(services(), {.key = "chat_language"});
  ASSERT_TRUE(none) << none.error();
  // Two levels are checked: the outer result says the call succeeded, the inner bool whether a row
  // existed. Deleting an absent preference is therefore a success that holds false.
  EXPECT_FALSE(*none);

  ASSERT_TRUE(preferences::preference_set(services(), {.key = "chat_language", .value = "en", .source = "human"}));
  auto removed = preferences::preference_delete(services(), {.key = "chat_language"});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(language(), "auto");
}

}  // namespace
