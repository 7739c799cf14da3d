#include "app/window_events.h"

#include <glib.h>

#include <string>
#include <vector>

namespace app {
namespace {

// A drag from another program that carries a list of URIs. Drags that start in the page itself
// (a link, a selection) stay with WebKit, which handles them as the page expects.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

struct DropState {
  BridgeWindow* window = nullptr;
  bool inside = false;   // a file drag is over the window
  guint leave_source = 0;
};

void send(const BridgeWindow& window, const char* type, nlohmann::ordered_json paths = nlohmann::ordered_json::array()) {
  window.commands.shell->emit_to(window.label, FILE_DROP_EVENT, {{"type", type}, {"paths", std::move(paths)}});
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  if (state.leave_source) g_source_remove(state.leave_source);
  state.leave_source = 0;
  send(*state.window, state.inside ? "over" : "enter");
  state.inside = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean send_leave(gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  state.leave_source = 0;
  state.inside = false;
  send(*state.window, "leave");
  return G_SOURCE_REMOVE;
}

// GTK sends "drag-leave" just before "drag-drop" too, so the leave waits for the idle moment
// after the drop would have come.
void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.inside) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (!state.leave_source) state.leave_source = g_idle_add(send_leave, data);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.inside || !is_file_drag(context)) return FALSE;
  if (state.leave_source) g_source_remove(state.leave_source);
  state.leave_source = 0;
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.inside) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  state.inside = false;
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Only local files have a path; other addresses in the list are left out.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  send(*state.window, "drop", std::move(paths));
  gtk_drag_finish(context, TRUE, FALSE, time);
}

// Looked up rather than captured: a window that is being destroyed loses focus after its
// BridgeWindow is gone, and the lookup then finds nothing.
void on_active(GObject* widget, GParamSpec*, gpointer) {
  auto* window = static_cast<BridgeWindow*>(g_object_get_data(widget, WINDOW_DATA_KEY));
  if (!window) return;
  const bool focused = gtk_window_is_active(GTK_WINDOW(widget));
  window->commands.shell->emit_to(window->label, WINDOW_FOCUS_EVENT, {{"focused", focused}});
}

void free_state(gpointer data, GClosure*) {
  auto* state = static_cast<DropState*>(data);
  if (state->leave_source) g_source_remove(state->leave_source);
  delete state;
}

}  // namespace

void watch_window_events(BridgeWindow& window) {
  g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_active), nullptr);
  auto* state = new DropState{.window = &window};
  GtkWidget* view = GTK_WIDGET(window.view);
  // The state goes with the last of these handlers, when the view is finalised.
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_data), state, free_state, GConnectFlags(0));
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
}

}  // namespace app
