/*
 * Decodes the JSON that announces a release and picks the download for this platform. A manifest
 * either has a `platforms` table or a single `url` and `signature` at the top level; when the
 * table is present the pair is not read. `decode_manifest` checks the form of what it reads, and
 * `select_release` then decides whether there is something to install.
 */
#include "framework/updater/manifest.hpp"

#include <algorithm>
#include <iterator>

#include "framework/json.hpp"
#include "messages.hpp"
#include "rfc3339.hpp"

namespace framework::updater {
namespace {

Failure missing(std::string_view key) { return fail("missing field `" + std::string(key) + "`"); }
Failure invalid(std::string_view key, std::string_view reason) {
  return fail("invalid value for `" + std::string(key) + "`: " + std::string(reason));
}

// Tells three cases apart: a failure when the field cannot be read or is no URL, an empty optional
// when it is absent, and otherwise the URL.
Result<std::optional<Url>> optional_url(const json::Fields& fields, std::string_view key) {
  auto text = fields.string(key);
  if (!text) return text.failure();
  if (!*text) return std::optional<Url>{};
  auto url = Url::parse(**text);
  if (!url) return invalid(key, url.error());
  return std::optional<Url>{std::move(*url)};
}

Result<Version> decode_version(const json::Fields& fields) {
  auto version = fields.string("version");
  if (!version) return version.failure();
  auto name = fields.string("name");
  if (!name) return name.failure();
  // `name` is another spelling of `version`; giving both is giving the field twice.
  if (*version && *name) return fail("duplicate field `version`");
  const auto& text = *version ? *version : *name;
  if (!text) return missing("version");
  auto parsed = Version::parse(*text);
  // Names the key the sender really wrote, so a bad `name` is not reported as a bad `version`.
  if (!parsed) return invalid(*version ? "version" : "name", parsed.error());
  return parsed;
}

// Both fields are required. Every failure ends with the platform's key, since the same field names
// occur in each entry.
Result<Release> decode_release(const json::Fields& entry, std::string_view platform) {
  const std::string where = " in platform `" + std::string(platform) + "`";
  auto url = optional_url(entry, "url");
  if (!url) return fail(url.error() + where);
  if (!*url) return fail("missing field `url`" + where);
  auto signature = entry.string("signature");
  if (!signature) return fail(signature.error() + where);
  if (!*signature) return fail("missing field `signature`" + where);
  return Release{std::move(**url), std::move(**signature)};
}

// One bad entry fails the whole manifest, even if it is for a platform this program never asks
// for. An empty table gives an empty list, which still counts as having platforms.
Result<std::vector<std::pair<std::string, Release>>> decode_platforms(const json::Fields& platforms) {
  std::vector<std::pair<std::string, Release>> releases;
  for (const auto& [key, value] : platforms.value().items()) {
    if (!value.is_object()) {
      return fail("invalid type for platform `" + key + "`: expected an object, found " + value.type_name());
    }
    auto release = decode_release(json::Fields(value), key);
    if (!release) return release.failure();
    releases.emplace_back(key, std::move(*release));
  }
  return releases;
}

std::string join_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const auto& key : keys) {
    if (!joined.empty()) joined += ", ";
    joined += key;
  }
  return joined;
}

// Keys this decoder reads may not repeat; a repeat anywhere else concerns a value that is
// never read. Two entries for one platform would leave the release ambiguous.
bool duplicate_ignored(const std::vector<std::string>& path, std::string_view key) {
  static constexpr std::string_view kListed[] = {"version", "name", "notes", "pub_date", "platforms", "url", "signature"};
  // `path` holds the keys that lead to the object with the repeat. Empty means the top level,
  // where only the listed keys matter: a second "notes" is an error, a second "comment" is not.
  if (path.empty()) return std::find(std::begin(kListed), std::end(kListed), key) == std::end(kListed);
  if (path[0] != "platforms") return true;
  // Directly inside `platforms` the keys are platform names, and none may repeat.
  if (path.size() == 1) return false;
  // Inside one platform's entry only the two fields that `decode_release` reads count, so a
  // repeated "notes" there is let through.
  if (path.size() == 2) return key != "url" && key != "signature";
  return true;
}

}  // namespace

Result<Manifest> decode_manifest(std::string_view body) {
  auto document = json::parse_object(body, {.tolerate_duplicate = duplicate_ignored});
  if (!document) return document.failure();
  const json::Fields fields(*document);

  auto version = decode_version(fields);
  if (!version) return version.failure();
  Manifest manifest{std::move(*version), {}, {}, {}, {}, {}};

  auto notes = fields.string("notes");
  if (!notes) return notes.failure();
  manifest.notes = std::move(*notes);

  auto pub_date = fields.string("pub_date");
  if (!pub_date) return pub_date.failure();
  if (*pub_date) {
    // The date is only checked; the manifest keeps the text as it was sent.
    if (auto checked = detail::check_rfc3339(**pub_date); !checked) {
      return fail(messages::invalid_pub_date(checked.error()));
    }
    manifest.pub_date = std::move(*pub_date);
  }

  auto platforms = fields.object("platforms");
  if (!platforms) return platforms.failure();
  // A table that is present, even an empty one, sets `manifest.platforms`, and that alone decides
  // which form the manifest has.
  if (*platforms) {
    auto releases = decode_platforms(**platforms);
    if (!releases) return releases.failure();
    manifest.platforms = std::move(*releases);
  }

  if (manifest.platforms) return manifest;  // the top-level pair is then not used at all

  // Either half of the pair may be absent without failing here; `select_release` reports it when a
  // release is wanted.
  auto url = optional_url(fields, "url");
  if (!url) return url.failure();
  manifest.url = std::move(*url);
  auto signature = fields.string("signature");
  if (!signature) return signature.failure();
  manifest.signature = std::move(*signature);
  return manifest;
}

// Expects the keys in order of preference.
Result<Release> select_release(const Manifest& manifest, const std::vector<std::string>& platform_keys) {
  if (manifest.platforms) {
    // The caller's keys form the outer loop, so their order decides and not the manifest's: with
    // keys "a", "b" and a table listing "b" before "a", the entry for "a" is taken.
    for (const auto& key : platform_keys) {
      for (const auto& [name, release] : *manifest.platforms) {
        if (name == key) return release;
      }
    }
    // There is no falling back to the top-level pair once a table exists; the message names all
    // the keys that were tried.
    return fail(messages::no_fallback_platform(join_keys(platform_keys)));
  }
  if (!manifest.url) return fail(std::string(messages::kUrlNotSet));
  if (!manifest.signature) return fail(std::string(messages::kSignatureNotSet));
  return Release{*manifest.url, *manifest.signature};
}

}  // namespace framework::updater
