// The one UTF-8 decoder: what it accepts at either end of a text, and how it repairs.
#include "framework/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using framework::utf8::decode_first;
using framework::utf8::decode_last;

TEST(Utf8, DecodesTheFirstAndLastSequenceOnlyWhenWellFormed) {
  struct Cas {
    const char* what;
    std::string text;
    std::optional<char32_t> first;  // nothing: ill-formed or empty
    std::optional<char32_t> last;
  };
  const Cas cases[] = {
      {"empty", "", std::nullopt, std::nullopt},
      {"ASCII", "ab", U'a', U'b'},
      {"two bytes", "\xC3\xA9t\xC3\xA9", U'é', U'é'},
      {"three bytes (no-break space)", "\xE2\x80\xAF", 0x202F, 0x202F},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 0x1F600},
      {"overlong", "\xC0\xAF", std::nullopt, std::nullopt},
      {"overlong, three bytes", "\xE0\x80\xAF", std::nullopt, std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt, std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, std::nullopt},
      {"cut short at the end", "a\xE2\x80", U'a', std::nullopt},
      {"a lone continuation byte at the start", "\x80z", std::nullopt, U'z'},
      {"Latin-1", "caf\xE9", U'c', std::nullopt},
      {"more than three continuation bytes", "\xF0\x9F\x98\x80\x80", 0x1F600, std::nullopt},
  };
  for (const Cas& c : cases) {
    auto first = decode_first(c.text);
    auto last = decode_last(c.text);
    EXPECT_EQ(first ? std::optional(first->value) : std::nullopt, c.first) << c.what;
    EXPECT_EQ(last ? std::optional(last->value) : std::nullopt, c.last) << c.what;
  }
  // The lengths are what trimming removes.
  EXPECT_EQ(decode_first("\xF0\x9F\x98\x80z")->length, 4u);
  EXPECT_EQ(decode_last("z\xE2\x80\xAF")->length, 3u);
}

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpart) {
  EXPECT_TRUE(framework::utf8::is_valid("déjà \xF0\x9F\x98\x80"));
  EXPECT_FALSE(framework::utf8::is_valid("caf\xE9"));
  // A truncated three-byte sequence is one subpart; a byte that can never start one is
  // one each.
  EXPECT_EQ(framework::utf8::repair("a\xE2\x80z\xFF\xFE"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(framework::utf8::repair("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
