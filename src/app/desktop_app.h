// The desktop program's window shell: one GtkApplication (not unique, so a second copy opens its
// own windows), one shared web context with persistent page storage, the windows, the menu bar,
// the bridge of each window and the queue that carries events to the pages.
#pragma once

namespace app {

struct Options {
  bool automation = false;  // --automation: a WebDriver session drives the program
};

// Runs the program until its last window closes or it is told to quit; the exit status.
int run(const Options& options, char* program_path);

}  // namespace app
