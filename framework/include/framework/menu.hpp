// The application's menu bar: submenus of the application's own items (with an id that
// every activation reports) and of platform items that the backend carries out itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

// Items whose action the platform provides, with its standard shortcut where it has one.
enum class PlatformItem {
  about, hide, hide_others, show_all, quit,
  close_window,
  undo, redo, cut, copy, paste, select_all,
  find,  // the focused window's find bar (Ctrl+F); inactive while the page is a local one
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

// A key combination read from the menu notation: modifiers and one key joined by "+",
// e.g. "CmdOrCtrl+Shift+H" or "F11". "CmdOrCtrl" (or "CommandOrControl") is the
// platform's primary modifier: Command on macOS, Control elsewhere.
struct Accelerator {
  bool primary = false;
  bool control = false;  // "Ctrl", "Control"
  bool alt = false;      // "Alt", "Option"
  bool shift = false;
  bool super = false;    // "Super", "Cmd", "Command", "Meta"
  // Canonical key name: "A"…"Z", "0"…"9", one of -=[];',./\` , "Plus", "F1"…"F24",
  // "Space", "Tab", "Backspace", "Delete", "Insert", "Enter", "Escape", "Up", "Down",
  // "Left", "Right", "Home", "End", "PageUp", "PageDown".
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

// Parses `text`; nothing when it is not a valid combination (no key, two keys, an unknown
// name or a modifier given twice). Modifier and key names ignore case. Pure.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// Checks what a backend needs to show the menu: every submenu and application item has
// a label, every application item an id. Pure.
Result<void> check_menu(const MenuBar& menu);

}  // namespace framework
