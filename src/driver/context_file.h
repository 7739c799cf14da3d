// Reads one file a user attached to a chat as context: a regular UTF-8 text file of at most
// 256 KiB, or one message saying why it cannot be used. Touches neither the store nor the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace driver::context_file {

inline constexpr std::uint64_t CONTEXT_FILE_LIMIT = 262144;

struct ContextFileView {
  std::string name = {};     // file name of the canonical path (invalid UTF-8 replaced)
  std::string path = {};     // the canonical path (invalid UTF-8 replaced)
  std::uint64_t bytes = 0;   // length of content in bytes
  std::string content = {};  // the file's text, unchanged
};
template <class F>
void visit_fields(const ContextFileView& v, F&& field) {
  field("name", v.name);
  field("path", v.path);
  field("bytes", v.bytes);
  field("content", v.content);
}

// The view of the text file the path names, or the refusal text.
std::expected<ContextFileView, std::string> read_context_file(std::string_view path);

// "{path}: {reason}", the path in its display form, quoted as paths are.
std::string refusal(const std::filesystem::path& path, std::string_view reason);

}  // namespace driver::context_file
