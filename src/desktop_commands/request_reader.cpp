/*
 * Derives a field's camelCase key by dropping underscores and raising the letter after them.
 */
#include "desktop_commands/request_reader.h"

namespace desktop_commands {

std::string bridge_key(std::string_view field) {
  std::string key;
  key.reserve(field.size());
  bool upper = false;
  for (const char c : field) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Other characters pass unchanged: "slot_2" gives "slot2".
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return key;
}

}  // namespace desktop_commands
