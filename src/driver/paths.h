// Where the data directory and the credentials folder are, from the environment.
// Computed afresh on every call; nothing is created.
#pragma once

#include <filesystem>

namespace driver::paths {

// VELLUMO_HOME when set; else the per-user data folder's "app.vellumo"; else ".vellumo-data".
[[nodiscard]] std::filesystem::path default_data_dir();

// VELLUMO_HOME/llm-credentials; else beside the VELLUMO_DB file; else in the data directory.
[[nodiscard]] std::filesystem::path default_credentials_dir();

// The database file: VELLUMO_DB when set and not empty; else "vellumo.db" in the data directory.
[[nodiscard]] std::filesystem::path default_database_path();

}  // namespace driver::paths
