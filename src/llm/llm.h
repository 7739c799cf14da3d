// The front door of the provider layer: its error, the wire dialects and the chat vocabulary
// that every provider operation and the conversation engine speak.
#pragma once

#include "llm/chat.h"               // ChatRole, ChatMessage, ChatRequest
#include "llm/dialect.h"            // Dialect, AuthKind and their texts
#include "llm/llm_error.h"          // LlmError, llm::Result<T>
#include "llm/tools/tool_call.h"    // ToolCall
#include "llm/tools/tool_declaration.h"    // ToolSpec, ToolParam, is_valid_tool_name
