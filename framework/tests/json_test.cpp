/*
 * Checks what the strict JSON reader accepts and refuses, then how its values are read and
 * written. Raw text goes through parse, whose result says whether the whole text was one valid
 * value. parse_object adds the demand that this value be an object, and Fields then reads typed
 * members from it. The last test goes the other way, from a Value built in code to its text.
 */
#include "framework/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::json::Fields;
using framework::json::parse;
using framework::json::parse_object;

struct Case {
  const char* name;
  // A std::string because some cases hold a NUL byte: std::string("{}\0", 3) keeps all three
  // bytes, where a plain C string would end after the braces.
  std::string text;
  bool valid;
};

TEST(StrictJson, AcceptsOnlyWellFormedSingleValues) {
  // The number cases differ by range: 1e999 is beyond the largest double (about 1.8e308), while
  // the 30-digit integer still fits one with loss of precision.
  const Case cases[] = {
      {"object", R"({"a": 1, "b": [true, null, "x"]})", true},
      {"surrounding whitespace", " \t\r\n{\"a\":1} \n", true},
      {"nested duplicate in other objects is fine", R"({"a": {"k": 1}, "b": {"k": 2}})", true},
      {"duplicate key", R"({"a": 1, "a": 1})", false},
      {"duplicate key in nested object", R"({"x": {"a": 1, "a": 2}})", false},
      {"duplicate key differing by case is two keys", R"({"a": 1, "A": 2})", true},
      {"trailing text", R"({"a": 1} x)", false},
      {"second value", R"({"a": 1} {})", false},
      {"trailing comma", R"({"a": 1,})", false},
      {"comment", "{/* c */}", false},
      {"empty input", "", false},
      {"invalid UTF-8 in a string", "{\"a\": \"\xC3\x28\"}", false},
      {"invalid UTF-8 outside strings", "{\xFF}", false},
      {"overlong UTF-8", "{\"a\": \"\xC0\xAF\"}", false},
      {"valid UTF-8", "{\"a\": \"\xC3\xA9t\xC3\xA9\"}", true},
      {"huge exponent", R"({"a": 1e999})", false},
      {"huge integer is still a number", R"({"a": 123456789012345678901234567890})", true},
      {"lone surrogate escape", R"({"a": "\ud800"})", false},
      {"NUL byte after value", std::string("{}\0", 3), false},
      {"NUL byte then text", std::string("{}\0garbage", 10), false},
      {"byte-order mark not asked for", "\xEF\xBB\xBF{}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text).ok(), c.valid) << c.name;
  }
}

TEST(StrictJson, DeepNestingIsInvalidNotACrash) {
  // The brackets balance, so only the depth can make this text invalid. A reader that recursed
  // without a limit would run out of stack here.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(parse(deep).ok());
  std::string deep_objects;
  for (int i = 0; i < 50000; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(50000, '}');
  EXPECT_FALSE(parse(deep_objects).ok());
  // A hundred levels must still pass, which keeps the depth limit from being set too low.
  std::string fine(100, '[');
  fine += std::string(100, ']');
  EXPECT_TRUE(parse(fine).ok());
}

TEST(StrictJson, ByteOrderMarksAreSkippedOnlyWhenAsked) {
  framework::json::ParseOptions skip{.skip_byte_order_marks = true};
  EXPECT_TRUE(parse("\xEF\xBB\xBF{}", skip).ok());
  EXPECT_TRUE(parse("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF {}", skip).ok());
  EXPECT_FALSE(parse("{}\xEF\xBB\xBF", skip).ok()) << "a mark after the value is trailing text";
  EXPECT_FALSE(parse(" \xEF\xBB\xBF{}", skip).ok()) << "only marks at the very start are skipped";
}

TEST(StrictJson, ObjectRequired) {
  EXPECT_TRUE(parse_object("{}").ok());
  EXPECT_FALSE(parse_object("[]").ok());
  EXPECT_FALSE(parse_object("\"x\"").ok());
  EXPECT_FALSE(parse_object("null").ok());
}

TEST(StrictJson, FieldsReadTypedValuesNullAsAbsent) {
  auto doc = parse_object(R"({"s": "x", "b": false, "n": null, "o": {"i": "y"}, "num": 3, "str_true": "true"})");
  ASSERT_TRUE(doc.ok());
  Fields f(*doc);

  EXPECT_EQ(f.string("s").value(), std::optional<std::string>("x"));
  EXPECT_EQ(f.boolean("b").value(), std::optional<bool>(false));
  // The outer result tells whether the type was right, the inner optional whether there was a
  // value.
  EXPECT_FALSE(f.string("n").value().has_value()) << "null reads as absent";
  EXPECT_FALSE(f.boolean("missing").value().has_value());
  EXPECT_EQ(f.object("o").value()->string("i").value(), std::optional<std::string>("y"));

  EXPECT_FALSE(f.boolean("num").ok());
  EXPECT_FALSE(f.boolean("str_true").ok()) << "a string \"true\" is not a boolean";
  EXPECT_FALSE(f.string("b").ok());
  EXPECT_FALSE(f.object("s").ok());
  EXPECT_NE(f.string("num").error().find("num"), std::string::npos) << "the failure names the key";
}

TEST(StrictJson, KeepsInsertionOrderWhenSerialising) {
  framework::json::Value v;
  // Sorted keys would come out as etat, serveur, version, so this order shows up any sorting.
  v["version"] = "1";
  v["etat"] = "premier";
  v["serveur"] = nullptr;
  EXPECT_EQ(v.dump(), R"({"version":"1","etat":"premier","serveur":null})");
}

}  // namespace
