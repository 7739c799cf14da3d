// The program's icons, drawn from the page's logo by scripts/make-icons and embedded from
// src/app/icons: every window's icon and the About panel's logo.
#pragma once

#include <gtk/gtk.h>

namespace app {

// Gives every window the program opens (dialogs included) the icon, at each embedded size.
void set_default_window_icons();

// The About panel's logo (a new reference), or null when the embedded image cannot be read.
GdkPixbuf* about_logo();

}  // namespace app
