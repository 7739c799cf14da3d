#include "app/icons.h"

extern "C" GResource* vellumo_icons_get_resource(void);

namespace app {
namespace {

constexpr const char* ICON_RESOURCES[] = {"/app/vellumo/icons/32x32.png", "/app/vellumo/icons/128x128.png",
                                          "/app/vellumo/icons/128x128@2x.png"};

// Looked up in the resource itself rather than the process's registry, so nothing else has to
// register it first.
GdkPixbuf* load(const char* path) {
  GBytes* bytes = g_resource_lookup_data(vellumo_icons_get_resource(), path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return nullptr;
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return image;
}

}  // namespace

void set_default_window_icons() {
  GList* icons = nullptr;
  for (const char* path : ICON_RESOURCES)
    if (GdkPixbuf* icon = load(path)) icons = g_list_append(icons, icon);
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

GdkPixbuf* about_logo() { return load("/app/vellumo/icons/128x128.png"); }

}  // namespace app
