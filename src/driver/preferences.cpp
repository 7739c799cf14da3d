/*
 * Passes preference requests to the core store and hands its rows back as views with times in
 * seconds. Setting checks only the source here and leaves key and value to the store, whereas
 * deleting checks the key before the store is called. Reading the chat language is the lenient
 * path: only a store failure is an error, and a missing or refused value gives the automatic
 * language.
 */
#include "driver/preferences.h"

#include "core/preferences/validate.h"
#include "core/util/expected.h"
#include "core/util/text.h"

namespace driver::preferences {
namespace {

namespace rules = core::preferences;

}  // namespace

PreferenceView preference_view(const core::preferences::PreferenceRow& row) {
  return PreferenceView{
      .key = row.key,
      .value = row.value,
      .source = row.source,
      .created_at = view_secs(row.created_at),
      .updated_at = view_secs(row.updated_at),
  };
}

std::expected<std::string, std::string> chat_language(Services& services) {
  auto row = core::preferences::preference_get(services.store, rules::CHAT_LANGUAGE);
  if (!row) return std::unexpected(row.error().text());
  // A value the current rules refuse (written by other means, or by an older build) reads as auto.
  if (*row && rules::validate_value(rules::CHAT_LANGUAGE, (*row)->value)) return (*row)->value;
  return std::string(rules::LANGUAGE_AUTO);
}

std::expected<PreferenceView, std::string> preference_set(Services& services, const PreferenceSetRequest& request) {
  // The trimmed text points into the temporary made by value_or, so it is copied into a string
  // within this statement. " lumo " becomes "lumo"; a missing source and "  " both become empty
  // and then "human".
  std::string source(core::util::trim(request.source.value_or("")));
  if (source.empty()) source = "human";
  auto checked = rules::validate_source(source);
  if (!checked) return core::util::propagate(checked);
  auto row = core::preferences::preference_set(services.store, request.key, request.value, source, stored_now(services));
  if (!row) return std::unexpected(row.error().text());
  return preference_view(*row);
}

std::expected<std::vector<PreferenceView>, std::string> preference_list(Services& services) {
  auto rows = core::preferences::preference_list(services.store);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<PreferenceView> views;
  views.reserve(rows->size());
  for (const auto& row : *rows) views.push_back(preference_view(row));
  return views;
}

std::expected<bool, std::string> preference_delete(Services& services, const PreferenceKeyRequest& request) {
  // Checking first keeps two answers apart: a key outside the rules is an error, while a permitted
  // key with nothing stored gives false.
  if (auto ok = rules::validate_key(request.key); !ok) return std::unexpected(std::move(ok).error());
  auto deleted = core::preferences::preference_delete(services.store, request.key);
  if (!deleted) return std::unexpected(deleted.error().text());
  return *deleted;
}

}  // namespace driver::preferences
