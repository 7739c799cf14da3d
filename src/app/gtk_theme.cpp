/*
 * Turns the page's theme name into GTK's process-wide dark preference, keeping the machine's own
 * value so that "system" can bring it back after "dark" or "light" has overwritten it.
 */
#include "app/gtk_theme.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <optional>

namespace app {

std::expected<void, std::string> follow_page_theme(std::string_view preference) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::unexpected("there is no display whose theme could follow the page");
  // Read before the first change: the value the machine gave.
  static const bool machine_prefers_dark = [settings] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
  }();
  // Stays empty for any other name, which is then refused with GTK's setting left as it was.
  std::optional<bool> dark;
  if (preference == "dark") dark = true;
  if (preference == "light") dark = false;
  if (preference == "system") dark = machine_prefers_dark;
  if (!dark) return std::unexpected(fmt::format("'{}' is not a theme (dark, light or system)", preference));
  g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
  return {};
}

}  // namespace app
