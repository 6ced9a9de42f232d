// The web processes' sandbox: WebKit starts each one through bubblewrap, with its own
// view of the file system (system folders read only, no home folder), no network of its
// own and the session bus only through a filtering proxy. A page that exploits a flaw of
// the engine then reaches no more of the machine than a browser's page would.
#include <iostream>
#include <string>

#include "gtk/backend.hpp"

namespace framework::gtk {
namespace {

// Where WebKit looks for bubblewrap: a fixed path, never the PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Whether bubblewrap can make, here and now, the namespaces WebKit asks it for. Some
// machines cannot (no user namespaces for unprivileged users, a security module that
// forbids them, a container without the rights): WebKit would then fail to start any
// web process, and no page would ever show. Found by trying, which costs a few
// milliseconds once per run. Fills `why` with bubblewrap's own words on failure.
bool sandbox_works(std::string& why) {
  const gchar* const argv[] = {kBubblewrap,     "--ro-bind",     "/",          "/",           "--unshare-uts",
                               "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-cgroup-try",
                               "--die-with-parent", "--",        "true",       nullptr};
  gchar* raw_err = nullptr;
  gint status = 0;
  GError* raw_error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES),
                                    nullptr, nullptr, nullptr, &raw_err, &status, &raw_error);
  GErrorPtr error(raw_error);
  GCharPtr err_text(raw_err);
  if (!ran) {
    why = error ? error->message : "bubblewrap could not be started";
    return false;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    why = err_text && *err_text.get() ? err_text.get() : "bubblewrap failed";
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return false;
  }
  return true;
}

}  // namespace

void enable_sandbox(WebKitWebContext* context) {
  std::string why;
  if (sandbox_works(why)) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return;
  }
  // Said once, where an administrator looks: the program still works, less shut in.
  std::cerr << "the web pages run without their sandbox, which this machine cannot make ("
            << kBubblewrap << ": " << why << ")" << std::endl;
}

}  // namespace framework::gtk
