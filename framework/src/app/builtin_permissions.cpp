/*
 * Turns the table of built-in commands into permissions and default sets in the access rules. Core
 * modules come first, each with a set of its allow permissions, and core:default then gathers
 * those sets; the service groups follow, with allow permissions only. The first failure ends the
 * registration, and nothing added before it is withdrawn here.
 */
#include "framework/context.hpp"

#include <algorithm>

#include "app/builtin_commands.hpp"

namespace framework {

// The permissions of the framework's own commands, from the one table of them.
Result<void> register_builtin_permissions(access::Rules& rules) {
  using detail::BuiltinCommand;
  // Built from the group and action, not the command's name: core.window.is_focused gives
  // "core:window:allow-is-focused", and opener.open_url gives "opener:allow-open-url".
  const auto permission = [](const BuiltinCommand& c, std::string_view direction) {
    return (c.core ? "core:" : "") + std::string(c.group) + ":" + std::string(direction) + "-" + std::string(c.action);
  };

  std::vector<std::string> core_default;
  for (std::string_view module : detail::core_modules()) {
    std::vector<std::string> members;
    for (const BuiltinCommand& c : detail::builtin_commands()) {
      // A core command whose group is not among core_modules() would get no permission at all,
      // since the services' loop skips core commands too.
      if (!c.core || c.group != module) continue;
      access::Permission allow{permission(c, "allow"), {std::string(c.name)}, {}};
      access::Permission deny{permission(c, "deny"), {}, {std::string(c.name)}};
      // Copied before the permission is moved into the rules. Only the allow side joins the
      // default set.
      members.push_back(allow.identifier);
      if (auto r = rules.add_permission(std::move(allow)); !r) return r;
      if (auto r = rules.add_permission(std::move(deny)); !r) return r;
    }
    const std::string set = "core:" + std::string(module) + ":default";
    if (auto r = rules.add_set({set, members}); !r) return r;
    core_default.push_back(set);
  }
  if (auto r = rules.add_set({"core:default", core_default}); !r) return r;

  // A service's default set names its permissions; no built-in capability grants them.
  std::vector<std::string_view> services;
  for (const BuiltinCommand& c : detail::builtin_commands()) {
    // Keeps each group once, in table order, so that no default set is added twice.
    if (!c.core && std::find(services.begin(), services.end(), c.group) == services.end()) services.push_back(c.group);
  }
  for (std::string_view service : services) {
    std::vector<std::string> members;
    for (const BuiltinCommand& c : detail::builtin_commands()) {
      if (c.core || c.group != service) continue;
      access::Permission allow{permission(c, "allow"), {std::string(c.name)}, {}};
      members.push_back(allow.identifier);
      if (auto r = rules.add_permission(std::move(allow)); !r) return r;
    }
    if (auto r = rules.add_set({std::string(service) + ":default", members}); !r) return r;
  }
  return success();
}

}  // namespace framework
