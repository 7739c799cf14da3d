// The updater's window-shell operations. Checking and installing go to the network, so both run
// on a worker thread; progress and the answer come back through the event queue, in that order.
// Cancelling answers at once.
#pragma once

#include "app/bridge_reply.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace app {

// Whether `op` is one of them: "update_check" {} → {version, body} or null;
// "update_download_and_install" {version} (the version the person approved) → null once
// installed; "update_cancel" {} → whether an install this window started was running. Then it
// is started or answered.
bool run_update_operation(BridgeWindow& window, std::string_view op, const nlohmann::json& args,
                          std::shared_ptr<BridgeReply> reply);

}  // namespace app
