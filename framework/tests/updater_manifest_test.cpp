/*
 * Feeds updater response bodies through decode_manifest and then select_release, and checks the
 * result for one fixed Linux platform. A body leads either to the url and signature of a single
 * release or to an exact error text, which comes from the first of the two steps to fail. The
 * remaining tests look at manifest fields that the release checks do not cover, and at the
 * platform keys that selection is given, including those parts of the built-in platform that can
 * be known in advance.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/json.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/platform.hpp"
#include "framework/url.hpp"

namespace {

using framework::updater::decode_manifest;
using framework::updater::Platform;
using framework::updater::platform_keys;
using framework::updater::Release;
using framework::updater::select_release;

// Fixed here instead of taken from build_platform(), so the keys in the test bodies match whatever
// the architecture of the machine that builds the tests.
const Platform kLinux{"linux", "x86_64", "tar.gz"};

// Joins both steps so that a table row needs only a body. A decoding error is passed on unchanged,
// so the caller sees one error text whichever step failed. A body without `url` decodes and fails
// only in select_release, since the manifest itself does not need a release.
framework::Result<Release> decode_and_select(const std::string& body) {
  auto manifest = decode_manifest(body);
  // Must come before `*manifest` below, which is there only after a successful decode.
  if (!manifest) return manifest.failure();
  return select_release(*manifest, platform_keys(kLinux));
}

// A manifest offering 1.0.2 with `extra` members added after `version`.
std::string offering(const std::string& extra) { return R"({"version":"1.0.2")" + extra + "}"; }

// The two entries differ in both url and signature, so a test can tell which one was picked and
// would notice a url paired with the signature of the other entry.
constexpr const char* kEntry = R"({"url":"https://s.example/a.tar.gz","signature":"SIG-A"})";
constexpr const char* kOtherEntry = R"({"url":"https://s.example/b.tar.gz","signature":"SIG-B"})";

// Error texts are compared in full, so rewording a message in the decoder or in selection means
// changing its row here too.
TEST(UpdaterManifest, BodiesGiveTheReleaseOrTheExactMessage) {
  struct Expected {
    std::string url;
    std::string signature;
  };
  // `release` decides what a row expects: when set, the body must give that url and signature and
  // `failure` is not looked at; when empty, the body must fail with exactly `failure`. `name` only
  // labels the output.
  struct Case {
    const char* name;
    std::string body;
    std::optional<Expected> release;
    std::string failure;
  };
  // Cut off after the comma. Its row takes the expected text from parse_object on the same body,
  // so it checks that the parser's message is passed on without a prefix, not how the parser words
  // it.
  const std::string not_json = R"({"version":"1.0.2",)";
  // Used both in the body and in the expected text, where the message of Url::parse must follow
  // the prefix "invalid value for `url`: ".
  const std::string bad_url = "not a url";
  // Once `platforms` is present the top-level pair is no fallback: the "no fallback platform" row
  // has a valid pair and still fails. The accepted date joins a leap day, second 60, a fraction
  // and a +14:00 offset, while 2023-02-29 is out of range because 2023 is not a leap year. Listed
  // keys may not repeat at any level shown, but unknown ones may, even inside an unknown value
  // such as {"a":1,"a":2}.
  const Case cases[] = {
      {"top-level pair", offering(R"(,"url":"https://s.example/top.tar.gz","signature":"TOP")"),
       Expected{"https://s.example/top.tar.gz", "TOP"}, ""},
      {"name as the version", R"({"name":"v1.0.2","url":"https://s.example/t","signature":"S"})",
       Expected{"https://s.example/t", "S"}, ""},
      {"platforms win over the top-level pair",
       offering(R"(,"url":"https://s.example/top","signature":"TOP","platforms":{"linux-x86_64-tar.gz":)" +
                std::string(kEntry) + "}"),
       Expected{"https://s.example/a.tar.gz", "SIG-A"}, ""},
      {"target-arch only", offering(R"(,"platforms":{"linux-x86_64":)" + std::string(kEntry) + "}"),
       Expected{"https://s.example/a.tar.gz", "SIG-A"}, ""},
      {"target-arch-bundle first",
       offering(R"(,"platforms":{"linux-x86_64":)" + std::string(kOtherEntry) + R"(,"linux-x86_64-tar.gz":)" +
                kEntry + "}"),
       Expected{"https://s.example/a.tar.gz", "SIG-A"}, ""},
      {"unknown keys ignored", offering(R"(,"url":"https://s.example/t","signature":"S","extra":[1,{}])"),
       Expected{"https://s.example/t", "S"}, ""},
      // Regression: every duplicate key failed the manifest; only listed keys may not repeat.
      {"unknown key given twice",
       offering(R"(,"extra":1,"url":"https://s.example/t","extra":{"a":1,"a":2},"signature":"S")"),
       Expected{"https://s.example/t", "S"}, ""},
      {"unknown key of a platform entry given twice",
       offering(R"(,"platforms":{"linux-x86_64":{"url":"https://s.example/a.tar.gz","size":1,"size":2,)"
                R"("signature":"SIG-A"}})"),
       Expected{"https://s.example/a.tar.gz", "SIG-A"}, ""},
      {"valid dates",
       offering(R"(,"pub_date":"2024-02-29T23:59:60.123+14:00","notes":"n","url":"https://s.example/t","signature":"S")"),
       Expected{"https://s.example/t", "S"}, ""},
      {"lower-case separators",
       offering(R"(,"pub_date":"2020-06-22t19:25:57z","url":"https://s.example/t","signature":"S")"),
       Expected{"https://s.example/t", "S"}, ""},

      {"no fallback platform",
       offering(R"(,"url":"https://s.example/top","signature":"TOP","platforms":{"darwin-x86_64-app":)" +
                std::string(kEntry) + R"(,"linux-aarch64":)" + kEntry + "}"),
       {},
       "None of the fallback platforms `linux-x86_64-tar.gz, linux-x86_64` were found in the response `platforms` "
       "object"},
      {"url not set", offering(R"(,"signature":"S")"), {}, "the `url` field was not set on the updater response"},
      {"signature not set", offering(R"(,"url":"https://s.example/t")"), {},
       "the `signature` field was not set on the updater response"},
      {"not JSON", not_json, {}, framework::json::parse_object(not_json).error()},
      {"not an object", R"(["1.0.2"])", {}, "expected a JSON object"},
      {"key given twice", R"({"version":"1.0.2","version":"1.0.3"})", {}, "duplicate key \"version\""},
      {"url given twice", offering(R"(,"url":"https://s.example/a","signature":"S","url":"https://s.example/b")"), {},
       "duplicate key \"url\""},
      {"notes given twice", offering(R"(,"notes":"a","notes":"b","url":"https://s.example/t","signature":"S")"), {},
       "duplicate key \"notes\""},
      {"platforms given twice",
       offering(R"(,"platforms":{"linux-x86_64":)" + std::string(kEntry) + R"(},"platforms":{})"), {},
       "duplicate key \"platforms\""},
      {"signature of a platform entry given twice",
       offering(R"(,"platforms":{"linux-x86_64":{"url":"https://s.example/a","signature":"A","signature":"B"}})"), {},
       "duplicate key \"signature\""},
      {"platform given twice",
       offering(R"(,"platforms":{"linux-x86_64":)" + std::string(kEntry) + R"(,"linux-x86_64":)" + kOtherEntry + "}"),
       {}, "duplicate key \"linux-x86_64\""},
      {"version and its alias", R"({"version":"1.0.2","name":"1.0.2"})", {}, "duplicate field `version`"},
      {"version missing", R"({"url":"https://s.example/t","signature":"S"})", {}, "missing field `version`"},
      {"version not a string", R"({"version":102})", {}, "invalid type for `version`: expected a string, found number"},
      {"version malformed", R"({"version":"1.0"})", {}, "invalid value for `version`: expected MAJOR.MINOR.PATCH"},
      {"date out of range", offering(R"(,"pub_date":"2023-02-29T00:00:00Z")"), {},
       "invalid value for `pub_date`: input is out of range"},
      {"date in words", offering(R"(,"pub_date":"yesterday")"), {},
       "invalid value for `pub_date`: input contains invalid characters"},
      {"date without offset", offering(R"(,"pub_date":"2020-06-22T19:25:57")"), {},
       "invalid value for `pub_date`: premature end of input"},
      {"date with trailing text", offering(R"(,"pub_date":"2020-06-22T19:25:57Z!")"), {},
       "invalid value for `pub_date`: trailing input"},
      {"notes not a string", offering(R"(,"notes":["a"])"), {},
       "invalid type for `notes`: expected a string, found array"},
      {"platforms not an object", offering(R"(,"platforms":[])"), {},
       "invalid type for `platforms`: expected an object, found array"},
      {"platform entry not an object", offering(R"(,"platforms":{"linux-x86_64":"https://s.example/t"})"), {},
       "invalid type for platform `linux-x86_64`: expected an object, found string"},
      {"platform entry without signature", offering(R"(,"platforms":{"linux-x86_64":{"url":"https://s.example/t"}})"),
       {}, "missing field `signature` in platform `linux-x86_64`"},
      {"platform entry without url", offering(R"(,"platforms":{"linux-x86_64":{"signature":"S"}})"), {},
       "missing field `url` in platform `linux-x86_64`"},
      {"url not a URL", offering(R"(,"url":")" + bad_url + R"(","signature":"S")"), {},
       "invalid value for `url`: " + framework::Url::parse(bad_url).error()},
  };
  for (const auto& c : cases) {
    auto release = decode_and_select(c.body);
    if (c.release) {
      // ASSERT, because the next lines dereference `release`. It leaves the whole test, so the
      // rows after a wrong one do not run.
      ASSERT_TRUE(release.ok()) << c.name << ": " << release.error();
      EXPECT_EQ(release->url.href(), c.release->url) << c.name;
      EXPECT_EQ(release->signature, c.release->signature) << c.name;
    } else {
      // Guards the error() call below, which is meaningful only for a failed result.
      ASSERT_FALSE(release.ok()) << c.name;
      EXPECT_EQ(release.error(), c.failure) << c.name;
    }
  }
}

// The body has no url, signature or platforms and must still decode. The version is parsed, so
// "v1.0.2" comes back as "1.0.2", whereas the date is expected in the same text as it was sent.
TEST(UpdaterManifest, VersionNotesAndDateAreKept) {
  auto manifest = decode_manifest(R"({"version":"v1.0.2","notes":"Corrections","pub_date":"2024-05-01T12:30:00Z"})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version.to_string(), "1.0.2");
  EXPECT_EQ(manifest->notes, "Corrections");
  EXPECT_EQ(manifest->pub_date, "2024-05-01T12:30:00Z");
}

// The order of the keys matters: when a manifest lists both, the entry for `linux-x86_64-tar.gz`
// must win over the one for `linux-x86_64`, as the "target-arch-bundle first" row shows.
TEST(UpdaterPlatform, KeysAreTriedFromTheMostPrecise) {
  EXPECT_EQ(platform_keys(kLinux), (std::vector<std::string>{"linux-x86_64-tar.gz", "linux-x86_64"}));
  const Platform built = framework::updater::build_platform();
  EXPECT_EQ(built.target, "linux");
  EXPECT_EQ(built.bundle_type, "tar.gz");
  // The architecture depends on the build machine, so it is only required to be present; the
  // target and bundle type above are expected to be the same on every build that runs this test.
  EXPECT_FALSE(built.arch.empty());
}

}  // namespace
