// The updater section of an application's built-in configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "framework/result.hpp"
#include "framework/url.hpp"

namespace framework::updater {

struct WindowsOptions {
  std::string install_mode = "passive";  // "passive", "basicUi" or "quiet"; Windows installers only
  std::vector<std::string> installer_args;
};

struct UpdaterConfig {
  std::string pubkey;  // base64 of a minisign public-key file
  bool require_signed_version = false;
  std::vector<Url> endpoints;
  bool dangerous_insecure_transport_protocol = false;
  bool allow_downgrades = false;
  // The largest archive a download accepts (held in memory until installed).
  std::size_t max_archive_bytes = std::size_t{512} << 20;
  WindowsOptions windows;
};

// Decodes the section (a JSON object): `pubkey` (required), `requireSignedVersion`,
// `endpoints`, `dangerousInsecureTransportProtocol`, `dangerousAcceptInvalidCerts`,
// `dangerousAcceptInvalidHostnames`, `allowDowngrades`, `maxArchiveBytes`, `windows` {`installMode`,
// `installerArgs`}. Unknown keys are refused, to catch misspellings in the build. The two
// settings that would switch certificate or host name checks off are refused when true:
// the HTTP client never relaxes verification. Pure.
Result<UpdaterConfig> decode_updater_config(const json::Value& section);
Result<UpdaterConfig> decode_updater_config_text(std::string_view json_text);

}  // namespace framework::updater
