// Reading a provider's model list in its several shapes, and the cache text written from it.
#include "llm/discovery/discovery.h"

#include "core/json/parse.h"
#include "core/util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <unordered_set>

namespace llm::discovery {
namespace {

using nlohmann::json;

// The first of `keys` whose member is a string; members of another type are passed over.
const std::string* first_string(const json& object, std::initializer_list<const char*> keys) {
  // The order of the keys is their priority: with "id", "model", "name", the object {"id": 7,
  // "name": "m"} gives "m". An empty string still counts as found and ends the search.
  for (const char* key : keys) {
    const auto member = object.find(key);
    if (member != object.end() && member->is_string()) return member->get_ptr<const std::string*>();
  }
  return nullptr;
}

// The result points into `document`, which must outlive its use. "data" is preferred, but a "data"
// that is not an array falls through to "models".
const json* model_array(const json& document) {
  if (document.is_array()) return &document;
  if (!document.is_object()) return nullptr;
  for (const char* key : {"data", "models"}) {
    const auto member = document.find(key);
    if (member != document.end() && member->is_array()) return &*member;
  }
  return nullptr;
}

// None means the element is unusable; parse_models then skips it, so one odd element does not cost
// the whole list.
std::optional<ModelEntry> entry_of(const json& element) {
  if (element.is_string()) {
    const auto id = core::util::trim(element.get_ref<const std::string&>());
    if (id.empty()) return std::nullopt;
    return ModelEntry::from_id(id);
  }
  if (!element.is_object()) return std::nullopt;
  const std::string* id_text = first_string(element, {"id", "model", "name"});
  if (id_text == nullptr) return std::nullopt;
  const auto id = core::util::trim(*id_text);
  if (id.empty()) return std::nullopt;
  ModelEntry entry = ModelEntry::from_id(id);
  if (const std::string* label_text = first_string(element, {"display_name", "displayName", "label"})) {
    const auto label = core::util::trim(*label_text);
    // Keeps ModelEntry's invariant: {"id": "m1", "label": " m1 "} trims to a label equal to the id
    // and so gets none.
    if (!label.empty() && label != id) entry.label = std::string(label);
  }
  return entry;
}

}  // namespace

ModelEntry ModelEntry::from_id(std::string_view id) { return ModelEntry{.id = std::string(id), .label = {}}; }

Result<std::vector<ModelEntry>> parse_models(std::string_view body) {
  auto document = core::json::parse(body);
  if (!document) {
    return std::unexpected(LlmError::provider(fmt::format("the provider's model list is not JSON: {}", document.error())));
  }
  const json* array = model_array(*document);
  if (array == nullptr) return std::unexpected(LlmError::provider("the provider's model list has no data/models array"));

  // A list within the body limit may hold some 300,000 ids; a search of the ids taken so far
  // for each of them would take minutes after the download finished.
  std::vector<ModelEntry> entries;
  std::unordered_set<std::string> taken;
  for (const json& element : *array) {
    auto entry = entry_of(element);
    // insert reports false for an id already taken, so the first occurrence wins along with its
    // label: ["a", {"id": "a", "label": "A"}] yields one entry without a label.
    if (!entry || !taken.insert(entry->id).second) continue;
    entries.push_back(std::move(*entry));
  }
  // Reached for [] and also for a list whose elements were all unusable, such as ["", 5].
  if (entries.empty()) return std::unexpected(LlmError::provider("the provider answered with an empty model list"));
  return entries;
}

Result<std::string> models_json(const std::vector<ModelEntry>& entries) {
  // dump throws when a string is not valid UTF-8; the catch turns that into an error result.
  try {
    // ordered_json keeps insertion order, so "id" is written before "label".
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ModelEntry& entry : entries) {
      nlohmann::ordered_json object = {{"id", entry.id}};
      if (entry.label) object["label"] = *entry.label;
      array.push_back(std::move(object));
    }
    return array.dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return std::unexpected(LlmError::provider(fmt::format("failed to encode the model cache: {}", e.what())));
  }
}

// Stricter than parse_models: a single malformed element discards the whole text, so a caller gets
// the full list or none, never a part of it.
std::optional<std::vector<ModelEntry>> parse_cached(std::string_view text) {
  const auto document = core::json::parse(text);
  if (!document || !document->is_array() || document->empty()) return std::nullopt;
  std::vector<ModelEntry> entries;
  for (const json& element : *document) {
    if (!element.is_object()) return std::nullopt;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) return std::nullopt;
    ModelEntry entry = ModelEntry::from_id(id->get_ref<const std::string&>());
    const auto label = element.find("label");
    // A null label reads the same as a missing one; any other non-string makes the text
    // unreadable.
    if (label != element.end() && !label->is_null()) {
      if (!label->is_string()) return std::nullopt;
      entry.label = label->get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace llm::discovery
