/*
 * Both JSON flavours go through nlohmann's dump, where indent -1 gives a single line without added
 * spaces and bad UTF-8 becomes U+FFFD instead of throwing.
 */
#include "core/json/view_json.h"

namespace core::json {

std::string pretty(const Ordered& value) { return value.dump(2, ' ', false, Ordered::error_handler_t::replace); }
std::string pretty(const Sorted& value) { return value.dump(2, ' ', false, Sorted::error_handler_t::replace); }
std::string compact(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }
std::string compact(const Sorted& value) { return value.dump(-1, ' ', false, Sorted::error_handler_t::replace); }

}  // namespace core::json
