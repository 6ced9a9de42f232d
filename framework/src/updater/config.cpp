/*
 * Turns the updater's JSON section into an UpdaterConfig, or fails with the first problem met.
 * Keys are held against fixed lists before values are read, so a misspelt option is an error
 * instead of a setting silently left at its default. Only `pubkey` is required: an absent switch
 * is false and an absent list is empty. The text form parses the JSON and goes through the same
 * decoder.
 */
#include "framework/updater/config.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace framework::updater {
namespace {

// A new option has to be added here as well as read below, or `refuse_unknown` turns it away. The
// two `dangerousAcceptInvalid` keys are listed so that they reach their own message, not "unknown
// field".
constexpr std::array<std::string_view, 9> kKeys = {
    "pubkey",          "requireSignedVersion",           "endpoints",
    "windows",         "dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
    "dangerousAcceptInvalidHostnames", "allowDowngrades", "maxArchiveBytes",
};
constexpr std::array<std::string_view, 2> kWindowsKeys = {"installMode", "installerArgs"};
constexpr std::array<std::string_view, 3> kInstallModes = {"passive", "basicUi", "quiet"};

template <std::size_t N>
Result<void> refuse_unknown(const json::Value& object, const std::array<std::string_view, N>& known) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) return fail("unknown field `" + key + "`");
  }
  return success();
}

// An absent key and an explicit null both give an empty list. One item that is not a string fails
// the whole list.
Result<std::vector<std::string>> string_list(const json::Value& object, std::string_view key) {
  std::vector<std::string> list;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return list;
  if (!it->is_array()) return fail("invalid type for `" + std::string(key) + "`: expected an array, found " + it->type_name());
  for (const auto& item : *it) {
    if (!item.is_string()) {
      return fail("invalid type for an item of `" + std::string(key) + "`: expected a string, found " + item.type_name());
    }
    list.push_back(item.get<std::string>());
  }
  return list;
}

// Two layers: the Result fails when the field cannot be read as a boolean, and the optional inside
// it is empty when the field is absent, which counts as false.
Result<bool> flag(const json::Fields& fields, std::string_view key) {
  auto value = fields.boolean(key);
  if (!value) return value.failure();
  return value->value_or(false);
}

Result<WindowsOptions> decode_windows(const json::Fields& fields) {
  WindowsOptions windows;
  auto section = fields.object("windows");
  if (!section) return section.failure();
  // Without a section the defaults of WindowsOptions stand.
  if (!*section) return windows;
  if (auto known = refuse_unknown((*section)->value(), kWindowsKeys); !known) return known.failure();
  auto mode = (*section)->string("installMode");
  if (!mode) return mode.failure();
  if (*mode) {
    // The match is exact, so "Quiet" is refused.
    if (std::find(kInstallModes.begin(), kInstallModes.end(), **mode) == kInstallModes.end()) {
      return fail("invalid value for `installMode`: expected \"passive\", \"basicUi\" or \"quiet\"");
    }
    windows.install_mode = **mode;
  }
  auto args = string_list((*section)->value(), "installerArgs");
  if (!args) return args.failure();
  windows.installer_args = std::move(*args);
  return windows;
}

}  // namespace

Result<UpdaterConfig> decode_updater_config(const json::Value& section) {
  // Must come first, since the key check and the Fields view both work on an object.
  if (!section.is_object()) return fail("the updater section must be a JSON object");
  if (auto known = refuse_unknown(section, kKeys); !known) return known.failure();
  const json::Fields fields(section);
  UpdaterConfig config;

  auto pubkey = fields.string("pubkey");
  if (!pubkey) return pubkey.failure();
  if (!*pubkey) return fail("missing field `pubkey`");
  config.pubkey = std::move(**pubkey);

  auto endpoints = string_list(section, "endpoints");
  if (!endpoints) return endpoints.failure();
  for (const auto& text : *endpoints) {
    // Placeholders such as `{{target}}` are still in the address here; `fill_endpoint` replaces
    // them later. The scheme is not judged at this point.
    auto url = Url::parse(text);
    if (!url) return fail("invalid value for an item of `endpoints`: " + url.error());
    config.endpoints.push_back(std::move(*url));
  }

  // Writing either switch as false is accepted and changes nothing; only true is refused.
  for (std::string_view refused : {"dangerousAcceptInvalidCerts", "dangerousAcceptInvalidHostnames"}) {
    auto on = flag(fields, refused);
    if (!on) return on.failure();
    if (*on) return fail("`" + std::string(refused) + "` is not supported: TLS verification is never switched off");
  }

  auto require_signed = flag(fields, "requireSignedVersion");
  if (!require_signed) return require_signed.failure();
  config.require_signed_version = *require_signed;
  auto insecure = flag(fields, "dangerousInsecureTransportProtocol");
  if (!insecure) return insecure.failure();
  config.dangerous_insecure_transport_protocol = *insecure;
  auto downgrades = flag(fields, "allowDowngrades");
  if (!downgrades) return downgrades.failure();
  config.allow_downgrades = *downgrades;

  if (const auto limit = section.find("maxArchiveBytes"); limit != section.end()) {
    // Zero, -1, 1.5 and "100" are all refused, and so is null, unlike for the lists above. When
    // the key is absent, the default limit in UpdaterConfig stays.
    if (!limit->is_number_unsigned() || limit->get<std::uint64_t>() == 0) {
      return fail("invalid value for `maxArchiveBytes`: expected a positive whole number of bytes");
    }
    config.max_archive_bytes = static_cast<std::size_t>(limit->get<std::uint64_t>());
  }

  auto windows = decode_windows(fields);
  if (!windows) return windows.failure();
  config.windows = std::move(*windows);
  return config;
}

Result<UpdaterConfig> decode_updater_config_text(std::string_view json_text) {
  auto section = json::parse_object(json_text);
  if (!section) return section.failure();
  return decode_updater_config(*section);
}

}  // namespace framework::updater
