// Serialisation of a parsed URL and of each of its components.

#include <string>

#include "framework/url.hpp"
#include "percent_encoding.hpp"

namespace framework {

// Uses the widest set, so delimiters inside the text cannot be read as URL structure: "a b&c"
// becomes "a%20b%26c".
std::string encode_component(std::string_view text) {
  std::string out;
  url_detail::percent_encode_append(out, text, url_detail::EncodeSet::component);
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" is special yet has no default port, so it must be named apart from the port table.
bool Url::is_special() const { return scheme_ == "file" || default_port(scheme_).has_value(); }

std::string Url::protocol() const { return scheme_ + ":"; }

// An absent host gives an empty string even if a port is set.
std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// An opaque path is returned whole. Otherwise each segment gets a leading slash, so ["a", ""]
// gives "/a/" and an empty list gives "".
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// A present but empty query gives "" here, while update_href still writes its "?"; hash() and "#"
// differ in the same way.
std::string Url::search() const { return (query_ && !query_->empty()) ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : std::string(); }

// Rebuilds the cached href_ from the components, so it has to run after any of them changes.
void Url::update_href() {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without "/." a path starting "//" would read back as a host.
    out += "/.";
  }
  // For the segments ["", "x"] this appends "//x", which after the "/." above reads "/.//x".
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  href_ = std::move(out);
}

}  // namespace framework
