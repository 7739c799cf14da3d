// Surfaces whose backend is the fake backend program, installed through the real install path,
#pragma once

#include "support/process_table.h"
#include "support/store_test.h"
#include "surface/backend/backends.h"
#include "surface/install/apply.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace backend_test {

// A test installs one or more surfaces, makes a SurfaceBackends over logs() and talks to it
// through call(). What happened is then read from the answer, the process id and the log file.
class BackendTest : public test_support::StoreTest {
 protected:
  std::filesystem::path surfaces() const { return dir() / "surfaces"; }
  std::filesystem::path logs() const { return dir() / "logs" / "surface-backends"; }

  // Installs `id` whose backend runs the fake backend with `args`.
  void install(std::string_view id = "demo", const std::vector<std::string>& args = {}, std::int64_t at = 100) {
    std::string list;
    // Builds the inside of a JSON array: a and b become "a","b". Nothing is escaped, so an
    // argument must not contain a quote or a backslash.
    for (const auto& arg : args) list += (list.empty() ? "\"" : ",\"") + arg + "\"";
    const auto extra = R"(,"backend":{"command":"bin/backend","args":[)" + list + "]}";
    const auto bundle = surface_test::make_bundle(dir(), id, extra, "bundle-" + std::string(id));
    // exec replaces the shell, so the process the manager started is the fake backend itself, with
    // the same pid. The quoted "$@" keeps an argument with spaces in one piece.
    surface_test::write_file(bundle / "bin" / "backend", "#!/bin/sh\nexec '" VELLUMO_TEST_PROGRAMS_DIR "/fake_backend' \"$@\"\n");
    auto row = surface::install::install_bundle(store(), surfaces(), bundle, at);
    ASSERT_TRUE(row) << row.error().text();
  }

  std::expected<nlohmann::json, surface::backend::SurfaceBackendError> call(
      surface::backend::SurfaceBackends& backends, std::string method, nlohmann::json params = nullptr,
      std::string_view id = "demo", const surface::backend::BackendScope& scope = {}) {
    return backends.call(store(), surfaces(), id, scope, {.method = std::move(method), .params = std::move(params)});
  }

  std::uint32_t pid_of(surface::backend::SurfaceBackends& backends, std::string_view id = "demo",
                       const surface::backend::BackendScope& scope = {}) {
    // Asks the backend itself with an ordinary call, so this starts one when none runs and uses up
    // a request id. A failure is reported and gives 0, and the test goes on.
    auto pid = call(backends, "pid", nullptr, id, scope);
    EXPECT_TRUE(pid) << pid.error().message;
    return pid ? pid->get<std::uint32_t>() : 0;
  }

  std::string log_text(std::string_view name = "demo.log") const { return surface_test::read_text(logs() / name); }

  // The reader logs on its own thread: gives it a loaded machine's while to write `text`.
  bool log_shows(std::string_view text, std::string_view name = "demo.log") const {
    // 400 tries 50 ms apart: up to about 20 seconds before the text counts as missing.
    for (int i = 0; i < 400; ++i) {
      if (log_text(name).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace backend_test
