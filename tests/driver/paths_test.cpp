/*
 * Pins how the data directory, credentials folder and database path follow from environment
 * variables. VELLUMO_HOME decides the first two; without it, VELLUMO_DB places the credentials
 * beside the database, and the data directory comes from XDG_DATA_HOME or HOME. With no usable
 * home the result is a relative folder. The variables are process-wide, so a test clears the
 * stronger ones before checking a weaker one.
 */
#include "driver/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;

// Each test runs in its own process under ctest, so the environment can be set freely.
void set_env(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

TEST(DataPaths, HomeOverrideWinsForDataAndCredentials) {
  set_env("VELLUMO_HOME", "/data/x");
  set_env("VELLUMO_DB", "/db/main.db");
  EXPECT_EQ(driver::paths::default_data_dir(), fs::path("/data/x"));
  EXPECT_EQ(driver::paths::default_credentials_dir(), fs::path("/data/x/llm-credentials"));
  EXPECT_EQ(driver::paths::default_database_path(), fs::path("/db/main.db"));
}

TEST(DataPaths, DatabaseOverrideMovesOnlyTheCredentials) {
  test_support::TempDir home;
  set_env("VELLUMO_HOME", nullptr);
  set_env("XDG_DATA_HOME", nullptr);
  set_env("HOME", home.path().c_str());
  set_env("VELLUMO_DB", "/db/main.db");
  EXPECT_EQ(driver::paths::default_credentials_dir(), fs::path("/db/llm-credentials"));
  EXPECT_EQ(driver::paths::default_data_dir(), home / ".local/share/app.vellumo");

  // A bare file name has an empty parent path, so the credentials folder becomes relative to the
  // working directory.
  set_env("VELLUMO_DB", "main.db");
  EXPECT_EQ(driver::paths::default_credentials_dir(), fs::path("llm-credentials"));
}

TEST(DataPaths, EmptyDatabaseOverrideCountsAsUnset) {
  test_support::TempDir home;
  set_env("VELLUMO_HOME", nullptr);
  set_env("HOME", home.path().c_str());
  set_env("XDG_DATA_HOME", (home / "xdg").c_str());
  // getenv returns an empty string here, not null, so a null check alone would take it for a real
  // path.
  set_env("VELLUMO_DB", "");
  EXPECT_EQ(driver::paths::default_database_path(), home / "xdg/app.vellumo/vellumo.db");
  EXPECT_EQ(driver::paths::default_credentials_dir(), home / "xdg/app.vellumo/llm-credentials");
}

TEST(DataPaths, FallsBackToARelativeFolderWithoutAUsableHome) {
  set_env("VELLUMO_HOME", nullptr);
  set_env("VELLUMO_DB", nullptr);
  // A HOME that names a missing directory gives the same result as no HOME.
  set_env("HOME", "/nonexistent/home");
  EXPECT_EQ(driver::paths::default_data_dir(), fs::path(".vellumo-data"));
  set_env("HOME", nullptr);
  EXPECT_EQ(driver::paths::default_data_dir(), fs::path(".vellumo-data"));
  EXPECT_EQ(driver::paths::default_credentials_dir(), fs::path(".vellumo-data/llm-credentials"));
}

TEST(DataPaths, NonUnicodeHomeOverrideCountsAsUnset) {
  // The byte 0xff cannot occur in UTF-8, so the override is passed over and the relative fallback
  // applies.
  set_env("VELLUMO_HOME", "/data/\xff");
  set_env("HOME", nullptr);
  EXPECT_EQ(driver::paths::default_data_dir(), fs::path(".vellumo-data"));
}

}  // namespace
