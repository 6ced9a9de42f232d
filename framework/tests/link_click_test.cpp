// When following a link asks for a new window, as every backend decides it.
#include "link_click.hpp"

#include <gtest/gtest.h>

namespace {

using framework::detail::LinkActivation;
using framework::detail::opens_in_new_window;
using framework::detail::PointerButton;

// With the primary button or none, either modifier asks for a new window. The middle button asks
// for one without help, and another button does not, even with control or shift held.
TEST(LinkClick, TheButtonAndTheModifiersDecide) {
  struct Case {
    PointerButton button;
    bool control;
    bool shift;
    bool new_window;
  };
  const Case cases[] = {
      {PointerButton::primary, false, false, false}, {PointerButton::primary, true, false, true},
      {PointerButton::primary, false, true, true},   {PointerButton::primary, true, true, true},
      {PointerButton::none, false, false, false},    {PointerButton::none, true, false, true},
      {PointerButton::none, false, true, true},      {PointerButton::middle, false, false, true},
      {PointerButton::middle, true, true, true},     {PointerButton::other, false, false, false},
      {PointerButton::other, true, false, false},    {PointerButton::other, false, true, false},
  };
  for (const Case& c : cases) {
    // The button is printed as its number and the modifiers as 0 or 1, which together identify the
    // failing row, since the cases carry no names.
    EXPECT_EQ(opens_in_new_window(LinkActivation{c.button, c.control, c.shift}), c.new_window)
        << static_cast<int>(c.button) << " control " << c.control << " shift " << c.shift;
  }
}

}  // namespace
