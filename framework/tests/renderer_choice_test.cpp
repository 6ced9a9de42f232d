/*
 * Checks when shared-memory frames are preferred. A choice made by the user gives false whatever
 * the rest says; otherwise forced software drawing or a missing render node gives true.
 */
#include "renderer_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using framework::detail::GraphicsFacts;
using framework::detail::prefer_shared_memory_frames;

TEST(RendererChoice, SharedMemoryOnlyWhereNoGpuCanDrawAndTheUserHasNotChosen) {
  const struct {
    const char* name;
    // In order: whether the user has chosen already, the value of the software switch if set, and
    // whether a render node is usable. TRUE and Yes count like 1, while 0 and unknown words do
    // not.
    GraphicsFacts facts;
    bool expected;
  } cases[] = {
      {"no render node: software only", {false, std::nullopt, false}, true},
      {"a usable render node keeps the default", {false, std::nullopt, true}, false},
      {"software forced beside a GPU", {false, std::string("1"), true}, true},
      {"software forced, Mesa's other spellings", {false, std::string("TRUE"), true}, true},
      {"software forced with yes", {false, std::string("Yes"), true}, true},
      {"software explicitly not forced", {false, std::string("0"), true}, false},
      {"an unknown value forces nothing", {false, std::string("maybe"), true}, false},
      {"the user's own choice is left alone", {true, std::nullopt, false}, false},
      {"even when software is forced", {true, std::string("1"), false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefer_shared_memory_frames(c.facts), c.expected) << c.name;
  }
}

}  // namespace
