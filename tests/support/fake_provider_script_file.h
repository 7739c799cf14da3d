// The fake provider's script as JSON, for the server program that CLI tests start:
// {"routes": [{"method": "POST", "path": "/v1/chat/completions", "replies": [REPLY, ...]}]}
// where REPLY is {"preset": "openai_text", "pieces": [...], "style": {...}} or the raw fields
// {"status", "headers": [[name, value]], "head_delay_ms", "framing", "body": [{"bytes", "pause_ms"}], "end"}.
#pragma once

#include "support/fake_provider.h"

#include <nlohmann/json.hpp>

namespace test_support {

// Throws std::invalid_argument naming the field it could not use.
FakeReply reply_from_json(const nlohmann::json& declaration);
void load_script(FakeProvider& provider, const nlohmann::json& script);

// {"method", "target", "header_lines", "body"}: one line of the server program's request log.
nlohmann::json request_to_json(const RecordedRequest& request);

}  // namespace test_support
