// The open windows by label, and the address a window starts on.
#include "app/app_shared.hpp"

namespace framework {

// A full URL wins over `app_path`. The paths "index.html" and "/index.html" give the same address,
// and an empty path gives the origin followed by "/".
std::string WindowUrl::href() const {
  if (url) return url->href();
  if (app_path.starts_with('/')) return std::string(kAssetOrigin) + app_path;
  return std::string(kAssetOrigin) + "/" + app_path;
}

bool is_asset_url(const Url& url) { return url.scheme() == kAssetScheme && url.hostname() == kAssetHost; }

}  // namespace framework

namespace framework::detail {

Failure window_not_found(const std::string& label) { return fail("window not found: " + label); }

NativeWindow* Windows::find(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<std::string> Windows::labels() const {
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label());
  return labels;
}

void Windows::remove(const NativeWindow& window) {
  // Matches by address, not by label. Erasing destroys the window that `window` refers to, so the
  // caller must not use that reference afterwards.
  std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

}  // namespace framework::detail
