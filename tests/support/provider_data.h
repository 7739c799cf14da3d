// A data folder for the provider operations: a real database and credentials folder in a
// temporary directory, and a clock the test sets.
#pragma once

#include "core/clock.h"
#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class FixedClock final : public core::clock::Clock {
 public:
  explicit FixedClock(std::uint64_t now) : m_now(now) {}
  std::uint64_t now_secs() const override { return m_now; }
  void set(std::uint64_t now) { m_now = now; }

 private:
  std::uint64_t m_now;
};

class ProviderData : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto credentials = llm::credentials::CredentialStore::open(dir() / "llm-credentials");
    ASSERT_TRUE(credentials) << credentials.error().text();
    m_credentials.emplace(std::move(*credentials));
  }

  const llm::credentials::CredentialStore& credentials() const { return *m_credentials; }

  void put_row(const core::store::providers::LlmProviderRow& row) {
    auto put = core::store::llm_provider_put(store(), row);
    ASSERT_TRUE(put) << put.error().text();
  }

  std::optional<core::store::providers::LlmProviderRow> row(std::string_view id) const {
    auto got = core::store::llm_provider_get(store(), id);
    EXPECT_TRUE(got) << got.error().text();
    return got ? *got : std::nullopt;
  }

  // A credential file as another program (or a hand) would leave it.
  void write_credential_file(std::string_view id, std::string_view text) const {
    std::ofstream(credentials().file_of(id), std::ios::binary) << text;
  }

  FixedClock m_clock{1'700'000'000};
  std::optional<llm::credentials::CredentialStore> m_credentials;
};

}  // namespace test_support
