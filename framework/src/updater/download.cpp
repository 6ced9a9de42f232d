// Downloading, verifying and unpacking an update.
#include <system_error>

#include "framework/updater/signature.hpp"
#include "framework/updater/updater.hpp"
#include "messages.hpp"
#include "transport.hpp"

namespace framework::updater {

Result<UnpackedBundle> Updater::download_and_verify(const Update& update) const {
  auto client = detail::make_client(options_);
  if (!client) return client.failure();
  auto outcome = client->get(update.download_url.href(), {{"Accept", "application/octet-stream"}});
  if (const auto* error = std::get_if<http::RequestError>(&outcome)) return fail(error->description);
  const auto& response = std::get<http::Response>(outcome);
  if (response.status < 200 || response.status > 299) {
    const std::string_view reason = response.reason.empty() ? detail::standard_reason(response.status) : response.reason;
    return fail(messages::download_status(response.status, reason));
  }
  // A body cut short is not the archive, whatever its signature says.
  if (response.body_error) return fail(*response.body_error);
  return verify_and_unpack(response.body, update);
}

Result<UnpackedBundle> Updater::verify_and_unpack(std::string_view archive, const Update& update) const {
  if (auto verified = verify_update(archive, config_.pubkey, update.signature, update.version,
                                    config_.require_signed_version);
      !verified) {
    return verified.failure();
  }
  std::filesystem::path parent;
  if (options_.temporary_parent) {
    parent = *options_.temporary_parent;
  } else {
    std::error_code error;
    parent = std::filesystem::temp_directory_path(error);
    if (error) return fail(std::string(messages::kTemporaryDirectory));
  }
  return unpack_tar_gz(archive, parent);
}

}  // namespace framework::updater
