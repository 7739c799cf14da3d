// Thread search over titles and message texts (declared with the thread operations in
// thread_store.h); the SQL that finds the hits lives here, the snippet text in search.h.
#pragma once

#include "core/chat/thread_store.h"

namespace core::chat::search {

// The statement run for a non-blank query, its pattern bound as ?1; the benchmark runs the
// same text on a bare connection to see what SQLite alone costs.
extern const char* const SEARCH_SQL;
extern const char* const LIST_SQL;

}  // namespace core::chat::search
