// The window shell. Map: DesktopApp owns the web context, the windows by label and the event
// queue; GtkShell is the face the commands see; the menu is one action "app.menu" whose target
// is the item's id. Everything here runs on the main thread except EventQueue::push.
#include "app/desktop_app.h"

#include "app/app_dirs.h"
#include "app/bridge.h"
#include "app/event_delivery.h"
#include "app/event_queue.h"
#include "app/icons.h"
#include "app/page_scheme.h"
#include "app/surface_scheme.h"
#include "app/web_process.h"
#include "app/window_events.h"
#include "driver/paths.h"
#include "driver/surfaces.h"
#include "desktop_commands/windows.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

// Declared early because GtkShell holds a reference to it, while DesktopApp in turn creates and
// keeps the GtkShell.
class DesktopApp;

// Writes the scope for the log with its label quoted and escaped as JSON: label main gives
// BackendScope { label: "main" }.
std::string debug_form(const surface::backend::BackendScope& scope) {
  return "BackendScope { label: " + nlohmann::json(scope.label).dump() + " }";
}

// The two emit methods only push to the queue and touch no GTK object, so a worker may call them.
// The window and link methods call GTK directly and belong on the main thread.
class GtkShell final : public desktop_commands::Shell {
 public:
  GtkShell(DesktopApp& app, std::shared_ptr<EventQueue> events) : m_app(app), m_events(std::move(events)) {}

  // No target means each window that has a delivery when the event leaves the queue, not when it
  // is emitted. The payload becomes text here, so later changes to it do not matter.
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override {
    m_events->push({.target = std::nullopt, .event = std::string(event), .payload_json = payload_text(payload)});
  }
  // The label is not checked here; an event for a label with no open window is dropped in
  // DesktopApp::deliver.
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    m_events->push({.target = std::string(label), .event = std::string(event), .payload_json = payload_text(payload)});
  }
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::optional<std::expected<void, std::string>> present_window(std::string_view label) override;
  std::expected<void, std::string> open_window(const desktop_commands::WindowShape& shape) override;
  std::expected<std::filesystem::path, std::string> app_data_dir() override { return app::app_data_dir(); }

 private:
  // Compact output on one line. The replace handler turns invalid UTF-8 into the replacement
  // character, where the default would throw out of the emit call; the text later goes into a
  // GVariant string, which must be valid UTF-8.
  static std::string payload_text(const nlohmann::ordered_json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

  // Borrowed, not owned: the window calls work only while the DesktopApp lives.
  DesktopApp& m_app;
  std::shared_ptr<EventQueue> m_events;
};

// Its life runs in a fixed order: the constructor builds the queue, shell and core, run() enters
// the main loop, startup makes the web context and menu, activate opens the first window, and
// shutdown stops the backends before the destructor runs.
class DesktopApp {
 public:
  explicit DesktopApp(const Options& options) : m_options(options) {
    // Non-unique: a second launch is an application of its own and does not hand its activation to
    // the first one.
    m_app = gtk_application_new("app.vellumo", G_APPLICATION_NON_UNIQUE);
    // The queue's callback captures this, which is one reason why the destructor closes the queue
    // first.
    m_events = std::make_shared<EventQueue>([this](const QueuedEvent& event) { deliver(event); });
    m_shell = std::make_shared<GtkShell>(*this, m_events);
    m_core = std::make_shared<desktop_commands::CoreState>(
        driver::surface::default_surface_backend_logs_dir(driver::DataPaths::from_environment()));
    g_signal_connect(m_app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(m_app, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(m_app, "shutdown", G_CALLBACK(on_shutdown), this);
    // GLib runs these callbacks from the main loop and not inside the signal handler, so they may
    // call into GTK and quit normally.
    g_unix_signal_add(SIGTERM, on_quit_signal, this);
    g_unix_signal_add(SIGINT, on_quit_signal, this);
  }
  // Closing the queue comes first, so that workers asking operations.closing see the end. The
  // context and settings are null if startup never ran.
  ~DesktopApp() {
    m_events->close();
    if (m_context) g_object_unref(m_context);
    if (m_settings) g_object_unref(m_settings);
    g_object_unref(m_app);
  }

  // GApplication is given the program name alone, so it parses no command line; the options arrive
  // through the constructor.
  int run(char* program_path) {
    char* argv[] = {program_path, nullptr};
    return g_application_run(G_APPLICATION(m_app), 1, argv);
  }
  bool restart_requested() const { return m_restart; }

  std::vector<std::string> open_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) labels.push_back(label);
    return labels;
  }
  // Null when no window has the label, which callers must expect, since m_focused may name a
  // closed one.
  BridgeWindow* find(std::string_view label) {
    const auto found = m_windows.find(std::string(label));
    return found == m_windows.end() ? nullptr : found->second.get();
  }
  BridgeWindow& open_window(const desktop_commands::WindowShape& shape);
  void quit(bool restart) {
    // The last call decides: a plain quit after a requested restart cancels the restart. The flag
    // is read once the main loop has returned.
    m_restart = restart;
    g_application_quit(G_APPLICATION(m_app));
  }
  GtkApplication* application() { return m_app; }

