// The update manifest a server answers with, and the choice of this platform's release in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.hpp"
#include "framework/updater/semver.hpp"
#include "framework/url.hpp"

namespace framework::updater {

// Where to download one platform's archive, and the signature of that archive.
struct Release {
  Url url;
  std::string signature;
};

struct Manifest {
  Version version;  // from `version`, or its alias `name`
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // checked as RFC 3339, kept as sent
  // Platform key to release, in the order sent. When present, `url` and `signature` below
  // are ignored.
  std::optional<std::vector<std::pair<std::string, Release>>> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
};

// Decodes a response body with the strict JSON reader. Unknown keys are ignored; a missing
// or malformed field fails with a message naming it ("invalid value for `pub_date`: …").
// The top-level `url` and `signature` are only required by `select_release`. Pure.
Result<Manifest> decode_manifest(std::string_view body);

// The release for the first of `platform_keys` found in `platforms`, or the top-level
// `url` and `signature` when `platforms` is absent. Fails with the "was not set" and
// "None of the fallback platforms" texts. Pure.
Result<Release> select_release(const Manifest& manifest, const std::vector<std::string>& platform_keys);

}  // namespace framework::updater
