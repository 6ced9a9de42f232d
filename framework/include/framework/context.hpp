// What an application hands the framework at assembly: its identity, its local content,
// its access rules and the settings of its services. Fixed once built.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/access.hpp"
#include "framework/assets.hpp"
#include "framework/json.hpp"

namespace framework {

struct PackageInfo {
  std::string product_name;  // shown to users, e.g. as the default dialog title
  std::string package_name;
  std::string version;
  std::string author;
  std::string description;
};

struct Context {
  PackageInfo package;
  std::string identifier;  // reverse-domain; names the per-user configuration directory
  AssetTable assets;
  std::string content_security_policy;  // sent with every local HTML page
  bool expose_bridge_globally = true;   // the page-side object on every page
  std::shared_ptr<access::Rules> access = std::make_shared<access::Rules>();
  json::Value updater = json::Value::object();  // the updater's settings section
  std::string window_icon_png;                  // default icon of every window
  // Dictionaries of the web views' spell checker, in order of preference; the language of
  // the user's locale is checked after them. Empty: no spell checking.
  std::vector<std::string> spell_checking_languages;
};

// The scheme and host of the local asset origin ("app://localhost"), the only address
// the compiled-in files are served from.
inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

// Registers the permissions of the framework's own commands: the core modules with
// their default sets ("core:default" and "core:<module>:default") and the services
// ("dialog", "notification", "opener", "updater", "window-state"). Fails only when an
// identifier is already taken.
Result<void> register_builtin_permissions(access::Rules& rules);

}  // namespace framework