 private:
  static void on_startup(GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->startup(); }
  static void on_activate(GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->activate(); }
  // The program's exit, also on the way to a restart: no backend outlives it.
  static void on_shutdown(GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->m_core->backends().shutdown_all(); }
  static gboolean on_quit_signal(gpointer self) {
    static_cast<DesktopApp*>(self)->quit(false);
    // Keeps the signal source installed, so a second SIGTERM or SIGINT also arrives here instead
    // of finding its source removed.
    return G_SOURCE_CONTINUE;
  }
  static void on_menu(GSimpleAction*, GVariant* target, gpointer self) {
    static_cast<DesktopApp*>(self)->menu_event(g_variant_get_string(target, nullptr));
  }
  static GtkWidget* on_automation_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);
  static void on_focus_changed(GObject* window, GParamSpec*, gpointer self);
  static void on_events_run(GObject* view, GAsyncResult* result, gpointer done);

  void startup();
  void activate() {
    // An automation run gets its first window from the driver's session instead, and is held
    // open until then: an application without windows would end as soon as it is activated.
    if (m_options.automation && !m_held) {
      g_application_hold(G_APPLICATION(m_app));
      m_held = true;
    }
    // A repeated activation opens nothing while a window exists, so the label "main" is not used
    // twice.
    if (!m_options.automation && m_windows.empty()) open_window(desktop_commands::main_window_shape("main"));
  }
  void create_context();
  void show_about(GtkWindow* parent);
  void place_view_under_menu_bar(BridgeWindow& window, const desktop_commands::WindowShape& shape);
  void install_menu();
  void menu_event(std::string_view id);
  void standard_action(std::string_view id);
  void deliver(const QueuedEvent& event);
  void send_waiting_events();

  Options m_options;
  GtkApplication* m_app = nullptr;
  // The context and the settings are null until startup; open_window needs both.
  WebKitWebContext* m_context = nullptr;
  WebKitSettings* m_settings = nullptr;
  std::shared_ptr<EventQueue> m_events;
  std::shared_ptr<GtkShell> m_shell;
  std::shared_ptr<desktop_commands::CoreState> m_core;
  // Held by pointer so that each BridgeWindow keeps its address: signal handlers and the widget's
  // data hold raw pointers to it.
  std::map<std::string, std::unique_ptr<BridgeWindow>> m_windows;
  std::map<std::string, std::shared_ptr<EventDelivery>> m_deliveries;  // by window label
  std::string m_focused = "main";  // never cleared: it may name a window that has closed
  GtkWidget* m_about = nullptr;    // the one About panel while it is open
  // Outlives the main loop inside this object, so run() can read it through restart_requested().
  bool m_restart = false;
  // True while a hold is outstanding, so that it is taken once and released once.
  bool m_held = false;
};

// GTK needs a terminated string, hence the copy. The error text is copied too, before its GError
// is freed.
std::expected<void, std::string> GtkShell::open_url(std::string_view url) {
  GError* error = nullptr;
  const std::string link(url);
  if (gtk_show_uri_on_window(nullptr, link.c_str(), GDK_CURRENT_TIME, &error)) return {};
  std::string text = error->message;
  g_error_free(error);
  return std::unexpected(text);
}

