// Presenting a client certificate from libcurl's OpenSSL connections: only to the origins
// the caller lists, only when the server asks, and what the server then answered.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/client_certificate.hpp"

namespace framework::http::detail {

// One transfer's state, set on each connection's TLS context before it connects. Used by
// one thread at a time, as the transfer itself.
struct ClientCertificateState {
  std::shared_ptr<const ClientCertificate> certificate;  // none: nothing is ever presented
  std::vector<std::string> origins;                       // serialised origins it is for
  // Of the connection being made: whether its origin is listed, whether its server asked,
  // what was presented, and the TLS alert the server sent last (-1: none).
  bool listed = false;
  bool asked = false;
  bool presented = false;
  std::optional<ClientCertificateProblem> local_problem;
  int alert = -1;

  // What went wrong with the client certificate once a transfer has failed with `code`
  // before any answer, if anything.
  std::optional<ClientCertificateProblem> problem(CURLcode code) const;
};

// libcurl's CURLOPT_SSL_CTX_FUNCTION: `user` is the transfer's ClientCertificateState.
extern "C" CURLcode prepare_tls_context(CURL* curl, void* ssl_context, void* user) noexcept;

}  // namespace framework::http::detail
