// Origins of URLs, their comparison and their ASCII serialisation.

#include <atomic>

#include "framework/url.hpp"

namespace framework {

Origin Origin::opaque() {
  // Each opaque origin gets an identity of its own; 0 marks a tuple origin.
  static std::atomic<std::uint64_t> last_id{0};
  Origin origin;
  origin.opaque_id_ = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  // A port written out that equals the scheme's default is the same origin as no port.
  if (port && port == default_port(scheme)) port.reset();
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

bool Origin::same_origin(const Origin& other) const {
  if (is_opaque() || other.is_opaque()) return opaque_id_ == other.opaque_id_;
  return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL belongs to the origin of the http(s) URL it was made from.
    const Result<Url> inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return Origin::opaque();
  }
  // The special schemes but "file", which has no default port.
  if (default_port(scheme_)) {
    return Origin::tuple(scheme_, host_.value_or(std::string()), port_);
  }
  return Origin::opaque();
}

}  // namespace framework
