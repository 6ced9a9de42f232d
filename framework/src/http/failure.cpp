#include "failure.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

namespace framework::http::detail {
namespace {

struct Kind {
  const char* description;
  FailureKind kind;
};

// Each code's kind, and our own words for it: libcurl's text (kept in the description) often
// names the host or the address, and its wording changes between releases.
Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {"could not resolve the host name", FailureKind::host_not_found};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {"could not resolve the proxy name", FailureKind::proxy};
    case CURLE_COULDNT_CONNECT:
      return {"could not connect to the server", FailureKind::connection};
    case CURLE_OPERATION_TIMEDOUT:
      return {"operation timed out", FailureKind::timed_out};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {"the server's certificate is not trusted or does not match the host", FailureKind::certificate};
    case CURLE_SSL_CACERT_BADFILE:
      return {"the trusted certificate authorities could not be loaded", FailureKind::certificate};
    case CURLE_SSL_CRL_BADFILE:
      return {"the certificate revocation list could not be loaded", FailureKind::certificate};
    case CURLE_SSL_ISSUER_ERROR:
      return {"the server's certificate issuer check failed", FailureKind::certificate};
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return {"the server's certificate key does not match the pinned key", FailureKind::certificate};
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {"the server's certificate status is invalid", FailureKind::certificate};
    case CURLE_SSL_CERTPROBLEM:
      return {"the local client credentials could not be used", FailureKind::connection};
    case CURLE_SSL_CLIENTCERT:
      return {"the server asks for client credentials", FailureKind::connection};
    case CURLE_SSL_CONNECT_ERROR:
      // Not about the certificate (that is CURLE_PEER_FAILED_VERIFICATION): an https
      // address for a port that speaks plain http, a peer hanging up, no common protocol.
      return {"tls handshake failed", FailureKind::connection};
    case CURLE_SSL_CIPHER:
      return {"no acceptable tls cipher", FailureKind::connection};
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return {"the tls engine could not be set up", FailureKind::connection};
    case CURLE_TOO_MANY_REDIRECTS:
      return {"too many redirects", FailureKind::other};
    case CURLE_GOT_NOTHING:
      return {"the server closed the connection without answering", FailureKind::other};
    case CURLE_WEIRD_SERVER_REPLY:
      return {"the server's answer is not valid http", FailureKind::other};
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {"http/2 protocol error", FailureKind::other};
    case CURLE_SEND_ERROR:
      return {"sending the request failed", FailureKind::other};
    case CURLE_RECV_ERROR:
      return {"receiving the answer failed", FailureKind::other};
    case CURLE_PARTIAL_FILE:
      return {"the answer ended before its announced length", FailureKind::other};
    case CURLE_BAD_CONTENT_ENCODING:
      return {"the answer's content encoding is invalid", FailureKind::other};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {"unsupported protocol or answer", FailureKind::other};
    case CURLE_URL_MALFORMAT:
      return {"malformed url", FailureKind::other};
    case CURLE_OUT_OF_MEMORY:
      return {"out of memory", FailureKind::other};
    case CURLE_ABORTED_BY_CALLBACK:
      return {"stopped by the caller", FailureKind::stopped};
    default:
      return {curl_easy_strerror(code), FailureKind::other};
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
  error.kind = FailureKind::sign_in_refused;
  error.description = "request for " + url + " failed: the server refused the session's kerberos sign-in";
  error.causes.emplace_back("negotiate sign-in refused");
  return error;
}

RequestError proxy_lookup_error(const std::string& url, const std::string& reason) {
  RequestError error;
  error.kind = FailureKind::proxy;
  error.description = "request for " + url + " failed: the proxy to use could not be determined: " + reason;
  error.causes.emplace_back("no proxy answer");
  return error;
}

RequestError request_error(const std::string& url, const CurlReport& report) {
  if (std::optional<std::string> what = proxy_failure(report)) {
    // A kind of its own, not connecting, nor timed out: those are about the server.
    RequestError error;
    error.kind = FailureKind::proxy;
    error.description = "request for " + url + " failed: the proxy " + report.proxy + " " + *what;
    if (!report.detail.empty()) error.description += ": " + report.detail;
    error.causes.push_back("the proxy " + *what);
    error.code = report.code;
    return error;
  }
  const Kind kind = kind_of(report.code);
  RequestError error;
  // A connection that timed out underneath is a time-out, whatever step it broke, unless the
  // certificate was refused first.
  error.kind = report.os_error == ETIMEDOUT && kind.kind != FailureKind::certificate ? FailureKind::timed_out
                                                                                      : kind.kind;
  error.description = "request for " + url + " failed: " + kind.description;
  if (!report.detail.empty()) error.description += ": " + report.detail;
  error.causes.emplace_back(kind.description);
  if (report.os_error != 0) {
    error.causes.push_back("os error " + std::to_string(report.os_error) + ": " +
                           std::error_code(static_cast<int>(report.os_error), std::generic_category()).message());
  }
  if (report.tls_verify != 0 && is_verification_code(report.code)) {
    error.causes.push_back("certificate verification result " + std::to_string(report.tls_verify));
  }
  error.code = report.code;
  return error;
}

Failure body_error(const CurlReport& report) {
  const Kind kind = kind_of(report.code);
  std::string text = std::string("reading the answer failed: ") + kind.description;
  if (!report.detail.empty()) text += " (" + report.detail + ")";
  return fail(std::move(text), report.os_error == ETIMEDOUT ? FailureKind::timed_out : kind.kind);
}

}  // namespace framework::http::detail
