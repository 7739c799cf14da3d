// The text of the creation and migration batches.
#pragma once

#include <string_view>

namespace core::store::schema {

// Version 2. Sets the application id inside the write transaction, so a second opener that
// waits on the lock sees either nothing or the whole layout, never a half-made file.
extern const std::string_view CREATION_BATCH;
// Version 2 to 3: adds chat_preference.
extern const std::string_view MIGRATION_2_TO_3;

}  // namespace core::store::schema
