// The page zoom's steps, as every backend applies them.
#include "zoom_steps.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using framework::detail::zoom_after;
using framework::detail::zoom_change_for;
using framework::detail::ZoomChange;
using framework::detail::ZoomWheel;

TEST(ZoomSteps, StepsOfAFifthBetweenAFifthAndTen) {
  struct Case {
    double from;
    ZoomChange change;
    double to;
  };
  const Case cases[] = {
      {1.0, ZoomChange::in, 1.2},      {1.0, ZoomChange::out, 0.8},   {0.4, ZoomChange::out, 0.2},
      {0.2, ZoomChange::out, 0.2},     {9.8, ZoomChange::in, 10.0},   {10.0, ZoomChange::in, 10.0},
      {3.4, ZoomChange::reset, 1.0},   {0.2, ZoomChange::reset, 1.0},
      // A level set elsewhere (the engine's own rounding) goes back onto the steps.
      {1.19, ZoomChange::in, 1.4},     {0.01, ZoomChange::out, 0.2},  {42.0, ZoomChange::out, 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(zoom_after(c.from, c.change), c.to) << c.from;
  }
}

TEST(ZoomSteps, ManyStepsLandExactlyOnTheBounds) {
  double level = 1.0;
  for (int i = 0; i < 100; ++i) level = zoom_after(level, ZoomChange::in);
  EXPECT_EQ(level, 10.0);
  for (int i = 0; i < 45; ++i) level = zoom_after(level, ZoomChange::out);
  EXPECT_EQ(level, 1.0);
  for (int i = 0; i < 100; ++i) level = zoom_after(level, ZoomChange::out);
  EXPECT_EQ(level, 0.2);
}

TEST(ZoomSteps, TheKeysThatZoom) {
  const std::pair<char32_t, std::optional<ZoomChange>> cases[] = {
      {U'-', ZoomChange::out}, {U'=', ZoomChange::in}, {U'+', ZoomChange::in}, {U'0', ZoomChange::reset},
      {U'1', std::nullopt},    {U'_', std::nullopt},   {U'a', std::nullopt},   {U'à', std::nullopt},
  };
  for (const auto& [character, change] : cases) {
    EXPECT_EQ(zoom_change_for(character), change) << static_cast<unsigned>(character);
  }
}

TEST(ZoomSteps, TouchpadDeltasAddUpToWholeSteps) {
  ZoomWheel wheel;
  EXPECT_EQ(wheel.steps(-1.0), 1);   // a notch up: in
  EXPECT_EQ(wheel.steps(1.0), -1);   // a notch down: out
  EXPECT_EQ(wheel.steps(-0.4), 0);
  EXPECT_EQ(wheel.steps(-0.4), 0);
  EXPECT_EQ(wheel.steps(-0.4), 1);   // 1.2 up: one step, 0.2 left over
  EXPECT_EQ(wheel.steps(-2.9), 3);   // 3.1 up
  EXPECT_EQ(wheel.steps(1.5), -1);   // back down past one step
  wheel.reset();                     // a new page
  EXPECT_EQ(wheel.steps(0.9), 0);
  EXPECT_EQ(wheel.steps(0.1), -1);
}

}  // namespace
