#include "failure.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

namespace framework::http::detail {
namespace {

struct Kind {
  const char* description;
  bool while_connecting;
};

// Our own words for each class of failure. Callers search these texts for keywords, so a
// failed certificate verification always says "certificate" and a name failure always
// says "dns" and "resolve"; no other class may use those words ("certificat", "trust",
// "dns", "resolve", "no such host", "nodename"), and none repeats the address.
Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {"dns error: could not resolve the host name", true};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {"dns error: could not resolve the proxy name", true};
    case CURLE_COULDNT_CONNECT:
      return {"could not connect to the server", true};
    case CURLE_OPERATION_TIMEDOUT:
      return {"operation timed out", false};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {"the server's certificate is not trusted or does not match the host", true};
    case CURLE_SSL_CACERT_BADFILE:
      return {"the trusted certificate authorities could not be loaded", true};
    case CURLE_SSL_CRL_BADFILE:
      return {"the certificate revocation list could not be loaded", true};
    case CURLE_SSL_ISSUER_ERROR:
      return {"the server's certificate issuer check failed", true};
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return {"the server's certificate key does not match the pinned key", true};
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {"the server's certificate status is invalid", true};
    case CURLE_SSL_CERTPROBLEM:
      return {"the local client credentials could not be used", true};
    case CURLE_SSL_CLIENTCERT:
      return {"the server asks for client credentials", true};
    case CURLE_SSL_CONNECT_ERROR:
      // Not about the certificate (that is CURLE_PEER_FAILED_VERIFICATION): an https
      // address for a port that speaks plain http, a peer hanging up, no common protocol.
      return {"tls handshake failed", true};
    case CURLE_SSL_CIPHER:
      return {"no acceptable tls cipher", true};
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return {"the tls engine could not be set up", true};
    case CURLE_TOO_MANY_REDIRECTS:
      return {"too many redirects", false};
    case CURLE_GOT_NOTHING:
      return {"the server closed the connection without answering", false};
    case CURLE_WEIRD_SERVER_REPLY:
      return {"the server's answer is not valid http", false};
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {"http/2 protocol error", false};
    case CURLE_SEND_ERROR:
      return {"sending the request failed", false};
    case CURLE_RECV_ERROR:
      return {"receiving the answer failed", false};
    case CURLE_PARTIAL_FILE:
      return {"the answer ended before its announced length", false};
    case CURLE_BAD_CONTENT_ENCODING:
      return {"the answer's content encoding is invalid", false};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {"unsupported protocol or answer", false};
    case CURLE_URL_MALFORMAT:
      return {"malformed url", false};
    case CURLE_OUT_OF_MEMORY:
      return {"out of memory", false};
    default:
      return {curl_easy_strerror(code), false};
  }
}

// The failures of the certificate check itself, the only ones whose verification result
// means something.
bool is_verification_code(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// What went wrong with the proxy, when the failure is the proxy's: nothing reached the
// server, so this is neither the server's name, nor its refusal, nor its silence.
std::optional<std::string> proxy_failure(const CurlReport& report) {
  if (report.proxy.empty()) return std::nullopt;
  if (report.tunnel_status >= 300) {
    return "refused the connection (answer " + std::to_string(report.tunnel_status) + ")";
  }
  switch (report.code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "is unknown on this network";
    // With a proxy, the only connection libcurl opens is the one to the proxy.
    case CURLE_COULDNT_CONNECT:
      return "could not be reached";
    case CURLE_PROXY:
      return "refused the request";
    case CURLE_OPERATION_TIMEDOUT:
      if (report.connect_time == 0) return "did not answer";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

RequestError negotiate_refused_error(const std::string& url) {
  RequestError error;
  error.description = "request for " + url + " failed: the server refused the session's kerberos sign-in";
  error.causes.emplace_back("negotiate sign-in refused");
  error.negotiate_refused = true;
  return error;
}

RequestError proxy_lookup_error(const std::string& url, const std::string& reason) {
  RequestError error;
  error.description = "request for " + url + " failed: the proxy to use could not be determined: " + reason;
  error.causes.emplace_back("no proxy answer");
  error.proxy_failed = true;
  return error;
}

RequestError request_error(const std::string& url, const CurlReport& report) {
  if (std::optional<std::string> what = proxy_failure(report)) {
    // A class of its own, not connecting, nor timed out: those words are about the server.
    // The cause does not name the proxy, whose name could hold any keyword.
    RequestError error;
    error.description = "request for " + url + " failed: the proxy " + report.proxy + " " + *what;
    if (!report.detail.empty()) error.description += ": " + report.detail;
    error.causes.push_back("the proxy " + *what);
    error.proxy_failed = true;
    error.code = report.code;
    return error;
  }
  const Kind kind = kind_of(report.code);
  RequestError error;
  error.description = "request for " + url + " failed: " + kind.description;
  if (!report.detail.empty()) error.description += ": " + report.detail;
  error.causes.emplace_back(kind.description);
  // libcurl's own text (kept in the description) often names the host or the address, so
  // it is not a cause: a host called "certificat.example" must not read as a certificate
  // failure.
  if (report.os_error != 0) {
    error.causes.push_back("os error " + std::to_string(report.os_error) + ": " +
                           std::error_code(static_cast<int>(report.os_error), std::generic_category()).message());
  }
  if (report.tls_verify != 0 && is_verification_code(report.code)) {
    error.causes.push_back("certificate verification result " + std::to_string(report.tls_verify));
  }
  error.timed_out = report.code == CURLE_OPERATION_TIMEDOUT || report.os_error == ETIMEDOUT;
  error.while_connecting = kind.while_connecting;
  error.code = report.code;
  return error;
}

std::string body_error(const CurlReport& report) {
  std::string text = std::string("reading the answer failed: ") + kind_of(report.code).description;
  if (!report.detail.empty()) text += " (" + report.detail + ")";
  return text;
}

}  // namespace framework::http::detail
