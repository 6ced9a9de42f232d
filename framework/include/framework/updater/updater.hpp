// The updater service: asks the update endpoint whether a newer signed build exists for
// this platform and, on request, downloads it, checks its signature and unpacks it.
// Replacing the installed program is left to the caller.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/http.hpp"
#include "framework/result.hpp"
#include "framework/updater/config.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/semver.hpp"
#include "framework/url.hpp"

namespace framework::updater {

// The update offered by the endpoint for this platform.
struct Update {
  std::string version;          // offered version, canonical text (leading "v" dropped)
  std::string current_version;  // the running version, canonical text
  Url download_url;
  std::string signature;  // base64 of the archive's minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

struct UpdaterOptions {
  Platform platform = build_platform();
  // Test option: a PEM file of certificate authorities trusted besides the system's.
  std::optional<std::string> extra_ca_file;
  // A request whose server sends nothing for this long fails (a time-out) instead of
  // holding the check for ever. There is deliberately no limit on the whole exchange: a
  // large archive on a slow line must still arrive.
  std::chrono::seconds stall_timeout{120};
};

// The User-Agent of every updater request.
extern const std::string_view kUpdaterUserAgent;
// The failure of a download that its progress handler stopped.
extern const std::string_view kDownloadStopped;
// An update manifest is a few hundred bytes; anything longer than this is refused.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

// Immutable once built: its checks and downloads may run on several threads at once.
class Updater {
 public:
  // `endpoints` replaces the configured list when not empty. Fails when the current
  // version does not parse, when there is no endpoint, or, unless the configuration
  // allows insecure transport, with "The configured updater endpoint must use a secure
  // protocol like `https`." for any endpoint that is not https; no request is made.
  static Result<Updater> create(UpdaterConfig config, std::string_view current_version, std::vector<Url> endpoints,
                                UpdaterOptions options = {});

  // One check: the endpoints are asked in order until one gives a result, the failure of
  // the last one being reported when none does. No update (nullopt)
  // on status 204 or when the offered version is not newer; otherwise the update for
  // this platform. Fails with the HTTP client's message, "Could not fetch a valid release
  // JSON from the remote" (non-2xx), the manifest's decoding message, the size limit's text
  // (a manifest over kMaxManifestBytes), or the insecure-download text when the offered
  // archive is not on https. Redirects are followed to https only. Blocks; call it from a
  // background thread.
  Result<std::optional<Update>> check() const;

  // Downloads the archive of `update` into memory (over https unless the configuration
  // allows plain transport, at most the configuration's archive size) and verifies it: the
  // signature, the signed version and, when the signature names one, the signed file name.
  // Writes nothing. Fails with the insecure-download text before any request, the HTTP
  // client's message, "`Download request failed with status: 404 Not Found`" and the like,
  // the size limit's text or a signature failure text. `progress`, when given, is told as
  // the archive arrives; answering false stops the download, which then fails with
  // kDownloadStopped and keeps nothing. Blocks; background thread.
  Result<std::string> download(const Update& update, const http::Progress& progress = {}) const;

  // The verification alone, of an archive offered as `update`.
  Result<void> verify(std::string_view archive, const Update& update) const;

  const UpdaterConfig& config() const { return config_; }

  const Version& current_version() const { return current_; }

 private:
  Updater(UpdaterConfig config, Version current, std::vector<Url> endpoints, UpdaterOptions options)
      : config_(std::move(config)), current_(std::move(current)), endpoints_(std::move(endpoints)),
        options_(std::move(options)) {}

  Result<std::optional<Update>> check_endpoint(const Url& endpoint) const;

  UpdaterConfig config_;
  Version current_;
  std::vector<Url> endpoints_;
  UpdaterOptions options_;
};

}  // namespace framework::updater
