// The manager's scopes, log names and request check. Starting and speaking to processes comes
// with the backend process itself; until then every call is refused and nothing runs.
#include "surface/backend/backends.h"

#include "core/util/text.h"
#include "core/util/utf8.h"

#include <fmt/format.h>

namespace surface::backend {

namespace {
constexpr std::size_t kMethodLimit = 128;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
}  // namespace

BackendScope BackendScope::make(std::string_view label) {
  const auto trimmed = util::trim(label);
  if (trimmed.empty()) return main();
  return BackendScope{.label = std::string(trimmed)};
}

std::string BackendScope::slug() const {
  std::string slug;
  for (std::size_t at = 0; at < label.size();) {
    const auto decoded = util::decode_at(label, at);
    at += decoded.length;
    const char32_t c = decoded.value;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
    else slug += keep ? static_cast<char>(c) : '-';
  }
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "main";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::expected<void, std::string> SurfaceBackendRequest::validate() const {
  const auto name = util::trim(method);
  if (name.empty()) return std::unexpected(std::string("a backend call must name a method (for example \"demo.read\")"));
  if (util::utf8_length(name) > kMethodLimit)
    return std::unexpected(fmt::format("the method is longer than {} characters", kMethodLimit));
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = util::decode_at(name, at);
    at += decoded.length;
    if (util::is_white_space(decoded.value) || is_control(decoded.value))
      return std::unexpected(fmt::format(
          "the method '{}' contains whitespace or a control character — a method is one name", name));
  }
  return {};
}

struct SurfaceBackends::Slots {};

SurfaceBackends::SurfaceBackends(std::filesystem::path logs_dir, std::chrono::milliseconds timeout)
    : m_logs_dir(std::move(logs_dir)), m_timeout(timeout), m_slots(std::make_unique<Slots>()) {}

SurfaceBackends::~SurfaceBackends() { shutdown_all(); }

std::filesystem::path SurfaceBackends::log_path(std::string_view surface_id, const BackendScope& scope) const {
  const auto id = util::trim(surface_id);
  if (scope.label == "main") return m_logs_dir / fmt::format("{}.log", id);
  return m_logs_dir / fmt::format("{}-{}.log", id, scope.slug());
}

std::expected<nlohmann::json, SurfaceBackendError> SurfaceBackends::call(const core::store::Store&,
                                                                         const std::filesystem::path&,
                                                                         std::string_view surface_id,
                                                                         const BackendScope& scope,
                                                                         const SurfaceBackendRequest&) {
  return std::unexpected(SurfaceBackendError{.surface_id = std::string(util::trim(surface_id)),
                                             .message = "surface backends are not available in this build yet",
                                             .log_path = log_path(surface_id, scope)});
}

SurfaceBackendStatus SurfaceBackends::status(std::string_view surface_id, const BackendScope& scope) {
  return {.surface_id = std::string(util::trim(surface_id)),
          .log_path = util::lossy_utf8(log_path(surface_id, scope).string())};
}

void SurfaceBackends::shutdown_all() {}
std::size_t SurfaceBackends::shutdown_window(const BackendScope&) { return 0; }
std::size_t SurfaceBackends::shutdown_surface(std::string_view) { return 0; }

}  // namespace surface::backend
