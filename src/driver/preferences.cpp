#include "driver/preferences.h"

#include "core/clock.h"
#include "core/preferences/validate.h"

#include <limits>

namespace driver::preferences {
namespace {

namespace store_ops = ::core::store;
namespace rules = ::core::preferences;

std::int64_t now_secs() {
  const auto now = ::core::clock::SystemClock().now_secs();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(now, std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t secs(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

}  // namespace

PreferenceView preference_view(const ::core::preferences::PreferenceRow& row) {
  return PreferenceView{
      .key = row.key,
      .value = row.value,
      .source = row.source,
      .created_at = secs(row.created_at),
      .updated_at = secs(row.updated_at),
  };
}

std::expected<std::string, std::string> chat_language(const ::core::store::Store& store) {
  auto row = store_ops::preference_get(store, rules::CHAT_LANGUAGE);
  if (!row) return std::unexpected(row.error().text());
  // A value the current rules refuse (written by other means, or by an older build) reads as auto.
  if (*row && rules::validate_value(rules::CHAT_LANGUAGE, (*row)->value)) return (*row)->value;
  return std::string(rules::LANGUAGE_AUTO);
}

std::expected<PreferenceView, std::string> preference_set(const ::core::store::Store& store, std::string_view key,
                                                          std::string_view value, std::string_view source) {
  auto row = store_ops::preference_set(store, key, value, source, now_secs());
  if (!row) return std::unexpected(row.error().text());
  return preference_view(*row);
}

std::expected<std::vector<PreferenceView>, std::string> preference_list(const ::core::store::Store& store) {
  auto rows = store_ops::preference_list(store);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<PreferenceView> views;
  views.reserve(rows->size());
  for (const auto& row : *rows) views.push_back(preference_view(row));
  return views;
}

std::expected<bool, std::string> preference_delete(const ::core::store::Store& store, std::string_view key) {
  if (auto ok = rules::validate_key(key); !ok) return std::unexpected(std::move(ok).error());
  auto deleted = store_ops::preference_delete(store, key);
  if (!deleted) return std::unexpected(deleted.error().text());
  return *deleted;
}

}  // namespace driver::preferences
