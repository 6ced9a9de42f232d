// What the window state service records of a window, and when, as every backend reports it.
#include <gtest/gtest.h>

#include <tuple>

#include "window_state_file.hpp"

namespace {

using framework::detail::ObservedWindow;
using framework::detail::Rect;
using framework::detail::window_state_after;
using framework::detail::WindowEvent;
using framework::detail::WindowState;
using framework::detail::WindowStateFile;

// Turns a frame into a tuple of copies, which the assertions can compare in one go.
auto frame_of(const Rect& r) { return std::make_tuple(r.x, r.y, r.width, r.height); }

// Sets only the frame; the rest keeps the defaults of `ObservedWindow`. The flags test below
// relies on these meaning not maximised, not full-screen and position known.
ObservedWindow seen(Rect frame) {
  ObservedWindow now;
  now.frame = frame;
  return now;
}

TEST(WindowStateRules, WhatIsRecordedOfTheFrame) {
  // The two frames differ in all four numbers, so a result shows which one each number came from.
  const WindowState earlier{{10, 20, 800, 600}, false, true, true, false};
  const Rect now_frame{300, 200, 1280, 1024};
  struct Case {
    const char* what;
    bool has_earlier;
    bool maximized, fullscreen, minimized, position_known;
    Rect expected;
  };
  // When the position is unknown the two sources mix: 10, 20 from the earlier record with 1280 by
  // 1024 from now. Without an earlier record the position falls back to 0, 0.
  const Case cases[] = {
      {"a normal window takes what it has", true, false, false, false, true, now_frame},
      {"a maximised one keeps the frame to come back to", true, true, false, false, true, earlier.frame},
      {"so does a full-screen one", true, false, true, false, true, earlier.frame},
      {"and a minimised one", true, false, false, true, true, earlier.frame},
      {"one never seen normal takes what it has", false, true, false, false, true, now_frame},
      {"a position the display does not tell is kept", true, false, false, false, false, {10, 20, 1280, 1024}},
      {"none known yet: only the size", false, false, false, false, false, {0, 0, 1280, 1024}},
  };
  for (const Case& c : cases) {
    ObservedWindow now = seen(now_frame);
    now.maximized = c.maximized;
    now.fullscreen = c.fullscreen;
    now.minimized = c.minimized;
    now.position_known = c.position_known;
    // A null pointer stands for a window with no earlier record.
    const WindowState state = window_state_after(c.has_earlier ? &earlier : nullptr, now);
    EXPECT_EQ(frame_of(state.frame), frame_of(c.expected)) << c.what;
    // The flags follow the present state even where the frame is the earlier one, so a maximised
    // window is recorded as maximised together with its normal frame.
    EXPECT_EQ(state.maximized, c.maximized) << c.what;
    EXPECT_EQ(state.fullscreen, c.fullscreen) << c.what;
  }
}

TEST(WindowStateRules, TheFlagsAreTakenAsSeen) {
  // Every flag starts true and is seen false, so any flag carried over from the earlier record
  // would fail.
  const WindowState earlier{{10, 20, 800, 600}, true, true, true, true};
  ObservedWindow now = seen({0, 0, 640, 480});
  now.visible = false;
  now.decorated = false;
  const WindowState state = window_state_after(&earlier, now);
  EXPECT_FALSE(state.maximized);
  EXPECT_FALSE(state.fullscreen);
  EXPECT_FALSE(state.visible);
  EXPECT_FALSE(state.decorated);
  // The earlier record was maximised, but the window is normal now, so its present frame replaces
  // the old one.
  EXPECT_EQ(frame_of(state.frame), frame_of(Rect{0, 0, 640, 480}));
}

TEST(WindowStateRules, AChangeOffScreenSaysNothingButClosingAndEndingAlwaysRecord) {
  struct Case {
    WindowEvent event;
    bool on_screen;
    bool recorded;
  };
  const Case cases[] = {
      {WindowEvent::changed, true, true},  {WindowEvent::changed, false, false},
      {WindowEvent::closing, true, true},  {WindowEvent::closing, false, true},
      {WindowEvent::ending, true, true},   {WindowEvent::ending, false, true},
  };
  for (const Case& c : cases) {
    // A new file for each case, so that a record left by one event cannot pass for the result of
    // the next.
    WindowStateFile file("/nonexistent/window-state.json");  // never written here
    ObservedWindow now = seen({5, 6, 700, 500});
    now.on_screen = c.on_screen;
    file.observe("principale", c.event, now);
    const WindowState* recorded = file.find("principale");
    ASSERT_EQ(recorded != nullptr, c.recorded) << static_cast<int>(c.event) << " " << c.on_screen;
    // Null is the expected result for a change off screen, so the assertion above lets it through
    // and the frame can be compared only when a record exists.
    if (recorded) {
      EXPECT_EQ(frame_of(recorded->frame), frame_of(now.frame));
    }
  }
}

}  // namespace
