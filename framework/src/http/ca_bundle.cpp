#include "ca_bundle.hpp"

#include <curl/curl.h>

#include "framework/files.hpp"

namespace framework::http::detail {

Result<std::string> bundle_with(const std::string& extra_ca_file) {
  std::string bundle;
  // libcurl knows where this system keeps its bundle; a build without one has only a
  // directory store, which the client keeps using beside the blob.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->cainfo != nullptr) {
    auto system = files::read_all(info->cainfo);
    if (!system) return fail(std::string("cannot read the system's certificate authorities ") + info->cainfo + ": " + system.error());
    bundle = std::move(*system);
    bundle += '\n';
  }
  auto extra = files::read_all(extra_ca_file);
  if (!extra) return fail("cannot read the certificate authority file " + extra_ca_file + ": " + extra.error());
  bundle += *extra;
  return bundle;
}

}  // namespace framework::http::detail
