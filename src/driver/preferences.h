// The preference operations that the preferences settings page and the agent host's preference
// tool call: they read the clock, turn rows into PreferenceView and every CoreError into its text.
#pragma once

#include "core/preferences/preference_store.h"
#include "driver/services.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::preferences {

struct PreferenceView {
  std::string key = {};
  std::string value = {};
  std::string source = {};       // "human" or "lumo"
  std::uint64_t created_at = 0;  // seconds since 1970
  std::uint64_t updated_at = 0;
};
template <class F>
void visit_fields(const PreferenceView& v, F&& field) {
  field("key", v.key);
  field("value", v.value);
  field("source", v.source);
  field("created_at", v.created_at);
  field("updated_at", v.updated_at);
}

struct PreferenceSetRequest {
  std::string key = {};
  std::string value = {};
  std::optional<std::string> source = {};  // "human" or "lumo" after trimming; none or blank: "human"
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(PreferenceSetRequest& r, F&& field) {
  field("key", r.key);
  field("value", r.value);
  field("source", r.source);
}

struct PreferenceKeyRequest {
  std::string key = {};
};

template <class F>
void visit_fields(PreferenceKeyRequest& r, F&& field) {
  field("key", r.key);
}

[[nodiscard]] PreferenceView preference_view(const core::preferences::PreferenceRow& row);

// The reply language: the stored "chat_language" when the current rules accept it, else "auto".
// Fails only when the table cannot be read.
[[nodiscard]] std::expected<std::string, std::string> chat_language(Services& services);
// Stores the preference stamped with the services' clock; a source other than "human" or "lumo" is
// refused with the rule's text, a refused key or value comes back as the store error's text, and
// nothing is written.
[[nodiscard]] std::expected<PreferenceView, std::string> preference_set(Services& services,
                                                                        const PreferenceSetRequest& request);
// Every stored preference in key order.
[[nodiscard]] std::expected<std::vector<PreferenceView>, std::string> preference_list(Services& services);
// True when the preference was removed, false when there was none; an unknown key is refused
// with the bare rule text.
[[nodiscard]] std::expected<bool, std::string> preference_delete(Services& services,
                                                                 const PreferenceKeyRequest& request);

}  // namespace driver::preferences
