/*
 * Turns a button set into the roles and labels a dialog shows, taking custom labels from `first`,
 * `second` and `third` in that order.
 */
#include "app/message_buttons.hpp"

namespace framework::detail {

std::vector<DialogButton> dialog_buttons(const MessageButtons& b) {
  using Set = MessageButtons::Set;
  using enum ButtonRole;
  switch (b.set) {
    case Set::ok:
      return {{ok, {}}};
    case Set::ok_cancel:
      return {{ok, {}}, {cancel, {}}};
    case Set::yes_no:
      return {{yes, {}}, {no, {}}};
    case Set::yes_no_cancel:
      return {{yes, {}}, {no, {}}, {cancel, {}}};
    case Set::ok_custom:
      return {{ok, b.first}};
    case Set::ok_cancel_custom:
      return {{ok, b.first}, {cancel, b.second}};
    case Set::yes_no_cancel_custom:
      return {{yes, b.first}, {no, b.second}, {cancel, b.third}};
  }
  // Reached when `b.set` equals none of the cases above; the dialog then gets one OK button.
  return {{ok, {}}};
}

}  // namespace framework::detail
