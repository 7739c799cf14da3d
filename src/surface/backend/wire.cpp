// The kill program rather than kill(2): the same path the platform's own tools take, and the one
// the backend manager uses too.
#include "surface/backend/wire.h"

#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/util/utf8.h"
#include "surface/process/live_groups.h"
#include "surface/process/spawn.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace surface::backend::wire {

namespace {
bool exists(const char* path) {
  struct stat info;
  return core::os::os().stat(path, &info) == 0;
}

// Component-wise, so "/a/bc" does not count as inside "/a/b".
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}
// Reads a line that failed to parse again, building nothing, only to learn where reading stopped.
class FaultFinder {
 public:
  using Json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    m_position = position;
    return false;
  }
  // The 1-based byte at which the reader gave up; one past the end when the line ran out.
  std::optional<std::size_t> position() const { return m_position; }

 private:
  std::optional<std::size_t> m_position;
};

std::string shown_character(std::string_view line, std::size_t at) {
  const auto decoded = core::util::decode_at(line, at);
  if (decoded.value > 0x20 && decoded.value < 0x7F) return fmt::format("'{}'", static_cast<char>(decoded.value));
  return fmt::format("U+{:04X}", static_cast<std::uint32_t>(decoded.value));
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_line(std::string_view line) {
  // The reader keeps the last of two equal keys, so {"id":2,"id":1} would answer request 1; the
  // members an answer is read by are counted while it reads.
  constexpr std::string_view MEMBERS[] = {"id", "result", "error"};
  int seen[std::size(MEMBERS)] = {};
  std::string_view repeated;
  auto value = core::json::parse(line, [&](std::size_t depth, std::string_view key) {
    if (depth != 1) return;
    for (std::size_t i = 0; i < std::size(MEMBERS); ++i)
      if (key == MEMBERS[i] && ++seen[i] == 2 && repeated.empty()) repeated = MEMBERS[i];
  });
  // A notification (no id) is dropped unread, so its repeats decide nothing.
  if (value && seen[0] > 0 && !repeated.empty()) return std::unexpected(fmt::format("duplicate field `{}`", repeated));
  if (value) return std::move(*value);
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::unexpected(std::string("the line is empty"));
  FaultFinder finder;
  nlohmann::json::sax_parse(line, &finder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  // nlohmann takes a NUL for the end of the line, so a line it read whole stopped at its first NUL.
  std::optional<std::size_t> fault = finder.position();
  if (const std::size_t nul = line.find('\0'); !fault && nul != std::string_view::npos) fault = nul + 1;
  // Read whole without a fault: only the nesting cap refused it, and that text is our own.
  if (!fault) return std::unexpected(std::move(value).error());
  const auto at = *fault;
  if (at > line.size())
    return std::unexpected(fmt::format("the line ends at byte {} before its value does", line.size()));
  return std::unexpected(fmt::format("unexpected {} at byte {}", shown_character(line, at - 1), at));
}

void signal_process_group(std::uint32_t pid, std::string_view signal) {
  const char* program = exists("/bin/kill") ? "/bin/kill" : exists("/usr/bin/kill") ? "/usr/bin/kill" : nullptr;
  if (!program || pid == 0) return;
  process::run_quietly(program, {fmt::format("-{}", signal), "--", fmt::format("-{}", pid)});
  if (signal == "KILL") process::forget_group(static_cast<pid_t>(pid));
}

std::expected<std::filesystem::path, std::string> resolve_command(const std::filesystem::path& bundle,
                                                                  std::string_view command) {
  const auto program = bundle / std::filesystem::path(std::string(command));
  struct stat info {};
  if (core::os::os().lstat(program.c_str(), &info) != 0)
    return std::unexpected(fmt::format("its declared backend '{}' is not in the installed bundle: {}", command,
                                       core::os::error_text(errno)));
  if (S_ISLNK(info.st_mode))
    return std::unexpected(
        fmt::format("its declared backend '{}' is a link — a backend is a plain file inside the bundle", command));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("its declared backend '{}' is not a file", command));
  std::error_code error;
  const auto canonical_bundle = std::filesystem::canonical(bundle, error);
  if (error) return std::unexpected(fmt::format("the installed bundle could not be resolved: {}", error.message()));
  const auto canonical_program = std::filesystem::canonical(program, error);
  if (error)
    return std::unexpected(
        fmt::format("its declared backend '{}' could not be resolved: {}", command, error.message()));
  if (!lies_inside(canonical_program, canonical_bundle))
    return std::unexpected(fmt::format("its declared backend '{}' resolves outside the installed bundle", command));
  return program;
}

std::string jsonrpc_error(const nlohmann::json& error) {
  std::string code = "?";
  std::string message = "no message";
  const nlohmann::json* data = nullptr;
  if (error.is_object()) {
    if (const auto it = error.find("code"); it != error.end()) {
      if (it->is_number_integer() && !it->is_number_unsigned()) code = std::to_string(it->get<std::int64_t>());
      else if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
        code = std::to_string(it->get<std::uint64_t>());
    }
    if (const auto it = error.find("message"); it != error.end() && it->is_string()) message = it->get<std::string>();
    if (const auto it = error.find("data"); it != error.end() && !it->is_null()) data = &*it;
  }
  if (data)
    return fmt::format("the backend answered with an error ({}): {} — data: {}", code, message,
                       data->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return fmt::format("the backend answered with an error ({}): {}", code, message);
}

}  // namespace surface::backend::wire
