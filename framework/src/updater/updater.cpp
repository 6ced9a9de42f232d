// Building the updater and the update check.
#include "framework/updater/updater.hpp"

#include "framework/updater/endpoint.hpp"
#include "framework/updater/manifest.hpp"
#include "messages.hpp"
#include "transport.hpp"

namespace framework::updater {

// Validates everything before the updater exists, so check() can rely on a parsed version and at
// least one endpoint whose scheme passed. One rejected endpoint fails the whole call, even if the
// others would pass.
Result<Updater> Updater::create(UpdaterConfig config, std::string_view current_version, std::vector<Url> endpoints,
                                UpdaterOptions options) {
  auto current = Version::parse(current_version);
  if (!current) return fail("invalid current version: " + current.error());
  // Endpoints given by the caller replace the configured ones; the two lists are not merged.
  if (endpoints.empty()) endpoints = config.endpoints;
  if (endpoints.empty()) return fail("no updater endpoint is configured");
  for (const auto& endpoint : endpoints) {
    if (auto secure = check_endpoint_scheme(endpoint, config.dangerous_insecure_transport_protocol); !secure) {
      return secure.failure();
    }
  }
  return Updater(std::move(config), std::move(*current), std::move(endpoints), std::move(options));
}

Result<std::optional<Update>> Updater::check() const {
  // Each endpoint is a mirror of the others: the first that answers decides.
  std::optional<Failure> last_failure;
  for (const auto& endpoint : endpoints_) {
    auto outcome = check_endpoint(endpoint);
    // A success may hold an empty optional, meaning that no update is offered. That counts as an
    // answer too, so a later mirror is not asked even if it has a newer version.
    if (outcome) return outcome;
    last_failure = outcome.failure();
  }
  // create() refuses an empty list, so the loop has run and a failure is stored; only the last
  // mirror's failure is reported.
  return *last_failure;
}

Result<std::optional<Update>> Updater::check_endpoint(const Url& endpoint) const {
  auto url = fill_endpoint(endpoint, options_.platform, current_.to_string());
  if (!url) return url.failure();
  auto client = detail::make_client(options_, config_, kMaxManifestBytes);
  if (!client) return client.failure();

  auto outcome = client->get(url->href(), {{"Accept", "application/json"}});
  if (const auto* error = std::get_if<http::RequestError>(&outcome)) return fail(error->description, error->kind);
  const auto& response = std::get<http::Response>(outcome);
  if (response.status < 200 || response.status > 299) {
    return fail(std::string(messages::kNoValidRelease), FailureKind::status);
  }
  // 204 lies inside the accepted range, so it needs its own exit before the body is decoded as a
  // manifest.
  if (response.status == 204) return std::optional<Update>{};
  if (response.body_error) return *response.body_error;

  auto manifest = decode_manifest(response.body);
  if (!manifest) return manifest.failure();
  // Versions are compared before a release is selected, so a manifest that offers no update gives
  // an empty result even when it has no release for this platform.
  if (!is_update(manifest->version, current_, config_.allow_downgrades)) return std::optional<Update>{};

  auto release = select_release(*manifest, platform_keys(options_.platform));
  if (!release) return release.failure();
  // An offer that could not be downloaded safely is no offer.
  if (release->url.protocol() != "https:" && !config_.dangerous_insecure_transport_protocol) {
    return fail(std::string(messages::kInsecureDownload));
  }
  return std::optional<Update>{Update{manifest->version.to_string(), current_.to_string(), std::move(release->url),
                                      std::move(release->signature), std::move(manifest->notes),
                                      std::move(manifest->pub_date)}};
}

}  // namespace framework::updater
