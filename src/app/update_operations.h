// The updater's two window-shell operations. Both go to the network, so both run on a worker
// thread; progress and the answer come back through the event queue, in that order.
#pragma once

#include "app/bridge_reply.h"

#include <memory>
#include <string_view>

namespace app {

// Whether `op` is one of them ("update_check", "update_download_and_install"); then it is started.
bool run_update_operation(BridgeWindow& window, std::string_view op, std::shared_ptr<BridgeReply> reply);

}  // namespace app
