// What an operation may reach: the store, the credential store, the clock and the data paths.
// Each program builds one Services value and passes it to every operation it calls; tests build
// theirs over a temporary folder and a fixed clock.
#pragma once

#include "core/clock.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace driver {

// Where this invocation keeps its files, decided once from the data-directory rules.
struct DataPaths {
  std::filesystem::path data_dir = {};
  std::filesystem::path credentials_dir = {};
  std::filesystem::path database = {};

  // The paths the environment names now (driver/paths.h); nothing is created.
  [[nodiscard]] static DataPaths from_environment();
};

struct Services {
  const core::store::Store& store;
  const llm::credentials::CredentialStore& credentials;
  const core::clock::Clock& clock;
  const DataPaths& paths;
  // Set for the desktop's main loop: how long a read, an install or a removal waits for the
  // surfaces folder before it answers with a message, so an install stopped while holding the
  // folder hangs no window.
  std::optional<std::chrono::milliseconds> surfaces_wait = {};
};

// The process's real clock.
[[nodiscard]] const core::clock::Clock& system_clock();

// The one reading of time that operations store: the services' clock in seconds, held within
// the signed range of the columns.
[[nodiscard]] std::int64_t stored_now(const Services& services);

// A stored time as views show it: unsigned, a negative value (never written here) as 0.
[[nodiscard]] std::uint64_t view_secs(std::int64_t stored);

}  // namespace driver
