// What a command gets from the invocation, and the table that maps a command word to it.
#pragma once

#include "args.h"
#include "core/json/view_json.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace commands {

// The services of one invocation; they outlive the command.
struct Context {
  const args::Args& args;
  const core::store::Store& store;
  const llm::credentials::CredentialStore& credentials;
};

// Success once the result is printed; otherwise the one message text, with stdout left empty.
using Outcome = std::expected<void, std::string>;
using Handler = Outcome (*)(const Context&);

// The handler of a command word (exact, case-sensitive), or nullptr for a word that is no command.
Handler find(std::string_view word);

// A small result object built by a command itself: free-form, so its keys print in byte order
// while view values inside it keep their own field order.
core::json::Ordered result_object(std::vector<std::pair<std::string, core::json::Ordered>> members);

}  // namespace commands
