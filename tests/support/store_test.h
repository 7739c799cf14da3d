// A store in a fresh data folder, removed when the test ends.
#pragma once

#include "core/store/store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace test_support {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = core::store::Store::open(m_dir / "vellumo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    m_store.emplace(std::move(*opened));
  }
  const core::store::Store& store() const { return *m_store; }
  const TempDir& dir() const { return m_dir; }
  // The store-error text of a message, as the user sees it.
  std::string store_text(std::string_view message) const { return store().error(std::string(message)).text(); }

 private:
  TempDir m_dir;
  std::optional<core::store::Store> m_store;
};

}  // namespace test_support
