// The update manifest's decoder and the choice of the release for this platform.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/manifest.hpp"
#include "framework/updater/platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto manifest = framework::updater::decode_manifest(body);
  if (!manifest) return 0;
  const framework::updater::Platform linux_tar{"linux", "x86_64", "tar.gz"};
  (void)framework::updater::select_release(*manifest, framework::updater::platform_keys(linux_tar));
  (void)manifest->version.to_string();
  return 0;
}
