// The log facade over spdlog.
#include "core/util/log.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace core::util {

void log_warning(std::string_view text) { spdlog::warn("{}", text); }

void log_nowhere() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("vellumo")); }

}  // namespace core::util
