// An API-key credential, as the provider tests send it.
#pragma once

#include "llm/credentials/credential.h"

#include <string>

namespace test_support {

inline llm::credentials::Credential api_key(std::string key) {
  return {.value = llm::credentials::Credential::ApiKey{.key = std::move(key)}};
}

}  // namespace test_support
