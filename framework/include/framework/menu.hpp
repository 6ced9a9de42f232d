// The application's menu bar: submenus of the application's own items (with an id that
// every activation reports) and of platform items that the backend carries out itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framework {

enum class PlatformItem {
  about, hide, hide_others, show_all, quit,
  close_window,
  undo, redo, cut, copy, paste, select_all,
  fullscreen, minimize, maximize,
};

struct MenuItem {
  enum class Kind { custom, platform, separator };

  static MenuItem custom(std::string id, std::string label, std::optional<std::string> accelerator = {}) {
    return {Kind::custom, std::move(id), std::move(label), std::move(accelerator), {}};
  }
  static MenuItem platform(PlatformItem item, std::string label) {
    return {Kind::platform, {}, std::move(label), {}, item};
  }
  static MenuItem separator() { return {Kind::separator, {}, {}, {}, {}}; }

  Kind kind;
  std::string id;
  std::string label;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+H"; unparsable = no shortcut
  PlatformItem platform_item{};
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

}  // namespace framework
