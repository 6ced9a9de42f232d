/*
 * Turns accelerator text into modifiers plus one key, and checks a menu's labels and ids. The text
 * is split at each plus sign: the last part must name a key and those before it must be modifiers.
 * Names match in any ASCII case and come out in one canonical spelling, so "ctrl+esc" gives
 * control and "Escape".
 */
#include "framework/menu.hpp"

#include <array>
#include <vector>

#include "url/ascii.hpp"

namespace framework {
namespace {

// Named keys, in their canonical spelling, with the other spellings accepted for them.
struct NamedKey {
  std::string_view canonical;
  std::string_view alias;
};
constexpr std::array<NamedKey, 16> kNamedKeys = {{
    {"Plus", ""},
    {"Space", ""},
    {"Tab", ""},
    {"Backspace", ""},
    {"Delete", "Del"},
    {"Insert", ""},
    {"Enter", "Return"},
    {"Escape", "Esc"},
    {"Up", ""},
    {"Down", ""},
    {"Left", ""},
    {"Right", ""},
    {"Home", ""},
    {"End", ""},
    {"PageUp", ""},
    {"PageDown", ""},
}};

// The plus sign is missing because it separates the parts; that key is written "Plus".
constexpr std::string_view kPunctuation = "-=[];',./\\`";

bool same(std::string_view a, std::string_view b) {
  // Keys without an alias hold an empty one. If empty matched empty, "Ctrl+" would parse as Ctrl
  // with the first such key, "Plus".
  return !b.empty() && url_detail::equals_ignoring_ascii_case(a, b);
}

// "F1" to "F24".
std::optional<std::string> function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || (name[0] != 'F' && name[0] != 'f')) return std::nullopt;
  int number = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // At most two digits get here, so the number cannot overflow. "f12" gives "F12"; "F0", "F01" and
  // "F25" are refused.
  if (name[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return "F" + std::to_string(number);
}

std::optional<std::string> key_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    // Clearing bit 0x20 makes an ASCII letter upper case: 'a' (0x61) becomes 'A' (0x41).
    if (url_detail::is_ascii_alpha(c)) return std::string(1, static_cast<char>(c & ~0x20));
    if (url_detail::is_ascii_digit(c) || kPunctuation.find(c) != std::string_view::npos) {
      return std::string(1, c);
    }
    return std::nullopt;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (same(name, k.canonical) || same(name, k.alias)) return std::string(k.canonical);
  }
  return function_key(name);
}

// Sets the modifier that `name` stands for; false when it names none or one already set.
bool set_modifier(Accelerator& a, std::string_view name) {
  bool* flag = nullptr;
  if (same(name, "CmdOrCtrl") || same(name, "CommandOrControl")) {
    flag = &a.primary;
  } else if (same(name, "Ctrl") || same(name, "Control")) {
    flag = &a.control;
  } else if (same(name, "Alt") || same(name, "Option")) {
    flag = &a.alt;
  } else if (same(name, "Shift")) {
    flag = &a.shift;
  } else if (same(name, "Super") || same(name, "Cmd") || same(name, "Command") || same(name, "Meta")) {
    flag = &a.super;
  }
  // Aliases share a flag, so "Ctrl+Control+A" is refused as a repeat.
  if (flag == nullptr || *flag) return false;
  *flag = true;
  return true;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // Even empty text adds one (empty) part, so the use of parts.back() below is valid.
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!set_modifier(accelerator, parts[i])) return std::nullopt;
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  accelerator.key = std::move(*key);
  return accelerator;
}

// Stops at the first fault. Separators need neither label nor id, and only custom items need an
// id; a menu bar with no submenus passes.
Result<void> check_menu(const MenuBar& menu) {
  for (const Submenu& submenu : menu.submenus) {
    if (submenu.label.empty()) return fail("a submenu has no label");
    for (const MenuItem& item : submenu.items) {
      if (item.kind == MenuItem::Kind::separator) continue;
      if (item.label.empty()) return fail("an item of the menu \"" + submenu.label + "\" has no label");
      if (item.kind == MenuItem::Kind::custom && item.id.empty()) {
        return fail("the item \"" + item.label + "\" has no id");
      }
    }
  }
  return success();
}

}  // namespace framework
