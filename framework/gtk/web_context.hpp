// The one web context every window shares, and what it needs from the machine before it
// starts any process: the sandbox of its web processes, the desktop's proxies, the
// network's state.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gtk/gobject.hpp"

namespace framework::gtk {

class GtkBackend;

// Whether bubblewrap can make the web processes' sandbox here, being found out: the trial
// run, or why it could not even start.
struct SandboxProbe {
  GObjectPtr<GSubprocess> process;
  std::string failure;
};

// The persistent data store, the local asset scheme and the bridge scheme, sandboxed as
// `sandbox` found possible, spell checking ready for the first input. Main thread.
GObjectPtr<WebKitWebContext> make_web_context(GtkBackend& backend, SandboxProbe sandbox);

// The bridge's page script with this backend's transport, a fetch to the ipc scheme that
// make_web_context registers.
const std::string& bridge_page_script();

// Starts the trial; returns at once. Any thread (sandbox.cpp).
SandboxProbe start_sandbox_probe();
// Waits for the trial; says why the sandbox cannot be made, or nothing when it can. Any thread.
std::optional<std::string> sandbox_failure(SandboxProbe probe);
// Waits for the trial, then starts `context`'s web processes in WebKit's bubblewrap sandbox
// when it succeeded; otherwise leaves them unsandboxed and says so once on standard error.
// Before the context starts any process. Main thread.
void enable_sandbox(WebKitWebContext* context, SandboxProbe probe);

// Makes GIO's default proxy resolver, which the web views follow, answer for every HTTP
// client of the framework too (proxies.cpp). Once per run, before any request. Main thread.
void use_desktop_proxies();

// Tells the application each time the system's network comes back (network.cpp). Once per
// run. Main thread.
void follow_network(GtkBackend& backend);

}  // namespace framework::gtk
