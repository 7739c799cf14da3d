// A message from a window's own page, as the bridge reads it. The sender is proved before the
// arguments are looked at: a frame without the window's token gets the one refusal whatever its
// message holds, while the page's own call whose arguments do not read is refused by the key
// they broke at, as any other ill-formed argument is.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace desktop_commands {

// What a frame that is not the page is told, whatever it sent.
inline constexpr std::string_view REFUSED_SENDER = "this frame cannot reach Vellumo — the message was refused";

struct PageMessage {
  std::string name = {};      // the command or the window-shell operation
  nlohmann::json args = {};   // for ArgReader, which refuses a value the message broke in
  // The page's number for a call that wants the answer's newest rows ahead of it ("newest").
  std::optional<std::uint64_t> newest_call = {};
};

// The message {"token", `name_key`, "args", "newest"} of the page holding `token`; none for
// anything else: no object, a repeated top-level key, another token, or a name that is not text.
// The token and the name must read before any fault (the page's script writes them first).
std::optional<PageMessage> read_page_message(std::string_view text, std::string_view token,
                                             std::string_view name_key);

}  // namespace desktop_commands
