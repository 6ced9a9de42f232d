// Internal: the buttons of a message dialog's button set, the same for every backend, and
// which of them answer true.
#pragma once

#include <string>
#include <vector>

#include "framework/dialog.hpp"

namespace framework::detail {

// The standard button a dialog button stands for.
enum class ButtonRole { ok, yes, no, cancel };

struct DialogButton {
  ButtonRole role;
  std::string label;  // the custom label; empty for the platform's standard label of `role`
};

// The set's buttons, the confirming one first, in the order of the factory's arguments.
std::vector<DialogButton> dialog_buttons(const MessageButtons& buttons);

// Choosing OK, Yes or the confirming custom label answers true; anything else false.
constexpr bool confirms(ButtonRole role) { return role == ButtonRole::ok || role == ButtonRole::yes; }

}  // namespace framework::detail
