// The command line's ends: its database, standard input, and the two ways results reach stdout
// (pretty JSON per result, or raw text).
#pragma once

#include "core/json/pretty_writer.h"
#include "core/store/store.h"
#include "driver/services.h"

#include <expected>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace io {

// One result's text, written to stdout in parts as it is made; after a failed write nothing more
// is written.
class StdoutParts {
 public:
  void write(std::string_view text);
  // Success, or "could not write to stdout: {error}" for the failed write.
  [[nodiscard]] std::expected<void, std::string> result() const;

 private:
  int m_error = 0;
};

// The pretty text of a value and a line feed: records in declaration order, free-form values
// (nlohmann::json) with sorted keys. A long listing goes out in parts of about 64 KiB.
template <class T>
[[nodiscard]] std::expected<void, std::string> print_json(const T& value) {
  StdoutParts out;
  const core::json::Spill spill = [&out](std::string_view part) { out.write(part); };
  std::string text;
  try {
    core::json::write_pretty(text, value, 0, &spill);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  text.push_back('\n');
  out.write(text);
  return out.result();
}

// An array result printed item by item while its items are still being read, in the bytes
// print_json gives the whole vector; if reading fails part of it may already be out.
class JsonArrayPrinter {
 public:
  JsonArrayPrinter() : m_array([this](std::string_view part) { m_out.write(part); }) {}
  JsonArrayPrinter(const JsonArrayPrinter&) = delete;
  JsonArrayPrinter& operator=(const JsonArrayPrinter&) = delete;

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
  // The closing bracket and a line feed written; the first failure of an item or a write.
  [[nodiscard]] std::expected<void, std::string> finish();

 private:
  StdoutParts m_out;
  core::json::PrettyArray m_array;
  std::string m_failure;
};

// The database at `path`, its folder created first; "cannot create …" or "cannot open central store …".
[[nodiscard]] std::expected<core::store::Store, std::string> open_store(const std::filesystem::path& path);

// All of standard input as UTF-8 text, or "could not read the {what} from stdin: {error}".
[[nodiscard]] std::expected<std::string, std::string> read_stdin(std::string_view what);

// One line "vellumo: {text}" on stderr, for what the person must know although the command succeeds.
void notice(std::string_view text);

// Raw text to stdout in one write, none when it is empty; a failed write is ignored (a closed
// pipe must not fail a streamed reply).
void write_stdout(std::string_view text);

// A new thread's title from its prompt: the first non-blank line, its words joined by single
// spaces, cut to 60 characters and "…"; "New chat" when no line has text.
[[nodiscard]] std::string thread_title(std::string_view prompt);

// The first configured provider (by id) that has its credential or needs none; else the
// "no provider is ready" message.
[[nodiscard]] std::expected<std::string, std::string> default_provider(driver::Services& services);

}  // namespace io
