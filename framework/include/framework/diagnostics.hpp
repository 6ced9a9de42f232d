// What a support report needs from the platform: the session's display, the libraries'
// versions, whether the web content's sandbox can run, the proxies for an address (never
// their credentials) and the platform's paths. Usable before any application runs and
// without a display, so that a command-line report needs neither.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace framework::diagnostics {

enum class Display { none, x11, wayland };

struct Platform {
  // The display server of the session, as its environment says; none without one.
  Display display = Display::none;
  std::string web_engine;     // name and version of the web engine, e.g. "WebKitGTK 2.50.1"
  std::string toolkit;        // e.g. "GTK 3.24.38"
  std::string http_library;   // e.g. "libcurl 7.88.1"
  // Why the web processes could not be sandboxed here; none when they can.
  std::optional<std::string> sandbox_failure;
  // The platform's paths for the application `Context::identifier`, as App gives them.
  Result<std::filesystem::path> config_dir = fail("unknown");
  std::filesystem::path system_config_dir;
  Result<std::filesystem::path> executable = fail("unknown");
  std::filesystem::path bundle_helper;  // relative to the bundle, for `helper_name`
};

// Gathers the facts of the backend linked in. Runs the sandbox trial (a few tens of
// milliseconds) and reads the environment; opens no display. Any thread.
Platform platform(const Context& context, std::string_view helper_name);

// Makes the platform's proxy resolver, the one a running application's HTTP clients and web
// views follow, answer for the HTTP clients made from now on, when nothing has installed it
// yet. For a program that does not run its application. Any thread.
void follow_platform_proxies();

// The proxies the platform names for `url`, the one to try first first, each as a URL with
// its user info (name and password) replaced by "…": "direct://" for none. Fails with the
// platform's reason when it cannot say. May block briefly (a desktop service). Any thread.
Result<std::vector<std::string>> proxies_for(const std::string& url);

// `proxy` (a URL) with any user info replaced by "…"; a text that is no URL, when it holds
// a "@", is replaced whole by "…" for fear it hides credentials. Pure.
std::string without_credentials(std::string_view proxy);

}  // namespace framework::diagnostics
