// URLs as the WHATWG URL Standard defines them: parsing (with or without a base),
// serialisation of the whole and of each component, origins, and domain-to-ASCII
// through ICU's UTS #46 processing. Values are immutable and cheap to copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

class Url;

// The origin of a URL: a tuple (scheme, host, port) or an opaque origin. Every opaque
// origin is distinct from every other one, including another computed for the same URL.
class Origin {
 public:
  // A new opaque origin, distinct from every other. Any thread.
  static Origin opaque();
  // A tuple origin; a port equal to the scheme's default is stored as absent.
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_id_ != 0; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }  // serialised host
  std::optional<std::uint16_t> port() const { return port_; }  // absent = the scheme's default

  // "same origin": both tuples with equal scheme, host and port, or the very same opaque origin.
  bool same_origin(const Origin& other) const;
  // ASCII serialisation: "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;

 private:
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

class Url {
 public:
  // The basic URL parser. Fails with a short English description of the validation
  // error that stopped it. Pure; any thread.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  // The serialisation (the `href` of the URL Standard's API).
  const std::string& href() const { return href_; }

  // Components as the URL Standard's API exposes them.
  std::string protocol() const;  // scheme followed by ":"
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // host, then ":" and the port when there is one
  std::string hostname() const;  // host alone; empty when there is none
  std::string port() const;      // decimal port, empty when absent or the default
  std::string pathname() const;
  std::string search() const;    // "" or "?" followed by the query
  std::string hash() const;      // "" or "#" followed by the fragment

  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  Url() = default;
  void update_href();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host (domain, IPv4, "[IPv6]", opaque or empty)
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// `text` with every byte of the URL Standard's component percent-encode set written as
// "%XX", as a value inside a query: it comes back whole from the page's URLSearchParams.
// Pure.
std::string encode_component(std::string_view text);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443,
// "ftp" 21), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL Standard's "domain to ASCII" (UTS #46 through ICU, CheckHyphens off,
// VerifyDnsLength as `be_strict`). A name that is all ASCII is only lower-cased unless
// `be_strict`. Fails when the domain is not valid or holds a forbidden character.
// Pure; any thread.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace framework
