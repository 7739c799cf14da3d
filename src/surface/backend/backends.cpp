// The manager: scopes and their log names, the slot map, the call path and the three stops.
// Lock order: the map lock, then a process's lock, and both together only while a new process's
// pid is read; the map lock is never held during an exchange or a stop.
#include "surface/backend/backends.h"

#include "core/util/text.h"
#include "core/util/utf8.h"
#include "surface/backend/running_backend.h"
#include "surface/backend/wire.h"
#include "surface/install/install_rows.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>
#include <unordered_map>

namespace surface::backend {

namespace {

// Decides whether a running process still matches what is installed. Any difference in the
// command, the arguments or the install time makes `call` start a replacement, so a reinstall with
// an identical command line is noticed too.
struct BackendFingerprint {
  std::string command = {};
  std::vector<std::string> args = {};
  std::int64_t installed_at = 0;
  bool operator==(const BackendFingerprint&) const = default;
};

// The id is stored trimmed; lookups must trim theirs the same way to find the slot.
struct Key {
  std::string surface_id = {};
  BackendScope scope = {};
  bool operator==(const Key&) const = default;
};

// Multiplying by 31 makes the order of the two strings count. Collisions do no harm, as the map
// still compares whole keys.
struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<std::string>{}(key.surface_id) * 31 + std::hash<std::string>{}(key.scope.label);
  }
};

// The mutex lets one exchange at a time reach the process. The object is held by shared pointer,
// so a call that copied the handle can finish after its slot has left the map.
struct LockedBackend {
  std::mutex mutex;
  std::unique_ptr<RunningBackend> backend;
};

// The time a process group gets between TERM and KILL.
constexpr auto TERM_TO_KILL = std::chrono::milliseconds(50);

}  // namespace

struct SurfaceBackends::Slot {
  BackendFingerprint fingerprint = {};
  std::shared_ptr<LockedBackend> handle = {};
  std::uint32_t pid = 0;  // also the group id: the stops signal it without the process's lock
};

// The backend declaration last parsed from each surface's stored manifest text: the same text
// parses to the same declaration, so a call whose row is unchanged skips the parse.
struct ParsedBackend {
  // Compared as a whole with the stored row, so any change in the text leads to a new parse.
  std::string manifest_json = {};
  manifest::SurfaceBackend declared = {};
};

struct SurfaceBackends::Slots {
  std::mutex mutex;
  std::unordered_map<Key, Slot, KeyHash> map;
  std::unordered_map<std::string, ParsedBackend> parsed;  // by surface id, under the same lock
};

BackendScope BackendScope::make(std::string_view label) {
  const auto trimmed = core::util::trim(label);
  if (trimmed.empty()) return main();
  return BackendScope{.label = std::string(trimmed)};
}

