// The window state file: what is read and written, and the way back onto a monitor of a
// window saved where no monitor is now.
#include "window_state_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using framework::detail::bring_onto_a_monitor;
using framework::detail::parse_window_states;
using framework::detail::Rect;
using framework::detail::serialise_window_states;
using framework::detail::WindowState;
using framework::detail::WindowStates;

// Wraps `fields` unchecked in an object holding one window, `main`; malformed fields stay
// malformed, which the refusal cases rely on.
std::string entry(const std::string& fields) { return R"({"main": {)" + fields + "}}"; }

// The fields of a complete entry, in order; a case changes or leaves out one of them.
const std::pair<const char*, const char*> kFields[] = {
    {"x", "10"},          {"y", "-20"},        {"width", "900"},       {"height", "700"},
    {"maximized", "true"}, {"visible", "true"}, {"decorated", "false"}, {"fullscreen", "false"},
};

// The complete fields with `field` set to `value`, or left out when `value` is null.
std::string fields_with(std::string_view field = {}, const char* value = nullptr) {
  std::string text;
  for (const auto& [name, fallback] : kFields) {
    // Compares characters, not pointers, because `field` is a string_view. The default empty
    // `field` matches no name, so every fallback is used. A replacement is pasted in as raw JSON,
    // so a string value has to bring its own quotes.
    const char* v = name == field ? value : fallback;
    if (v == nullptr) continue;
    // The comma comes before a field only once something is written, so leaving out `x` gives no
    // leading comma.
    if (!text.empty()) text += ", ";
    text += '"' + std::string(name) + "\": " + v;
  }
  return text;
}
const std::string kCompleteFields = fields_with();

TEST(WindowStateFile, ReadsOnlyAWellFormedFile) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // Each refused case departs from a readable file in its own way. Cut at 40 characters, the text
  // ends in `"width": 90`, inside the number. 40000 is above 32767, a height the round trip below
  // accepts, and 3000000000 is above 2147483647, the largest 32-bit signed integer.
  const Case cases[] = {
      {"every field", entry(kCompleteFields), true},
      {"no window at all", "{}", true},
      {"unknown fields are ignored", entry(kCompleteFields + R"(, "zoom": 2)"), true},
      {"not JSON", "main 10 20", false},
      {"truncated", entry(kCompleteFields).substr(0, 40), false},
      {"an array", "[]", false},
      {"an entry that is not an object", R"({"main": 3})", false},
      {"a missing field", entry(fields_with("fullscreen", nullptr)), false},
      {"a position that is not an integer", entry(fields_with("x", "10.5")), false},
      {"a flag that is a string", entry(fields_with("maximized", R"("true")")), false},
      {"a null flag", entry(fields_with("maximized", "null")), false},
      {"a zero width", entry(fields_with("width", "0")), false},
      {"a height larger than any window", entry(fields_with("height", "40000")), false},
      {"a position beyond the integers", entry(fields_with("x", "3000000000")), false},
      {"a label given twice", R"({"a": {}, "a": {}})", false},
  };
  for (const Case& c : cases) {
    auto read = parse_window_states(c.text);
    EXPECT_EQ(read.ok(), c.valid) << c.name;
  }

  // The table only tells accepted from refused; this second read checks the values. The four frame
  // numbers all differ, so two swapped fields would show.
  auto read = parse_window_states(entry(kCompleteFields));
  ASSERT_TRUE(read.ok());
  const WindowState& s = read->at("main");
  EXPECT_EQ(s.frame.x, 10);
  EXPECT_EQ(s.frame.y, -20);
  EXPECT_EQ(s.frame.width, 900);
  EXPECT_EQ(s.frame.height, 700);
  EXPECT_TRUE(s.maximized);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.decorated);
  EXPECT_FALSE(s.fullscreen);
}

// Covers a negative position, the sizes 1 and 32767, and a label whose quotes must be escaped and
// whose accent must survive as UTF-8.
TEST(WindowStateFile, WhatIsWrittenReadsBackTheSame) {
  WindowStates states;
  states["main"] = {{-1920, 40, 1280, 820}, false, true, true, false};
  states["window-2"] = {{0, 0, 1, 32767}, true, false, false, true};
  states["label \"rare\" é"] = {{7, 8, 900, 600}, false, true, false, true};
  auto reread = parse_window_states(serialise_window_states(states));
  ASSERT_TRUE(reread.ok()) << reread.error();
  // The loop visits only the labels that were written, so an extra entry in what is read back
  // would show only here.
  ASSERT_EQ(reread->size(), states.size());
  for (const auto& [label, e] : states) {
    const WindowState& r = reread->at(label);
    EXPECT_EQ(std::tie(r.frame.x, r.frame.y, r.frame.width, r.frame.height, r.maximized, r.visible, r.decorated,
                       r.fullscreen),
              std::tie(e.frame.x, e.frame.y, e.frame.width, e.frame.height, e.maximized, e.visible, e.decorated,
                       e.fullscreen))
        << label;
  }
}

TEST(WindowStateFile, AWindowOffEveryMonitorComesBackOntoThePrimaryOne) {
  // The monitors stand side by side: the second starts at x = 1920, so its own origin has to be
  // added when a window is centred on it.
  const std::vector<Rect> two_monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    Rect saved;
    std::size_t primary;
    Rect expected;
  };
  // A window sharing even one pixel with a monitor stays put: at x = -799 and 800 wide it reaches
  // column 0, at -800 it does not. Otherwise it is centred on the primary: (1920 - 800) / 2 = 560
  // and (1080 - 600) / 2 = 240, or on the second 1920 + (1280 - 800) / 2 = 2160. A window too
  // large to centre keeps its size and starts at the monitor's corner, since (1920 - 2500) / 2
  // would be negative.
  const Case cases[] = {
      {"on the first monitor", {100, 100, 800, 600}, 0, {100, 100, 800, 600}},
      {"on the second monitor", {2000, 50, 800, 600}, 0, {2000, 50, 800, 600}},
      {"across both", {1800, 10, 800, 600}, 0, {1800, 10, 800, 600}},
      {"one pixel showing", {-799, -599, 800, 600}, 0, {-799, -599, 800, 600}},
      {"just left of every monitor", {-800, 100, 800, 600}, 0, {560, 240, 800, 600}},
      {"below every monitor", {100, 1080, 800, 600}, 0, {560, 240, 800, 600}},
      {"far away, onto the primary second monitor", {50000, 50000, 800, 600}, 1, {2160, 212, 800, 600}},
      {"so far that sums would overflow", {2147483000, 2147483000, 32767, 32767}, 0, {0, 0, 32767, 32767}},
      {"larger than the monitor it comes back to", {-5000, 0, 2500, 1200}, 0, {0, 0, 2500, 1200}},
      {"a primary index out of range means the first", {-5000, 0, 800, 600}, 7, {560, 240, 800, 600}},
  };
  for (const Case& c : cases) {
    Rect r = bring_onto_a_monitor(c.saved, two_monitors, c.primary);
    EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
        << c.name;
  }
  // With an empty list even index 0 is out of range, so falling back to the first monitor is
  // impossible and the saved position is returned.
  Rect r = bring_onto_a_monitor({-5000, -5000, 10, 10}, {}, 0);
  EXPECT_EQ(std::tie(r.x, r.y), std::make_tuple(-5000, -5000)) << "with no monitor known, nothing moves";
}

}  // namespace
