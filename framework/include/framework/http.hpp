// A small blocking HTTP client over libcurl, for background threads only.
// TLS is verified against the system's trust store; a test may add one extra CA file,
// never switch verification off. A failed request has a kind for callers to decide on, and
// keeps the chain of its causes for whoever looks into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framework/client_certificate.hpp"
#include "framework/result.hpp"

namespace framework::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Which proxies a request for a URL goes through, the one to try first first, each as a URL:
// "direct://" for none; http, https, socks, socks4, socks4a and socks5 proxies, with their
// credentials, if any, in the user info. Implementations answer on any thread and may block
// briefly (a desktop service, a configuration script). An empty list means no proxy.
class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  virtual Result<std::vector<std::string>> proxies_for(const std::string& url) const = 0;
};

// Installs the platform's resolver, the one its web views follow, for every client made
// without one of its own. A backend calls it once at start-up; until then (tests, tools)
// such clients connect directly. Never the environment's proxy variables: the platform
// decides whether they count. Any thread.
void use_platform_proxies(std::shared_ptr<const ProxyResolver> resolver);

struct ClientOptions {
  std::string user_agent;
  // Limit for the whole exchange (connection, TLS, request, head and body); none = no limit.
  std::optional<std::chrono::milliseconds> overall_timeout;
  long max_redirects = 10;
  // Test option: a PEM file of certificate authorities trusted besides the system's.
  std::optional<std::string> extra_ca_file;
  // Ends an exchange whose peer has sent nothing for this long once connected (head or
  // body), reported as a time-out; none = wait for ever. For long transfers without an
  // overall limit.
  std::optional<std::chrono::seconds> stall_timeout;
  // Ends the exchange at the head of a final response whose status is outside 2xx: its
  // body is not read (the response comes back with an empty body and no body error).
  bool skip_failed_bodies = false;
  // Every request and every redirect over https only: a redirect elsewhere fails before the
  // other server is asked.
  bool https_only = false;
  // Answers an HTTP "Negotiate" challenge of the requested URL's origin with the session's
  // Kerberos ticket (SPNEGO), never delegating it; after a redirect to another origin no
  // ticket is sent. Only for an origin the user's organisation trusts with the ticket.
  bool negotiate = false;
  // A body longer than this ends the exchange, with a body error saying so and the body
  // dropped; none = no limit.
  std::optional<std::size_t> max_body_bytes;
  // Asked before each request which proxy to use; none = the platform's, taken when the
  // client is made. Redirects go through the proxy of the requested URL.
  std::shared_ptr<const ProxyResolver> proxies;
  // Presented when a server of one of `client_certificate_origins` (serialised origins,
  // "https://host[:port]") asks for a client certificate, redirects included; a server of
  // any other origin that asks gets none.
  std::shared_ptr<const ClientCertificate> client_certificate;
  std::vector<std::string> client_certificate_origins;
};

struct Response {
  long status = 0;
  std::string reason;  // reason phrase of the final response, e.g. "Not Found"
  Headers headers;     // of the final response
  std::string body;
  // Set when the head arrived but reading the body failed: `timed_out` (the time limit),
  // `too_large` (over `max_body_bytes`), `stopped` (by the progress handler) or another kind.
  std::optional<Failure> body_error;
};

struct RequestError {
  // Decided from the HTTP library's code, never from its words: `certificate` (not trusted),
  // `timed_out` (the overall limit or a connection time-out), `host_not_found`,
  // `connection` (failed while establishing it), `proxy`, `sign_in_refused` (with
  // `negotiate`, the server asked for the session's ticket and still refused the request:
  // there is no ticket or it did not accept the one sent), `client_certificate`, or `other`.
  FailureKind kind = FailureKind::other;
  std::string description;          // the failure itself, in English; it names the requested URL
  std::vector<std::string> causes;  // underlying causes, outermost first, for a report
  // Set when the server asked for a client certificate and the failure comes from that.
  std::optional<ClientCertificateProblem> client_certificate;
  long code = 0;                    // the HTTP library's own number for the failure (libcurl's)
};

// The certificate a server presents, as this machine sees it.
struct PeerCertificate {
  std::string subject;
  std::string issuer;
  std::string not_after;  // the end of its validity, as the TLS library writes it
  bool trusted = false;   // verified against the trust store, name included
  // Why it is not trusted, in the TLS library's words; empty when it is.
  std::string rejection;
};

// The HTTP library's name and version, e.g. "libcurl 7.88.1". Any thread.
std::string library_version();

using Outcome = std::variant<Response, RequestError>;

// Told, on the requesting thread, how much of the body has arrived and, when the server
// announced it, how much will; answering false ends the exchange, which then fails as
// stopped by the caller.
using Progress = std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Thread-compatible: one client per thread or per request. Keeps no connection,
// cookie or cache beyond its own lifetime.
class Client {
 public:
  // Fails when the HTTP library cannot be initialised or `extra_ca_file` cannot be read.
  static Result<Client> create(ClientOptions options);

  // A GET with the given extra headers ("Name", "value"). Blocks (a declared long wait of
  // the runtime when called from one of its tasks) until the exchange ends or
  // the overall limit expires; each call opens its own connections. Follows redirects (http
  // and https, or https alone) up to `max_redirects`. A failure before the final response head is a
  // RequestError, and so is a refused Negotiate sign-in; a failure while reading its body is a
  // Response with `body_error` set.
  // `progress`, when given, is told as the body arrives and may stop the exchange.
  Outcome get(const std::string& url, const Headers& headers = {}, const Progress& progress = {}) const;

  // The certificate the server of `url` (https) presents, through the same proxy and trust
  // store as get(): a connection and a TLS handshake, and nothing more, so that no request,
  // header or credential ever reaches the server. When verification refuses the server, a
  // second handshake without verification reads what it presented, and it is reported as
  // not trusted. Fails with the connection's failure when no handshake completes. Blocks
  // like get().
  Result<PeerCertificate> peer_certificate(const std::string& url) const;

 private:
  Client(ClientOptions options, std::string ca_bundle)
      : options_(std::move(options)), ca_bundle_(std::move(ca_bundle)) {}
  ClientOptions options_;
  std::string ca_bundle_;  // the system's authorities plus the extra file; empty = system only
};

}  // namespace framework::http