// An empty result means no window has this label, which the caller can tell apart from a failure.
// Once the window is found, success is the only result.
std::optional<std::expected<void, std::string>> GtkShell::present_window(std::string_view label) {
  BridgeWindow* window = m_app.find(label);
  if (!window) return std::nullopt;
  gtk_window_deiconify(window->window);
  gtk_widget_show(GTK_WIDGET(window->window));
  gtk_window_present(window->window);
  return std::expected<void, std::string>();
}

std::expected<void, std::string> GtkShell::open_window(const desktop_commands::WindowShape& shape) {
  m_app.open_window(shape);
  return {};
}

// Runs before the first activation. The order matters to open_window, which needs the context, the
// settings and the menu bar model to be there already.
void DesktopApp::startup() {
  set_default_window_icons();
  create_context();
  install_menu();
}

void DesktopApp::create_context() {
  const std::filesystem::path data = app::app_data_dir();
  // Site storage lives in the program's data folder and the cache in the user's cache folder, so
  // clearing the cache leaves the storage alone. With the default XDG folders the cache is
  // ~/.cache/app.vellumo.
  const std::string storage = (data / "webview").string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / "app.vellumo").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", storage.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  m_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The schemes and the sandbox are set up while the context has no view yet, so the first page
  // load already finds them.
  register_page_scheme(m_context);
  register_surface_scheme(m_context, m_core, [] { return app::app_data_dir(); });
  apply_sandbox(m_context);
  // One local page and no history: no back-forward cache, and a memory cache sized for it.
  webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Compositing costs about 120 MB per web process under software GL and buys nothing here.
  m_settings = webkit_settings_new_with_settings("hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                                                 "javascript-can-open-windows-automatically", FALSE, nullptr);
  // Without this permission and the signal handler, a driver's session could not ask for its
  // views.
  if (m_options.automation) {
    webkit_web_context_set_automation_allowed(m_context, TRUE);
    g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// Tells the driver which application it controls, then waits for the session to request a view.
// The version is written again in show_about, so the two change together.
void DesktopApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Vellumo");
  webkit_application_info_set_version(info, 0, 19, 4);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// The driver's first view becomes "main" and later ones get the next free label. The view returned
// already sits in its own window and was created as controlled by automation.
GtkWidget* DesktopApp::on_automation_view(WebKitAutomationSession*, gpointer self) {
  auto& app = *static_cast<DesktopApp*>(self);
  const std::string label = app.find("main") ? desktop_commands::next_window_label(app.open_labels()) : "main";
  return GTK_WIDGET(app.open_window(desktop_commands::main_window_shape(label)).view);
}

// Builds the window, the bridge and the event delivery, and only then loads the page. The label
// must not be in use: both maps are assigned by label, and an earlier window's entries would be
// overwritten.
BridgeWindow& DesktopApp::open_window(const desktop_commands::WindowShape& shape) {
  auto window = std::make_unique<BridgeWindow>();
  window->label = shape.label;
  window->commands = BridgeWindow::Commands{.shell = m_shell, .core = m_core};
  window->operations.quit = [this](bool restart) { quit(restart); };
  // A task comes after the events queued before it, also those still waiting for their window.
  window->operations.post = [this, events = m_events](std::function<void()> task) {
    // The queue is captured by shared pointer, so a worker can post through it. The inner task
    // runs on the main thread and first hands over the waiting events, so an answer sent by the
    // task follows the events emitted before it.
    events->post([this, task = std::move(task)] {
      send_waiting_events();
      task();
    });
  };
  // Captures the queue alone and not this, so a worker may still ask after the DesktopApp is gone.
  window->operations.closing = [events = m_events] { return events->closed(); };
  window->window = GTK_WINDOW(gtk_application_window_new(m_app));
  gtk_window_set_title(window->window, shape.title.c_str());
  // The label has to be set by now, because the injected script contains it; the call also stores
  // the window's token.
  window->view = create_bridged_view(*window, m_context, m_settings, m_options.automation);
  // The minimum size is put on the view and not on the window, so the menu bar's height comes on
  // top of it.
  gtk_widget_set_size_request(GTK_WIDGET(window->view), shape.min_width, shape.min_height);
  place_view_under_menu_bar(*window, shape);
  // Lets the handlers that receive only a GTK widget find its BridgeWindow again.
  g_object_set_data(G_OBJECT(window->window), WINDOW_DATA_KEY, window.get());
  // The events travel as a named argument of the JavaScript function and are not pasted into its
  // source, so they need no escaping. The completion callback is moved to the heap, and
  // on_events_run takes it over and frees it.
  m_deliveries[shape.label] = EventDelivery::create([view = window->view](const std::string& events, std::function<void()> done) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "events", g_variant_new_string(events.c_str()));
    webkit_web_view_call_async_javascript_function(view, DELIVER_EVENTS.data(), static_cast<gssize>(DELIVER_EVENTS.size()),
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, on_events_run,
                                                   new std::function<void()>(std::move(done)));
  });
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(window->window, "notify::is-active", G_CALLBACK(on_focus_changed), this);
  watch_window_events(*window);
  // Loaded last, when the handlers and the delivery exist, so events emitted during the load have
  // somewhere to wait.
  webkit_web_view_load_uri(window->view, std::string(START_DOCUMENT).c_str());
  gtk_widget_show_all(GTK_WIDGET(window->window));
  // The reference is taken before the move, which leaves the local pointer null; the object itself
  // stays where it is.
  BridgeWindow& opened = *window;
  m_windows[shape.label] = std::move(window);
  return opened;
}

