// Internal: the framework's own commands, in one table that the router, the built-in
// permission manifests and the page-side script all read.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app_shared.hpp"

namespace framework::detail {

struct BuiltinCommand {
  std::string_view name;  // as pages invoke it, e.g. "core.window.label"
  // Its permissions: "core:<group>:allow-<action>" and "…:deny-<action>" for a core
  // module's command, which its module's default set allows; "<group>:allow-<action>" for a
  // service's, which its service's default set names and no built-in capability grants.
  bool core = false;
  std::string_view group;   // "window", "dialog", "opener"…
  std::string_view action;  // "label", "message", "open-url"…
  // In the page-side script: <object>.<method>(parameters…), each parameter (the names
  // are separated by spaces) becoming the argument of that name; with `options`, one more
  // parameter whose fields are added.
  std::string_view object;
  std::string_view method;
  std::string_view parameters;
  bool options = false;
  // What it does.
  CommandEntry entry;
};

std::span<const BuiltinCommand> builtin_commands();

// The core modules, each with a default set, in the order of "core:default".
std::span<const std::string_view> core_modules();

// The command `name` of the table, or null.
const CommandEntry* builtin_command(std::string_view name);

// The page-side script of the bridge (window.__BRIDGE__), which a backend injects into every
// frame of every page before the page's own scripts. It only shapes the promises; `transport`
// is the backend's part: a JavaScript expression, evaluated once as the script starts (so
// before any page script can replace the globals it uses), whose value is a function
// (command, body) that sends one call, `body` being the arguments' JSON, and returns a
// promise of {ok, text}: whether the call succeeded, and the answer's text (the value's
// JSON, or the failure's text). Pure.
std::string bridge_script(std::string_view transport);

}  // namespace framework::detail
