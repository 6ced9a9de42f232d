/*
 * Fills the access rules with permissions for the built-in commands, from two tables. Each command
 * becomes a permission, and each module or service gets a "default" set naming its allow
 * permissions. The core modules' sets are then gathered into "core:default", while the services'
 * sets stay separate. Registration stops at the first failure and returns it, leaving what was
 * added before in `rules`.
 */
#include "framework/context.hpp"

#include <array>

namespace framework {
namespace {

struct Module {
  std::string_view name;
  // The housekeeping and query commands that the module's default set allows.
  std::vector<std::string> defaults;
};

// Commands of the core modules. Modules without commands of ours keep an empty default
// set, so capabilities written for the full set of modules still resolve.
std::array<Module, 9> core_modules() {
  return {{
      {"path", {}},
      {"event", {}},
      {"window", {"core.window.label", "core.window.is_focused"}},
      {"webview", {"core.webview.label"}},
      {"app", {"core.app.name", "core.app.version", "core.app.identifier"}},
      {"image", {}},
      {"resources", {}},
      {"menu", {}},
      {"tray", {}},
  }};
}

struct ServiceCommand {
  std::string_view permission;  // "allow-…" within the service
  std::string_view command;
};

struct Service {
  std::string_view name;
  std::vector<ServiceCommand> commands;
};

std::array<Service, 5> services() {
  return {{
      {"dialog", {{"allow-message", "dialog.message"}}},
      {"notification", {{"allow-notify", "notification.notify"}}},
      {"opener", {{"allow-open-url", "opener.open_url"}}},
      {"updater", {{"allow-check", "updater.check"}}},
      {"window-state", {{"allow-save-window-state", "window_state.save"}}},
  }};
}

}  // namespace

Result<void> register_builtin_permissions(access::Rules& rules) {
  std::vector<std::string> core_default;
  for (const Module& module : core_modules()) {
    const std::string prefix = "core:" + std::string(module.name) + ":";
    std::vector<std::string> members;
    for (const std::string& command : module.defaults) {
      // "core.window.is_focused" -> "core:window:allow-is-focused"
      std::string action = command.substr(command.rfind('.') + 1);
      for (char& c : action) c = c == '_' ? '-' : c;
      access::Permission allow{prefix + "allow-" + action, {command}, {}};
      // The command sits in the third field here and in the second for `allow`. The deny
      // permission is registered but left out of `members`, so the default set doesn't include it.
      access::Permission deny{prefix + "deny-" + action, {}, {command}};
      // The identifier is copied before `allow` is moved from on the next line.
      members.push_back(allow.identifier);
      if (auto r = rules.add_permission(std::move(allow)); !r) return r;
      if (auto r = rules.add_permission(std::move(deny)); !r) return r;
    }
    if (auto r = rules.add_set({prefix + "default", members}); !r) return r;
    core_default.push_back(prefix + "default");
  }
  // A set of sets: its members are names such as "core:window:default", registered in the loop
  // above.
  if (auto r = rules.add_set({"core:default", core_default}); !r) return r;

  for (const Service& service : services()) {
    const std::string prefix = std::string(service.name) + ":";
    std::vector<std::string> members;
    for (const ServiceCommand& c : service.commands) {
      // For the dialog service this gives "dialog:allow-message", which covers "dialog.message".
      // No deny counterpart is made for services.
      access::Permission allow{prefix + std::string(c.permission), {std::string(c.command)}, {}};
      members.push_back(allow.identifier);
      if (auto r = rules.add_permission(std::move(allow)); !r) return r;
    }
    if (auto r = rules.add_set({prefix + "default", members}); !r) return r;
  }
  return success();
}

}  // namespace framework