// The sizes are the page's own: the menu bar stands above the view, so the window is taller by
// its height. The window's built-in bar is measured only once shown, hence a bar of our own.
void DesktopApp::place_view_under_menu_bar(BridgeWindow& window, const desktop_commands::WindowShape& shape) {
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window.window), FALSE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The model comes from the application, so install_menu must have run before the first window
  // opens.
  GtkWidget* bar = gtk_menu_bar_new_from_model(gtk_application_get_menubar(m_app));
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(window.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window.window), column);
  gtk_widget_show_all(column);  // a hidden widget measures 0
  int bar_height = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
  // For example, a page height of 800 with a bar measuring 27 gives a window height of 827, and
  // the view keeps its 800.
  gtk_window_set_default_size(window.window, shape.width, shape.height + bar_height);
}

// Runs however the window goes away: closed by the user, by the menu or by the page.
void DesktopApp::on_window_destroyed(GtkWidget* widget, gpointer self) {
  auto& app = *static_cast<DesktopApp*>(self);
  auto* window = static_cast<BridgeWindow*>(g_object_get_data(G_OBJECT(widget), WINDOW_DATA_KEY));
  if (!window) return;
  // Cleared first, so a focus handler that still fires for this widget finds no window instead of
  // a freed one.
  g_object_set_data(G_OBJECT(widget), WINDOW_DATA_KEY, nullptr);
  const auto scope = surface::backend::BackendScope::make(window->label);
  if (app.m_core->backends().shutdown_window(scope) > 0)
    g_info("stopped the surface backends of closed window '%s'", debug_form(scope).c_str());
  // The delivery goes before the window, because erasing from m_windows frees the BridgeWindow,
  // and its label with it. Nothing below may use the pointer.
  app.m_deliveries.erase(window->label);
  app.m_windows.erase(window->label);
  // The driver ended its session (the view closed): the run is over.
  if (app.m_held && app.m_windows.empty()) {
    // With no window and no hold left, GTK ends the application by itself.
    app.m_held = false;
    g_application_release(G_APPLICATION(app.m_app));
  }
}

void DesktopApp::on_focus_changed(GObject* widget, GParamSpec*, gpointer self) {
  // The signal fires on gaining and on losing focus, and a loss is ignored. Opening the About
  // panel from "main" therefore leaves m_focused at "main", and the menu still acts on that
  // window.
  if (!gtk_window_is_active(GTK_WINDOW(widget))) return;
  auto* window = static_cast<BridgeWindow*>(g_object_get_data(widget, WINDOW_DATA_KEY));
  if (window) static_cast<DesktopApp*>(self)->m_focused = window->label;
}

// The id becomes the string target of the single action, which is the same as the detailed name
// "app.menu::quit" for the id quit. The caller owns the item returned.
GMenuItem* menu_item(const char* title, const char* id) {
  GMenuItem* item = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(item, "app.menu", g_variant_new_string(id));
  return item;
}

