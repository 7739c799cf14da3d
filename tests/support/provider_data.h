// The services for the provider operations, with helpers to seed rows and credential files.
#pragma once

#include "core/clock.h"
#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"
#include "support/services_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class ProviderData : public ServicesTest {
 protected:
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
};

}  // namespace test_support
