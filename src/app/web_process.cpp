/*
 * Settles the web engine's environment before it starts. drop_inspector_variables removes the
 * inspector settings outside automation runs, and apply_sandbox makes a trial bubblewrap launch
 * and enables the sandbox only if that succeeds, otherwise printing the reason.
 */
#include "app/web_process.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app {
namespace {

// The namespaces the engine's own bubblewrap launch needs; a container without them fails here.
bool bubblewrap_runs(std::string* why) {
  gchar* path = g_find_program_in_path("bwrap");
  if (!path) {
    *why = "bubblewrap (bwrap) is not installed";
    return false;
  }
  // Runs `true` in fresh namespaces over a read-only view of the root, so the exit status shows
  // whether the namespaces could be set up.
  const gchar* argv[] = {path, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-all",
                         "--die-with-parent", "true", nullptr};
  gint status = 0;
  gchar* error_out = nullptr;
  GError* error = nullptr;
  const bool started = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                    nullptr, nullptr, &error_out, &status, &error);
  g_free(path);
  // `started` is tested first because a failed spawn leaves status at 0, which would read as
  // success.
  bool ok = started && g_spawn_check_wait_status(status, nullptr);
  if (!started) *why = error->message;
  else if (!ok) *why = error_out && *error_out ? g_strstrip(error_out) : "bubblewrap exited with an error";
  if (error) g_error_free(error);
  // Freed only now, since g_strstrip trims in place and *why was copied from this buffer.
  g_free(error_out);
  return ok;
}

}  // namespace

void drop_inspector_variables(bool automation) {
  if (automation) return;
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

void apply_sandbox(WebKitWebContext* context) {
  std::string why;
  if (bubblewrap_runs(&why)) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return;
  }
  std::fprintf(stderr,
               "vellumo-desktop: the web-process sandbox is off because bubblewrap cannot run here (%s); "
               "pages and surface frames run unconfined\n",
               why.c_str());
}

}  // namespace app