// One menu of sections; a separator stands between sections.
GMenu* menu(std::initializer_list<std::initializer_list<std::pair<const char*, const char*>>> sections) {
  GMenu* menu = g_menu_new();
  for (const auto& items : sections) {
    GMenu* section = g_menu_new();
    for (const auto& [title, id] : items) {
      GMenuItem* item = menu_item(title, id);
      g_menu_append_item(section, item);
      // The section keeps its own reference to the item, as the menu does to the section below, so
      // the local ones are released.
      g_object_unref(item);
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return menu;
}

void DesktopApp::install_menu() {
  // The parameter type must be a string to match the targets set in menu_item; GTK leaves an item
  // insensitive when the types differ.
  GSimpleAction* action = g_simple_action_new("menu", G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(on_menu), this);
  g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(action));
  g_object_unref(action);

  GMenu* bar = g_menu_new();
  // Each call to menu() returns a reference owned here, which the loop below releases once the bar
  // holds its own.
  const std::pair<const char*, GMenu*> menus[] = {
      {"Vellumo", menu({{{"About Vellumo", "about"}},
                        {{"Hide Vellumo", "hide"}, {"Hide Others", "hide_others"}, {"Show All", "show_all"}},
                        {{"Quit Vellumo", "quit"}}})},
      {"File", menu({{{"New Window", "new_window"}}, {{"Close Window", "close_window"}}})},
      {"Edit", menu({{{"Undo", "undo"}, {"Redo", "redo"}},
                     {{"Cut", "cut"}, {"Copy", "copy"}, {"Paste", "paste"}, {"Select All", "select_all"}}})},
      {"View", menu({{{"Toggle Full Screen", "fullscreen"}}})},
      {"Window", menu({{{"Minimize", "minimize"}, {"Zoom", "zoom"}}})},
  };
  for (const auto& [title, submenu] : menus) {
    g_menu_append_submenu(bar, title, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  gtk_application_set_menubar(m_app, G_MENU_MODEL(bar));
  g_object_unref(bar);

  // The editing keys stay with the page, which handles them itself.
  const std::pair<const char*, const char*> accels[] = {
      {"app.menu::new_window", "<Primary><Shift>n"}, {"app.menu::close_window", "<Primary>w"},
      {"app.menu::quit", "<Primary>q"}, {"app.menu::fullscreen", "F11"}};
  // Each name is the action plus a menu id, so renaming an id in the menus above means renaming it
  // here, or the key no longer reaches the item.
  for (const auto& [detailed, accel] : accels) {
    const char* keys[] = {accel, nullptr};
    gtk_application_set_accels_for_action(m_app, detailed, keys);
  }
}

// The ids that standard_action handles. An id left out of this list is sent to the page as
// "menu-action" instead, so a new native item must be added here as well as there.
constexpr std::string_view STANDARD_ITEMS[] = {"about", "hide", "hide_others", "show_all", "quit", "close_window",
                                               "undo", "redo", "cut", "copy", "paste", "select_all", "fullscreen",
                                               "minimize", "zoom"};

void DesktopApp::menu_event(std::string_view id) {
  // Handled before the list, since it works with no focused window and needs nothing from the
  // page.
  if (id == "new_window") {
    open_window(desktop_commands::main_window_shape(desktop_commands::next_window_label(open_labels())));
    return;
  }
  for (const auto standard : STANDARD_ITEMS)
    if (standard == id) return standard_action(id);
  // An item of the program's own other than New Window goes to the page as "menu-action".
  const auto target = desktop_commands::menu_action_target(m_focused, open_labels());
  // With no target window the choice is dropped without a message.
  if (target) m_shell->emit_to(*target, "menu-action", nlohmann::ordered_json(std::string(id)));
}

// The first branches work with no focused window; those after the null test act on it. The id is
// expected to come from STANDARD_ITEMS.
void DesktopApp::standard_action(std::string_view id) {
  BridgeWindow* focused = find(m_focused);
  GtkWindow* window = focused ? focused->window : nullptr;
  if (id == "about") {
    show_about(window);
  } else if (id == "hide") {
    for (auto& [label, open] : m_windows) gtk_window_iconify(open->window);
  } else if (id == "show_all") {
    for (auto& [label, open] : m_windows) gtk_window_present(open->window);
  } else if (id == "quit") {
    quit(false);
  } else if (id == "hide_others") {
    // Other programs' windows are the desktop's to hide; X11 offers a program no such request.
  } else if (!window) {
    // m_focused may name a window that has closed, and then the remaining items do nothing.
    return;
  } else if (id == "close_window") {
    // Asks the window to close as its title bar button would; the cleanup follows in
    // on_window_destroyed.
    gtk_window_close(window);
  } else if (id == "minimize") {
    gtk_window_iconify(window);
  } else if (id == "zoom") {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  } else if (id == "fullscreen") {
    // The GDK window is null until the widget is realized, which counts as not full screen. GTK 3
    // has no direct query for the state, so it is read from GDK.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    const bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
    full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
  } else {
    const std::pair<std::string_view, const char*> commands[] = {
        {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
        {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
        {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
    // At most one name matches, and an unknown id does nothing. The focused window is not null
    // here, because the null test above has already returned.
    for (const auto& [name, command] : commands)
      if (name == id) webkit_web_view_execute_editing_command(focused->view, command);
  }
}

// Not modal, and one of the application's windows: its keys (Ctrl+Q) and every window's menu
// keep working while it is open.
void DesktopApp::show_about(GtkWindow* parent) {
  // A second request brings the open panel to the front instead of making another.
  if (m_about) return gtk_window_present(GTK_WINDOW(m_about));
  m_about = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(m_about);
  gtk_about_dialog_set_program_name(about, "Vellumo");
  gtk_about_dialog_set_version(about, "0.19.4");
  if (GdkPixbuf* logo = about_logo()) {
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
  }
  gtk_window_set_application(GTK_WINDOW(m_about), m_app);
  gtk_window_set_modal(GTK_WINDOW(m_about), FALSE);
  // Without a focused window the panel stands alone; otherwise it stays above its parent and, by
  // the setting below, closes with it.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(m_about), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(m_about), TRUE);
  // The panel's close button only emits a response, so it is connected to destroy. The destroy
  // handler then clears m_about, without which the next request would present a freed widget.
  g_signal_connect(m_about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(m_about, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<DesktopApp*>(self)->m_about = nullptr;
                   }), this);
  gtk_window_present(GTK_WINDOW(m_about));
}

// An event for "main" with "main" and one other window open is added to the first alone; one
// without a target is added to both. A target that has closed matches nothing, and the event is
// lost.
void DesktopApp::deliver(const QueuedEvent& event) {
  for (auto& [label, delivery] : m_deliveries)
    if (!event.target || *event.target == label) delivery->add(event.event, event.payload_json);
}

// Covers the windows in general, not just the one whose task is about to run, so the order holds
// for events sent to other windows too.
void DesktopApp::send_waiting_events() {
  for (auto& [label, delivery] : m_deliveries) delivery->send_waiting();
}

// The view outlives its window until this has run: the evaluation holds a reference to it.
void DesktopApp::on_events_run(GObject* view, GAsyncResult* result, gpointer done) {
  // Takes over the callback allocated in open_window, so it is freed on return whether or not the
  // script succeeded.
  const std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(done));
  // A failed evaluation gives no value and its error is not asked for; the callback still runs, so
  // the delivery learns that this batch is over.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  (*next)();
}

}  // namespace

int run(const Options& options, char* program_path) {
  // Read before anything runs: once an update has renamed a new program file into place,
  // /proc/self/exe names the old, deleted one, and a restart through it would start it again.
  std::error_code unreadable;
  // The error code form does not throw: an unreadable link is only remembered and decides the path
  // used at a restart.
  const auto program_file = std::filesystem::read_symlink("/proc/self/exe", unreadable);
  bool restart = false;
  int status = 0;
  {
    // The inner scope makes the destructor run before execv, which replaces the process without
    // running any destructors.
    DesktopApp app(options);
    status = app.run(program_path);
    restart = app.restart_requested();
  }
  // Restart goes through the normal exit first, so everything above has been stopped.
  if (restart) {
    // The restarted program gets its name and no options, so a restart out of an automation run
    // begins as a normal one.
    char* argv[] = {program_path, nullptr};
    // Returns only if it fails, and the program then ends with the status of the finished run.
    execv(unreadable ? "/proc/self/exe" : program_file.c_str(), argv);
  }
  return status;
}

}  // namespace app
