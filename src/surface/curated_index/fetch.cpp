/*
 * Downloads the curated index over HTTPS and returns the parsed form together with the exact text,
 * so that a caller can store what was accepted. fetch_index_with_source checks the status, the
 * declared length, the bytes received, the encoding and lastly the content through parse_index;
 * the first check to fail ends the call with its message. Size is tested twice because the length
 * header may be absent or untrue.
 */
#include "surface/curated_index/fetch.h"

#include "core/util/text.h"
#include "core/util/utf8.h"
#include "llm/http/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace surface::curated_index::fetch {

namespace {

using namespace std::chrono_literals;

// A declared length above the limit, as digits without leading zeros; none when the header is
// absent, unreadable or within the limit.
std::optional<std::string> oversized_length(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  // Bytes from 0x80 up fail this test whether char is signed or not.
  const bool visible = std::ranges::all_of(*header, [](char c) { return c == ' ' || c == '\t' || (c > 0x20 && c < 0x7f); });
  if (!visible) return std::nullopt;
  std::string_view digits = *header;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // One plus sign is accepted: "+600000" reads as 600000, while "++1" fails the digit test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Without leading zeros, seven digits mean at least 1000000, which is over the limit, so stoul
  // sees six digits at most and cannot overflow. "0524288" is cut to 524288 and gives none;
  // "524289" is returned.
  if (digits.size() < 7 && std::stoul(std::string(digits)) <= MAX_INDEX_BYTES) return std::nullopt;
  return std::string(digits);
}

}  // namespace

std::expected<std::pair<RegistryIndex, std::string>, std::string> fetch_index_with_source(std::string_view address,
                                                                                         const FetchOptions& options) {
  const llm::http::Request request{.method = llm::http::Method::Get,
                                   .url = std::string(address),
                                   .headers = {{"Accept", "application/json"}},
                                   .ca_file = options.ca_file,
                                   .https_only = true};
  const llm::http::Limits limits{.connect = 10s, .response_head = 30s, .total = 60s};
  // Messages show this masked form, while the request carries the address as given.
  const std::string shown = core::util::masked_address(address);
  auto stream = llm::http::ResponseStream::open(request, limits);
  if (!stream) return std::unexpected(fmt::format("the surface index could not be fetched from {}: {}", shown, stream.error()));
  if (stream->status() >= 400) {
    return std::unexpected(fmt::format("the surface index at {} answered HTTP {} — nothing official was taken from it",
                                       shown, stream->status()));
  }
  if (auto length = oversized_length(stream->content_length())) {
    return std::unexpected(refused(fmt::format("it declares {} bytes and the limit is 524288", *length)));
  }
  std::string body;
  std::array<char, 16384> buffer{};
  while (body.size() <= MAX_INDEX_BYTES) {
    // Reads at most one byte past the limit, enough to tell a body of exactly 524288 bytes from a
    // larger one: with 520000 bytes held, want is 4289.
    const std::size_t want = std::min(buffer.size(), MAX_INDEX_BYTES + 1 - body.size());
    auto n = stream->read(std::span(buffer.data(), want));
    if (!n) return std::unexpected(fmt::format("the surface index at {} could not be read: {}", shown, n.error()));
    if (*n == 0) break;
    body.append(buffer.data(), *n);
  }
  if (body.size() > MAX_INDEX_BYTES)
    return std::unexpected(refused("it is larger than 524288 bytes, so it is not the small curated index"));
  if (!core::util::is_valid_utf8(body)) return std::unexpected(refused("it is not UTF-8 text"));
  auto index = parse_index(body);
  if (!index) return std::unexpected(index.error());
  return std::pair{std::move(*index), std::move(body)};
}

}  // namespace surface::curated_index::fetch
