// One model call: builds the request in the provider's dialect, streams the reply, hands each
// piece of text to the caller as it arrives and returns the whole text, the assembled tool calls
// and how the reply ended. Blocking; the text callback or the stop check ends it early.
#pragma once

#include "llm/chat.h"
#include "llm/client/error_text.h"
#include "llm/credentials/credential.h"
#include "llm/http/http_client.h"
#include "llm/llm_error.h"
#include "llm/provider/request.h"
#include "llm/tools/tool_call.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace llm::client {

// How a streamed reply ended: the provider's finish reason (first four), the caller's stop,
// or the stream closing with no finish reason.
enum class StreamStop { Stop, ToolCalls, Length, Other, Cancelled, Ended };

struct StreamOutcome {
  std::string text = {};                // every text piece, in arrival order
  std::vector<tools::ToolCall> tool_calls = {};  // in index order; always empty when Cancelled
  StreamStop stop = StreamStop::Ended;

  bool operator==(const StreamOutcome&) const = default;
};

// Receives one non-empty piece of text (already added to the outcome's text); false stops the call.
using OnText = std::function<bool(std::string_view piece)>;
// Called once every piece decoded from one read of the network has gone to OnText: before the
// call reads (and may wait) again, and as it returns. A caller that gathers pieces shows them here.
using OnBatchEnd = std::function<void()>;

// The reply, or: the request builder's error; Transport when the provider cannot be reached, no
// response head arrives in time or the stream breaks off; Http for status 400 or more; Provider
// for an unreadable event or an error inside the stream. Provider texts are redacted with the
// credential's secret. `limits` exist so tests can shorten them. `stop` is asked before each event
// and while the transfer waits on the network: once it says true the call ends Cancelled, with
// the text that arrived before, also when the provider has sent nothing at all.
[[nodiscard]] Result<StreamOutcome> stream_chat(provider::ProviderConfig config, credentials::Credential credential,
                                                ChatRequest request, const OnText& on_text,
                                                const http::Limits& limits = {}, const http::StopCheck& stop = {},
                                                const OnBatchEnd& on_batch_end = {});

}  // namespace llm::client
