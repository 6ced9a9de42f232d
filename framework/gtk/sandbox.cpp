// The web processes' sandbox: WebKit starts each one through bubblewrap, with its own
// view of the file system (system folders read only, no home folder), no network of its
// own and the session bus only through a filtering proxy. A page that exploits a flaw of
// the engine then reaches no more of the machine than a browser's page would.
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "gtk/web_context.hpp"

namespace framework::gtk {
namespace {

// Where WebKit looks for bubblewrap: a fixed path, never the PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

}  // namespace

// Some machines cannot make the namespaces WebKit asks bubblewrap for (no user namespaces
// for unprivileged users, a security module that forbids them, a container without the
// rights): WebKit would then fail to start any web process, and no page would ever show.
// So bubblewrap is tried, with those namespaces, once per run. Trying takes a few tens of
// milliseconds, spent while the program registers and GTK starts.
SandboxProbe start_sandbox_probe() {
  const gchar* const argv[] = {kBubblewrap,     "--ro-bind",     "/",           "/",
                               "--unshare-uts", "--unshare-ipc", "--unshare-pid", "--unshare-net",
                               "--unshare-cgroup-try", "--die-with-parent", "--", "true", nullptr};
  SandboxProbe probe;
  GError* raw_error = nullptr;
  probe.process = GObjectPtr<GSubprocess>::adopt(
      g_subprocess_newv(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                            G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        &raw_error));
  GErrorPtr error(raw_error);
  if (!probe.process) probe.failure = error ? error->message : "bubblewrap could not be started";
  return probe;
}

std::optional<std::string> sandbox_failure(SandboxProbe probe) {
  if (!probe.process) return std::string(kBubblewrap) + ": " + probe.failure;
  gchar* raw_err = nullptr;
  GError* raw_error = nullptr;
  g_subprocess_communicate_utf8(probe.process.get(), nullptr, nullptr, nullptr, &raw_err, &raw_error);
  GErrorPtr error(raw_error);
  GCharPtr said(raw_err);
  GSubprocess* trial = probe.process.get();
  if (error) return std::string(kBubblewrap) + ": " + error->message;
  if (g_subprocess_get_if_exited(trial) && g_subprocess_get_exit_status(trial) == 0) return std::nullopt;
  std::string why = said && *said.get() ? said.get() : "bubblewrap failed";
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  return std::string(kBubblewrap) + ": " + why;
}

void enable_sandbox(WebKitWebContext* context, SandboxProbe probe) {
  std::optional<std::string> why = sandbox_failure(std::move(probe));
  if (!why) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return;
  }
  // Said once, where an administrator looks: the program still works, less shut in.
  std::cerr << "the web pages run without their sandbox, which this machine cannot make (" << *why << ")"
            << std::endl;
}

}  // namespace framework::gtk