// Lower-cases ASCII letters, keeps digits, "_" and "-", and turns every other character into "-";
// dashes at both ends are then cut. "Side Panel!" becomes "side-panel-" and then "side-panel".
std::string BackendScope::slug() const {
  std::string slug;
  for (std::size_t at = 0; at < label.size();) {
    const auto decoded = core::util::decode_at(label, at);
    at += decoded.length;
    const char32_t c = decoded.value;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
    else slug += keep ? static_cast<char>(c) : '-';
  }
  const auto first = slug.find_first_not_of('-');
  // A label with nothing but replaced characters or dashes, such as "***", falls back to "main".
  if (first == std::string::npos) return "main";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

SurfaceBackends::SurfaceBackends(std::filesystem::path logs_dir, std::chrono::milliseconds timeout)
    : m_logs_dir(std::move(logs_dir)), m_timeout(timeout), m_slots(std::make_unique<Slots>()) {}

// The stop runs in the destructor body because it needs the slot map, which is destroyed with the
// members afterwards.
SurfaceBackends::~SurfaceBackends() { shutdown_all(); }

std::filesystem::path SurfaceBackends::log_path(std::string_view surface_id, const BackendScope& scope) const {
  const auto id = core::util::trim(surface_id);
  // For the id "demo", the label "main" gives demo.log and "Side Panel" gives demo-side-panel.log.
  // The label itself is tested here, not its slug.
  if (scope.label == "main") return m_logs_dir / fmt::format("{}.log", id);
  return m_logs_dir / fmt::format("{}-{}.log", id, scope.slug());
}

// The program is resolved before the log is opened, so a command that cannot be resolved leaves no
// new log file behind. `call` runs this under the map lock.
std::expected<std::unique_ptr<RunningBackend>, std::string> SurfaceBackends::spawn(
    std::string_view surface_id, const std::filesystem::path& bundle, const manifest::SurfaceBackend& declared,
    const std::filesystem::path& log_path) {
  auto program = wire::resolve_command(bundle, core::util::trim(declared.command));
  if (!program) return std::unexpected(program.error());
  auto log = BackendLog::open(std::string(surface_id), log_path);
  if (!log)
    return std::unexpected(
        fmt::format("its log at {} could not be opened: {}", core::util::lossy_utf8(log_path.string()), log.error()));
  return RunningBackend::start({.surface_id = std::string(surface_id),
                                .bundle = bundle,
                                .program = std::move(*program),
                                .declared_command = declared.command,
                                .args = declared.args,
                                .log = std::move(*log),
                                .timeout = m_timeout});
}

// The lock is released while parsing, so two callers may parse the same text at once; both then
// store the same declaration. Refusals are not remembered and are worked out again on each call.
// The result is a copy, valid after the lock is gone.
std::expected<manifest::SurfaceBackend, std::string> SurfaceBackends::declared_backend(
    const std::string& id, const install::SurfaceInstallRow& row) {
  {
    std::lock_guard lock(m_slots->mutex);
    const auto found = m_slots->parsed.find(id);
    if (found != m_slots->parsed.end() && found->second.manifest_json == row.manifest_json)
      return found->second.declared;
  }
  auto manifest = manifest::parse_manifest(row.manifest_json, row.install_dir);
  if (!manifest)
    return std::unexpected(
        fmt::format("the stored manifest of surface '{}' no longer parses: {}", id, manifest.error().text()));
  if (!manifest->backend)
    return std::unexpected(fmt::format("surface '{}' declares no backend — there is nothing to start", id));
  std::lock_guard lock(m_slots->mutex);
  // The cache takes its copy first, since the next line moves the declaration out.
  m_slots->parsed.insert_or_assign(id, ParsedBackend{.manifest_json = row.manifest_json, .declared = *manifest->backend});
  return std::move(*manifest->backend);
}

// Validates the request, finds or starts the process under the map lock, then exchanges under that
// process's own lock. Every refusal goes through `fail`, which adds the id and the log path.
std::expected<nlohmann::json, SurfaceBackendError> SurfaceBackends::call(const core::store::Store& store,
                                                                         const std::filesystem::path& surfaces_dir,
                                                                         std::string_view surface_id,
                                                                         const BackendScope& scope,
                                                                         const SurfaceBackendRequest& request) {
  const auto id = std::string(core::util::trim(surface_id));
  // The log's path is built only where it is needed: a call that is answered never names it.
  const auto fail = [&](std::string message) {
    return std::unexpected(
        SurfaceBackendError{.surface_id = id, .message = std::move(message), .log_path = log_path(id, scope)});
  };
  // The id becomes part of a folder and a registry lookup below, so its form is checked before
  // either.
  if (!manifest::is_kebab_id(id)) return fail(fmt::format("'{}' is not a surface id", id));
  if (auto valid = request.validate(); !valid) return fail(valid.error());
  auto row = install::surface_install_get(store, id);
  if (!row) return fail(fmt::format("the surface registry could not be read: {}", row.error().text()));
  // The outer result reports a failed read; the inner one is empty when the surface is not
  // installed.
  if (!*row) return fail(fmt::format("no surface '{}' is installed on this machine", core::util::excerpt(id)));
  auto remembered = declared_backend(id, **row);
  if (!remembered) return fail(remembered.error());
  const auto& declared = *remembered;
  // Command and arguments are trimmed for the comparison, so outer spaces alone do not cause a
  // restart.
  BackendFingerprint fingerprint{.command = std::string(core::util::trim(declared.command)),
                                 .installed_at = (*row)->installed_at};
  for (const auto& arg : declared.args) fingerprint.args.emplace_back(core::util::trim(arg));

  std::shared_ptr<LockedBackend> handle;
  std::optional<Slot> replaced;
  {
    // Held through the start, so two first calls for one key cannot start two processes. Calls for
    // other keys wait for it as well.
    std::lock_guard lock(m_slots->mutex);
    const Key key{.surface_id = id, .scope = scope};
    const auto found = m_slots->map.find(key);
    if (found != m_slots->map.end() && found->second.fingerprint == fingerprint) {
      handle = found->second.handle;
    } else {
      auto started = spawn(id, install::installed_folder(surfaces_dir, id), declared, log_path(id, scope));
      // On a failed start the map is untouched: an older process, if there is one, keeps its slot.
      if (!started) return fail(started.error());
      handle = std::make_shared<LockedBackend>();
      std::uint32_t pid = 0;
      {
        // Nobody else can hold this lock yet, as the handle is put in the map only further down.
        std::lock_guard process_lock(handle->mutex);
        handle->backend = std::move(*started);
        pid = handle->backend->pid();
      }
      // Moved out before the slot is overwritten, so that the old process can be retired once the
      // map lock is released.
      if (found != m_slots->map.end()) replaced = std::move(found->second);
      m_slots->map.insert_or_assign(key, Slot{.fingerprint = std::move(fingerprint), .handle = handle, .pid = pid});
    }
  }
  if (replaced) {
    // Waits for an exchange still running on the old process, so that request can finish before
    // the process is retired.
    std::lock_guard process_lock(replaced->handle->mutex);
    replaced->handle->backend->retire("the surface was reinstalled — this process belongs to the previous bundle");
  }

  std::expected<nlohmann::json, ExchangeFailure> answer;
  {
    // Requests to the same process queue up here, while calls to other processes go on.
    std::lock_guard process_lock(handle->mutex);
    answer = handle->backend->exchange(request);
  }
  if (answer) return std::move(*answer);
  // Only a stopped process loses its slot, and the next call then starts a new one. After other
  // failures the process stays in place for later calls.
  if (answer.error().process_stopped) {
    std::lock_guard lock(m_slots->mutex);
    const auto found = m_slots->map.find(Key{.surface_id = id, .scope = scope});
    // Another call may have put a new process under this key in the meantime; comparing handles
    // keeps that one in the map.
    if (found != m_slots->map.end() && found->second.handle == handle) m_slots->map.erase(found);
  }
  return fail(answer.error().message);
}

// Takes the handle under the map lock and asks the process after releasing it. It may wait for a
// running exchange, but that wait does not block the map. Without a slot it reports not running,
// still with the log path.
SurfaceBackendStatus SurfaceBackends::status(std::string_view surface_id, const BackendScope& scope) {
  const auto id = std::string(core::util::trim(surface_id));
  std::shared_ptr<LockedBackend> handle;
  {
    std::lock_guard lock(m_slots->mutex);
    const auto found = m_slots->map.find(Key{.surface_id = id, .scope = scope});
    if (found != m_slots->map.end()) handle = found->second.handle;
  }
  SurfaceBackendStatus status{.surface_id = id, .log_path = core::util::lossy_utf8(log_path(id, scope).string())};
  if (handle) {
    std::lock_guard process_lock(handle->mutex);
    if (handle->backend->is_running()) {
      status.running = true;
      status.pid = handle->backend->pid();
    }
  }
  return status;
}

// Takes the matching slots out of the map first, so new calls no longer find them, then stops
// their processes without the map lock.
std::size_t SurfaceBackends::stop_where(std::string_view reason,
                                        const std::function<bool(std::string_view, const BackendScope&)>& matches) {
  std::vector<Slot> removed;
  {
    std::lock_guard lock(m_slots->mutex);
    for (auto it = m_slots->map.begin(); it != m_slots->map.end();) {
      if (matches(it->first.surface_id, it->first.scope)) {
        removed.push_back(std::move(it->second));
        // erase returns the next entry, so the iterator moves forward by itself only when nothing
        // was removed.
        it = m_slots->map.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& slot : removed) {
    // Signalled without the process lock, so a long request cannot hold up the stop.
    wire::signal_process_group(slot.pid, "TERM");
    // Slots are stopped one after another, so three of them take at least 150 ms.
    std::this_thread::sleep_for(TERM_TO_KILL);
    wire::signal_process_group(slot.pid, "KILL");
    // A request holding the lock fails on its own: its process just died.
    std::unique_lock process_lock(slot.handle->mutex, std::try_to_lock);
    if (process_lock.owns_lock()) slot.handle->backend->retire(reason);
  }
  return removed.size();
}

void SurfaceBackends::shutdown_all() {
  stop_where("Vellumo is shutting down", [](std::string_view, const BackendScope&) { return true; });
}

std::size_t SurfaceBackends::shutdown_window(const BackendScope& scope) {
  // Compares the labels themselves, so windows whose labels merely share a slug are kept apart.
  return stop_where("its window was closed",
                    [&](std::string_view, const BackendScope& other) { return other.label == scope.label; });
}

std::size_t SurfaceBackends::shutdown_surface(std::string_view surface_id) {
  // Trimmed as in `call`, so it equals the stored ids; the surface's processes are stopped in
  // every window.
  const auto id = core::util::trim(surface_id);
  return stop_where("the surface it belongs to was reinstalled or removed",
                    [&](std::string_view other, const BackendScope&) { return other == id; });
}

}  // namespace surface::backend
