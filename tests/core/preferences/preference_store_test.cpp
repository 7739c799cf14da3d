// Preference rows: upsert keeps the creation time, refusals write nothing, reads are exact.
#include "core/preferences/preference_store.h"

#include "core/store/store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using core::store::Store;
namespace ops = core::preferences;

using PreferenceStore = test_support::StoreTest;

TEST_F(PreferenceStore, SecondWriteKeepsCreatedAtAndReplacesTheRest) {
  // The caller passes the time as the last argument, so the test can compare exact timestamps
  // without a clock.
  auto first = ops::preference_set(store(), "chat_language", "th", "human", 100);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->created_at, 100);
  EXPECT_EQ(first->updated_at, 100);

  auto second = ops::preference_set(store(), "chat_language", "pt-br", "lumo", 200);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->key, "chat_language");
  EXPECT_EQ(second->value, "pt-br");
  EXPECT_EQ(second->source, "lumo");
  // The new time of 200 must reach updated_at alone; an upsert that replaced the whole row would
  // show 200 here too.
  EXPECT_EQ(second->created_at, 100);
  EXPECT_EQ(second->updated_at, 200);

  auto rows = ops::preference_list(store());
  ASSERT_TRUE(rows) << rows.error().text();
  // One row, not two, shows that the second write updated the existing key.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].value, "pt-br");
}

TEST_F(PreferenceStore, RefusalsBecomeStoreErrorsAndWriteNothing) {
  // Each case is wrong in one part only, in turn the key, the value and the source, so each
  // message can be traced to a single rule.
  const struct {
    std::string key, value, source, message;
  } cases[] = {
      {"theme", "dark", "human", "unknown preference key 'theme'; the vocabulary is chat_language"},
      {"chat_language", "EN", "human",
       "'EN' is not a reply language: write \"auto\" to match the human, or a lowercase language id such as \"th\""},
      {"chat_language", "en", "robot", "'robot' is not a preference source; the vocabulary is human, lumo"},
  };
  for (const auto& c : cases) {
    auto written = ops::preference_set(store(), c.key, c.value, c.source, 1);
    ASSERT_FALSE(written) << c.key;
    EXPECT_EQ(written.error().kind, core::CoreError::Kind::Store);
    // The expected text is built with the store's own error function, so this checks the rule's
    // message as the store wraps it, without repeating the wrapping here.
    EXPECT_EQ(written.error().text(), store().error(c.message).text());
  }
  auto rows = ops::preference_list(store());
  ASSERT_TRUE(rows);
  // The listing comes after all the refusals, so a row left by any one of them would show.
  EXPECT_TRUE(rows->empty());
}

TEST_F(PreferenceStore, GetAndDeleteMatchTheKeyExactly) {
  ASSERT_TRUE(ops::preference_set(store(), "chat_language", "en", "human", 1));
  auto padded = ops::preference_get(store(), " chat_language");
  // Two layers: the outer result says the lookup worked, the inner one whether a row was found. A
  // key that is absent is not an error.
  ASSERT_TRUE(padded);
  EXPECT_FALSE(*padded);

  auto missed = ops::preference_delete(store(), "Chat_language");
  ASSERT_TRUE(missed) << missed.error().text();
  // Deleting works the same way: the value inside tells whether a row was removed, so a key in the
  // wrong case gives false, not a failure.
  EXPECT_FALSE(*missed);
  auto deleted = ops::preference_delete(store(), "chat_language");
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_TRUE(*deleted);
  auto gone = ops::preference_get(store(), "chat_language");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

}  // namespace
