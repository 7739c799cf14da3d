// The two safe forms the web engine needs before any window opens: no remote inspector unless
// a WebDriver session asked for one, and the web-process sandbox wherever bubblewrap runs.
#pragma once

#include <webkit2/webkit2.h>

namespace app {

// Any WebKitGTK program opens a remote-inspector listener when these variables are set; only an
// automation run (whose driver sets them) keeps them.
void drop_inspector_variables(bool automation);

// Turns the sandbox on when bubblewrap can start a namespace here; otherwise says why on
// standard error and leaves it off (the engine would abort at the first page instead).
void apply_sandbox(WebKitWebContext* context);

}  // namespace app
