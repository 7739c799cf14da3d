// The command line's ends: its database, standard input, and the two ways results reach stdout
// (pretty JSON per result, or raw text).
#pragma once

#include "core/json/pretty_writer.h"
#include "core/store/store.h"
#include "driver/services.h"

#include <expected>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace io {

// Every part written to stdout in order, or "could not write to stdout: {error}".
[[nodiscard]] std::expected<void, std::string> print_parts(std::span<const std::string> parts);

// The pretty text of a value and a line feed: records in declaration order, free-form values
// (nlohmann::json) with sorted keys. Made whole in parts of about 64 KiB before any is printed,
// so a failure prints nothing.
template <class T>
[[nodiscard]] std::expected<void, std::string> print_json(const T& value) {
  std::vector<std::string> parts;
  const core::json::Spill spill = [&parts](std::string_view part) { parts.emplace_back(part); };
  std::string text;
  try {
    core::json::write_pretty(text, value, 0, &spill);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  text.push_back('\n');
  parts.push_back(std::move(text));
  return print_parts(parts);
}

// An array result made item by item while its items are still being read, in the bytes
// print_json gives the whole vector, and printed only once whole: a read that fails midway
// prints nothing, and the items are never held as values together.
class HeldJsonArray {
 public:
  HeldJsonArray() : m_array([this](std::string_view part) { m_parts.emplace_back(part); }) {}
  HeldJsonArray(const HeldJsonArray&) = delete;
  HeldJsonArray& operator=(const HeldJsonArray&) = delete;

  template <class T>
  void item(const T& value) {
    if (m_failure.empty()) {
      try {
        m_array.item(value);
      } catch (const std::exception& e) {
        m_failure = e.what();
      }
    }
  }
  // The closing bracket and a line feed, then the whole text printed; the first failure of an
  // item (nothing printed), else of the write.
  [[nodiscard]] std::expected<void, std::string> print();

 private:
  std::vector<std::string> m_parts;
  core::json::PrettyArray m_array;
  std::string m_failure;
};

// The database at `path`, its folder created first; "cannot create …" or "cannot open central store …".
[[nodiscard]] std::expected<core::store::Store, std::string> open_store(const std::filesystem::path& path);

// All of standard input as UTF-8 text, or "could not read the {what} from stdin: {error}".
[[nodiscard]] std::expected<std::string, std::string> read_stdin(std::string_view what);

// One line "vellumo: {text}" on stderr, for what the person must know although the command succeeds.
void notice(std::string_view text);

// Raw text to stdout, none when it is empty; a failed write is ignored (a closed pipe must not
// fail a streamed reply).
void write_stdout(std::string_view text);

// A new thread's title from its prompt: the first non-blank line, its words joined by single
// spaces, cut to 60 characters and "…"; "New chat" when no line has text.
[[nodiscard]] std::string thread_title(std::string_view prompt);

// The first configured provider (by id) that has its credential or needs none; else the
// "no provider is ready" message.
[[nodiscard]] std::expected<std::string, std::string> default_provider(driver::Services& services);

}  // namespace io
