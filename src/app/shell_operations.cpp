// The window shell's own operations for the page, on the second message handler so that no
// operation name can shadow a command: events from the page, closing and dragging the window,
// native dialogs, the page's key-value files, clipboard text, the link opener, GTK's theme,
// restart and the updater (update_operations.cpp).
#include "app/app_dirs.h"
#include "app/bridge.h"
#include "app/bridge_reply.h"
#include "app/gtk_theme.h"
#include "app/update_operations.h"
#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/os/replace_file.h"
#include "desktop_commands/args.h"
#include "desktop_commands/window_commands.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <sstream>

namespace app {
namespace {

using nlohmann::json;
using desktop_commands::Answer;
using desktop_commands::ArgReader;

// A key-value file is a plain name in the application data folder ("ui-prefs.json"), so the
// page can reach no other file through it.
std::expected<std::filesystem::path, std::string> store_file(const ArgReader& args) {
  auto name = args.text("path");
  if (!name) return std::unexpected(name.error());
  // The empty name is ruled out first, since front() needs a character. No slash is among the
  // allowed characters and a leading dot is refused, so neither "../x.json" nor one of
  // store_save's own temporaries can be named.
  const bool plain = !name->empty() && name->front() != '.' && name->ends_with(".json") &&
                     name->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                         std::string::npos;
  if (!plain) return std::unexpected(fmt::format("'{}' is not a settings file name — nothing was read or written", *name));
  return app_data_dir() / *name;
}

Answer store_load(const ArgReader& args) {
  auto path = store_file(args);
  if (!path) return std::unexpected(path.error());
  std::ifstream in(*path, std::ios::binary);
  if (!in) return nlohmann::ordered_json::object();  // not written yet
  std::stringstream text;
  text << in.rdbuf();
  // Read capped like all outside JSON, since the answer is copied once per level. A damaged or
  // too deep file reads as empty, as a missing one does; the next save replaces it.
  auto parsed = core::json::parse(text.str());
  // A list or a bare number parses well but is no key-value file, so it reads as empty too.
  return parsed && parsed->is_object() ? nlohmann::ordered_json(*parsed) : nlohmann::ordered_json::object();
}

// Writes `data` as the whole file. Nothing is merged with what the file held, so the page must
// send every key it wants kept.
Answer store_save(const ArgReader& args) {
  auto path = store_file(args);
  if (!path) return std::unexpected(path.error());
  auto data = args.value("data");
  if (!data) return std::unexpected(data.error());
  // Not looked at afterwards: if the folder could not be made, the write below fails and reports
  // that. Passing it keeps create_directories from throwing.
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  // With the replace handler, text that is not valid UTF-8 is written with replacement characters;
  // the default handler would throw.
  const std::string text = data->dump(2, ' ', false, json::error_handler_t::replace) + '\n';
  // For "ui-prefs.json" this is ".ui-prefs.json.tmp-". The sweep accepts only this exact prefix,
  // so saving one file leaves the temporaries of another alone.
  const auto prefix = fmt::format(".{}.tmp-", path->filename().string());
  core::os::remove_abandoned_temporaries(path->parent_path(), [&](std::string_view candidate) { return candidate == prefix; });
  const auto replaced = core::os::replace_file(*path, text, {.temporary_prefix = prefix});
  if (!replaced && replaced.error().step == core::os::ReplaceStep::Rename)
    return std::unexpected(fmt::format("could not write {}: {}", path->string(), core::os::error_text(replaced.error().error)));
  if (!replaced) return std::unexpected(fmt::format("could not write {}", path->string()));
  return nlohmann::ordered_json(nullptr);
}

// A dialog's options as the page sent them. Each is checked for its type here, where a refusal
// can still be answered: a mismatch read later, inside GTK's callbacks, would end the program.
struct DialogOptions {
  std::string title = {};
  // Choose folders instead of files; a save dialog ignores it.
  bool directory = false;
  // Already false for a save dialog, whatever the page asked.
  bool multiple = false;
  // When saving, a folder and a suggested name; when opening, the folder to start in.
  std::string default_path = {};
  std::vector<std::pair<std::string, std::vector<std::string>>> filters = {};  // name, its patterns
};

// An optional flag: absent or null reads as false.
std::expected<bool, std::string> optional_flag(const ArgReader& args, std::string_view key) {
  // The result has two layers: an error when the argument cannot be read, and an empty inner value
  // when it was left out. Both must be ruled out before `**value` is touched.
  auto value = args.find(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return false;
  if ((*value)->is_boolean()) return (*value)->get<bool>();
  return std::unexpected(args.invalid(
      key, fmt::format("invalid type: {}, expected a boolean", desktop_commands::unexpected_value(**value))));
}

// Filters: a list of {name, extensions: [text]}; absent or null: none.
std::expected<decltype(DialogOptions::filters), std::string> read_filters(const ArgReader& args) {
  auto value = args.find("filters");
  if (!value) return std::unexpected(value.error());
  decltype(DialogOptions::filters) filters;
  if (!*value || (*value)->is_null()) return filters;
  // A mismatch at any depth is reported against "filters" as a whole, with the value that was
  // found: a list holding 5 is refused as a number where a map was expected.
  const auto refuse = [&](const json& found, std::string_view expected) {
    return std::unexpected(args.invalid(
        "filters", fmt::format("invalid type: {}, expected {}", desktop_commands::unexpected_value(found), expected)));
  };
  if (!(*value)->is_array()) return refuse(**value, "a sequence");
  for (const auto& entry : **value) {
    if (!entry.is_object()) return refuse(entry, "a map");
    // The entry gets a reader of its own under the same command name, so the keys below are looked
    // up inside the entry and not among the operation's arguments.
    const ArgReader filter(args.command(), entry);
    auto name = filter.optional_text("name");
    if (!name) return refuse(entry.at("name"), "a string");
    auto extensions = filter.find("extensions");
    std::vector<std::string> patterns;
    if (extensions && *extensions && !(*extensions)->is_null()) {
      if (!(*extensions)->is_array()) return refuse(**extensions, "a sequence");
      for (const auto& extension : **extensions) {
        if (!extension.is_string()) return refuse(extension, "a string");
        // Extensions are expected without their dot: "json" becomes the pattern "*.json".
        patterns.push_back("*." + extension.get<std::string>());
      }
    }
    filters.emplace_back(name->value_or(""), std::move(patterns));
  }
  return filters;
}

// Stops at the first argument refused, so the page hears of one problem at a time and no dialog
// has been created by then.
std::expected<DialogOptions, std::string> read_dialog_options(const ArgReader& args, bool save) {
  auto title = args.optional_text("title");
  if (!title) return std::unexpected(title.error());
  auto directory = optional_flag(args, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto multiple = optional_flag(args, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto default_path = args.optional_text("defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  auto filters = read_filters(args);
  if (!filters) return std::unexpected(filters.error());
  // The default title stands in only for an absent one; an empty title from the page is kept.
  return DialogOptions{.title = title->value_or(save ? "Save" : "Open"),
                       .directory = *directory,
                       .multiple = !save && *multiple,
                       .default_path = default_path->value_or(""),
                       .filters = std::move(*filters)};
}

void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
  for (const auto& [name, patterns] : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // A file is shown when it matches at least one of the filter's patterns.
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
}

// What the response handler needs after open_dialog has returned. It is allocated there and freed
// by on_dialog_response.
struct DialogState {
  std::shared_ptr<BridgeReply> reply;
  bool multiple = false;
};

// Takes ownership of the state and gives up the dialog's reference, so it must run just once for
// each dialog. Cancelling answers null. Accepting /a and /b answers the list of both when
// `multiple` is set; a single choice answers the bare path "/a", not a list of one.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
  nlohmann::ordered_json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    // Each name is copied into a JSON string here, so the list can be freed before the answer
    // goes.
    for (GSList* file = files; file; file = file->next) paths.push_back(static_cast<char*>(file->data));
    g_slist_free_full(files, g_free);
    chosen = state->multiple ? paths : paths.empty() ? nlohmann::ordered_json(nullptr) : paths.front();
  }
  state->reply->answer(chosen);
  g_object_unref(dialog);
}

// Asynchronous: the answer goes when the dialog closes, never from a nested main loop.
void open_dialog(BridgeWindow& window, bool save, const DialogOptions& options, std::shared_ptr<BridgeReply> reply) {
  const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                           : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The reference returned here is held until the response handler drops it; releasing it at the
  // end of this function would take the dialog away while it is still open. The two null labels
  // leave GTK's own button texts.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), window.window, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.default_path.empty()) {
    const std::filesystem::path path(options.default_path);
    // Saving to "/tmp/out/a.json" starts in "/tmp/out" with "a.json" filled in, and "a.json" alone
    // sets only the name. "/tmp/out/" has no file name, so it is taken whole as the folder, as
    // every path is when opening.
    if (save && path.has_filename()) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  add_filters(chooser, options);
  auto* state = new DialogState{.reply = std::move(reply), .multiple = options.multiple};
  // Connected before the dialog is shown, so that no response can come without its handler. From
  // here the state belongs to that handler.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// No button event reaches this call, so the position is asked of the pointer, the button is taken
// to be the primary one and the time is the current one. Without a pointer nothing moves, and the
// page is still answered.
void start_dragging(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

Answer emit(BridgeWindow& window, const ArgReader& args) {
  auto event = args.text("event");
  if (!event) return std::unexpected(event.error());
  auto payload = args.find("payload");  // left out: null; cut short: refused, never sent as null
  if (!payload) return std::unexpected(payload.error());
  window.commands.shell->emit_all(*event, *payload ? nlohmann::ordered_json(**payload) : nlohmann::ordered_json(nullptr));
  return nlohmann::ordered_json(nullptr);
}

Answer write_clipboard(const ArgReader& args) {
  auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  // GTK makes its own copy of the text, so the local string may go when this returns.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<gint>(text->size()));
  return nlohmann::ordered_json(nullptr);
}

Answer open_url(BridgeWindow& window, const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  // Whether the link may be opened is not judged here; a refusal from this call goes to the page
  // in its own words.
  auto opened = desktop_commands::window_commands::open_external_url(*window.commands.shell, *url);
  if (!opened) return std::unexpected(opened.error());
  return nlohmann::ordered_json(nullptr);
}

Answer set_theme(const ArgReader& args) {
  auto preference = args.text("preference");
  if (!preference) return std::unexpected(preference.error());
  // The setting belongs to the whole program, so a call from one window changes GTK's widgets in
  // the others too.
  auto followed = follow_page_theme(*preference);
  if (!followed) return std::unexpected(followed.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

// Each path either answers the reply or hands it on to code that will: a dialog answers when it
// closes, and an update operation takes charge of it by returning true. A new operation must do
// the same, or the page's call stays pending.
void run_operation(BridgeWindow& window, std::string_view op, const json& args, std::shared_ptr<BridgeReply> reply) {
  const ArgReader reader(op, args);
  // Checked ahead of every operation, so none has to choose between two values given for one key.
  if (auto repeated = desktop_commands::repeated_key(args))
    return reply->answer(std::unexpected(reader.invalid(*repeated, fmt::format("duplicate field `{}`", *repeated))));
  const auto done = nlohmann::ordered_json(nullptr);
  if (op == "dialog_open" || op == "dialog_save") {
    // The dialog reads its options leniently, so arguments the message cut short go no further.
    if (auto unreadable = reader.unreadable()) return reply->answer(std::unexpected(*unreadable));
    const bool save = op == "dialog_save";
    auto options = read_dialog_options(reader, save);
    // After this point the reply moves into the dialog, so every refusal has to be sent before it.
    if (!options) return reply->answer(std::unexpected(options.error()));
    return open_dialog(window, save, *options, std::move(reply));
  }
  if (op == "emit") return reply->answer(emit(window, reader));
  if (op == "store_load") return reply->answer(store_load(reader));
  if (op == "store_save") return reply->answer(store_save(reader));
  if (op == "clipboard_write_text") return reply->answer(write_clipboard(reader));
  if (op == "open_url") return reply->answer(open_url(window, reader));
  if (op == "set_theme") return reply->answer(set_theme(reader));
  if (op == "window_close") {
    // Answered before closing, while the window still has a page to hear it.
    reply->answer(done);
    return gtk_window_close(window.window);
  }
  if (op == "window_start_dragging") {
    start_dragging(window.window);
    return reply->answer(done);
  }
  if (op == "restart") {
    // Answered first for the same reason: quitting takes the windows down.
    reply->answer(done);
    return window.operations.quit(true);
  }
  // Given a copy of the reply, not moved, because when the name is no update operation either, the
  // line below still needs it to refuse.
  if (run_update_operation(window, op, args, reply)) return;
  reply->answer(std::unexpected(fmt::format("Operation {} not found", op)));
}

}  // namespace app
