// Downloading and verifying an update.
#include "framework/updater/signature.hpp"
#include "framework/updater/updater.hpp"
#include "messages.hpp"
#include "transport.hpp"

namespace framework::updater {

// The text of the failure, of kind `stopped`, that `download` gives once the progress callback has
// returned false.
const std::string_view kDownloadStopped = "the download was stopped";

namespace {

// The archive's own name: the last segment of its download address.
std::string archive_name(const Url& url) {
  // "/releases/app.tar.gz" gives "app.tar.gz"; a path that ends in a slash gives an empty name.
  const std::string path = url.pathname();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Fetches the archive into memory and hands the bytes out only after `verify` has accepted them,
// so a caller never holds an unverified archive.
Result<std::string> Updater::download(const Update& update, const http::Progress& progress) const {
  if (update.download_url.protocol() != "https:" && !config_.dangerous_insecure_transport_protocol) {
    return fail(std::string(messages::kInsecureDownload));
  }
  auto client = detail::make_client(options_, config_, config_.max_archive_bytes);
  if (!client) return client.failure();
  bool stopped = false;
  // Stays empty when the caller gave no callback, and is passed on like that.
  http::Progress told;
  if (progress) {
    told = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      // After the first false the caller's callback is not called again; later reports just repeat
      // the refusal.
      if (!stopped && !progress(received, total)) stopped = true;
      return !stopped;
    };
  }
  auto outcome = client->get(update.download_url.href(), {{"Accept", "application/octet-stream"}}, told);
  // Whatever arrived before the stop goes with `outcome`.
  if (stopped) return fail(std::string(kDownloadStopped), FailureKind::stopped);
  if (const auto* error = std::get_if<http::RequestError>(&outcome)) return fail(error->description, error->kind);
  auto& response = std::get<http::Response>(outcome);
  if (response.status < 200 || response.status > 299) {
    const std::string_view reason = response.reason.empty() ? detail::standard_reason(response.status) : response.reason;
    return fail(messages::download_status(response.status, reason), FailureKind::status);
  }
  // A body cut short is not the archive, whatever its signature says.
  if (response.body_error) return *response.body_error;
  // `verify` reads the body through a view, so it has to finish before the body is moved out
  // below.
  if (auto verified = verify(response.body, update); !verified) return verified.failure();
  return std::move(response.body);
}

// The key and the signed-version rule come from the configuration, while the signature, version
// and archive name come from the update.
Result<void> Updater::verify(std::string_view archive, const Update& update) const {
  return verify_update(archive, config_.pubkey, update.signature, update.version, config_.require_signed_version,
                       archive_name(update.download_url));
}

}  // namespace framework::updater
