// The services an operation takes, over a fresh data folder: a real database and credentials
// folder in a temporary directory, and a clock the test sets.
#pragma once

#include "core/clock.h"
#include "driver/services.h"
#include "llm/credentials/credential_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace test_support {

// Time stands still between calls of set(), so a test knows the exact second its code under test
// reads.
class FixedClock final : public core::clock::Clock {
 public:
  explicit FixedClock(std::uint64_t now) : m_now(now) {}
  std::uint64_t now_secs() const override { return m_now; }
  void set(std::uint64_t now) { m_now = now; }

 private:
  std::uint64_t m_now;
};

// Adds credentials, clock and paths to the store of StoreTest and bundles them as
// driver::Services. A test reaches them through services() and moves the time with m_clock.set().
class ServicesTest : public StoreTest {
 protected:
  // The base goes first because store() dereferences what it opens. The database path must name
  // the same file as StoreTest::SetUp, and m_credentials must be filled before the services are
  // built from it.
  void SetUp() override {
    StoreTest::SetUp();
    m_paths = {.data_dir = dir().path(), .credentials_dir = dir() / "llm-credentials", .database = dir() / "vellumo.db"};
    auto credentials = llm::credentials::CredentialStore::open(m_paths.credentials_dir);
    ASSERT_TRUE(credentials) << credentials.error().text();
    m_credentials.emplace(std::move(*credentials));
    m_services.emplace(driver::Services{.store = store(), .credentials = *m_credentials, .clock = m_clock, .paths = m_paths});
  }

  const llm::credentials::CredentialStore& credentials() const { return *m_credentials; }
  driver::Services& services() const { return *m_services; }

  FixedClock m_clock{1'700'000'000};
  driver::DataPaths m_paths;
  std::optional<llm::credentials::CredentialStore> m_credentials;

 private:
  // Declared last, so it is destroyed before the members it was built from; mutable, so the const
  // accessor can hand out a non-const reference.
  mutable std::optional<driver::Services> m_services;
};

}  // namespace test_support
