#include <gtest/gtest.h>

#include <string>

#include "framework/updater/semver.hpp"

namespace {

using framework::updater::is_update;
using framework::updater::Version;

Version must_parse(const std::string& text) {
  auto parsed = Version::parse(text);
  if (!parsed) ADD_FAILURE() << text << ": " << parsed.error();
  return parsed ? *parsed : Version{};
}

// The offers a client at 1.0.1 receives, and whether each one is an update for it.
TEST(UpdaterVersion, OfferedAgainstCurrentWithoutDowngrades) {
  struct Case {
    const char* offered;
    bool update;
  };
  const Case cases[] = {
      {"1.0.1", false},         // the same version
      {"1.0.0", false},         // older
      {"v1.0.2", true},         // leading "v" dropped
      {"vv1.0.2", true},        // every leading "v"
      {"1.0.1+2", true},        // build metadata outranks its absence
      {"1.0.2-beta.1", true},   // pre-release of a newer version
      {"1.0.1-rc.1", false},    // pre-release of the current version is older
      {"1.1.0", true},
      {"2.0.0-alpha", true},
      {"0.9.99", false},
  };
  const Version current = must_parse("1.0.1");
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(must_parse(c.offered), current, false), c.update) << c.offered;
  }
}

TEST(UpdaterVersion, DowngradesAllowedOfferAnyDifferentVersion) {
  const Version current = must_parse("1.0.1");
  EXPECT_TRUE(is_update(must_parse("1.0.0"), current, true));
  EXPECT_TRUE(is_update(must_parse("1.0.1-rc.1"), current, true));
  EXPECT_FALSE(is_update(must_parse("v1.0.1"), current, true));
}

// Each version is strictly below the next one.
TEST(UpdaterVersion, PrecedenceIncludingBuildMetadata) {
  const char* ascending[] = {
      "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2",
      "1.0.0-beta.11",    "1.0.0-rc.1",    "1.0.0",            "1.0.0+1",     "1.0.0+2",
      "1.0.0+10",         "1.0.0+10.1",    "1.0.0+a",          "1.0.0+b",     "1.0.1-0",
      "1.0.1",            "1.2.0",         "1.10.0",           "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const Version lower = must_parse(ascending[i]);
    const Version higher = must_parse(ascending[i + 1]);
    EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_NE(lower, higher);
  }
}

TEST(UpdaterVersion, NumericIdentifiersCompareByValueWhateverTheirLength) {
  // Longer than any machine integer: compared digit by digit, not wrapped.
  EXPECT_LT(must_parse("1.0.0-99999999999999999999"), must_parse("1.0.0-100000000000000000000"));
  // Leading zeros are allowed in build metadata; the order stays total.
  EXPECT_NE(must_parse("1.0.0+01"), must_parse("1.0.0+1"));
  EXPECT_LT(must_parse("1.0.0+01"), must_parse("1.0.0+2"));
}

TEST(UpdaterVersion, CanonicalTextDropsTheLeadingV) {
  const std::pair<const char*, const char*> cases[] = {
      {"v1.0.2", "1.0.2"},
      {"1.0.2-beta.1+exp.sha.5114f85", "1.0.2-beta.1+exp.sha.5114f85"},
      {"vvv0.0.0", "0.0.0"},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(must_parse(text).to_string(), canonical) << text;
}

TEST(UpdaterVersion, MalformedTextsAreRefused) {
  const char* malformed[] = {
      "",          "v",          "1",           "1.0",          "1.0.0.0",     "01.0.0",      "1.00.0",
      "1.0.00",    "1.0.0-",     "1.0.0+",      "1.0.0-a..b",   "1.0.0-01",    "1.0.0-a_b",   "1.0.0+a b",
      " 1.0.0",    "1.0.0 ",     "V1.0.0",      "1.a.0",        "-1.0.0",      "1.0.0-é",
      "18446744073709551616.0.0",  // one past the largest number
  };
  for (const char* text : malformed) {
    auto parsed = Version::parse(text);
    EXPECT_FALSE(parsed.ok()) << '"' << text << "\" parsed as " << (parsed ? parsed->to_string() : "");
  }
}

}  // namespace
