// Turns libcurl's report of a failed transfer into the client's description of it.
#pragma once

#include <curl/curl.h>

#include <string>

#include "framework/http.hpp"

namespace framework::http::detail {

// What libcurl said about a failed transfer, gathered right after it ended.
struct CurlReport {
  CURLcode code = CURLE_OK;
  std::string detail;       // the error buffer, possibly empty
  long os_error = 0;        // CURLINFO_OS_ERRNO
  long tls_verify = 0;      // CURLINFO_SSL_VERIFYRESULT
  std::string proxy;        // the proxy's name without credentials; empty = direct
  long tunnel_status = 0;   // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT
  curl_off_t connect_time = 0;  // CURLINFO_CONNECT_TIME_T: 0 while nothing is connected
};

// The failure of a request that got no final response head. `url` is the requested one.
RequestError request_error(const std::string& url, const CurlReport& report);

// The failure of a request whose final answer is a 401 to a Negotiate challenge.
RequestError negotiate_refused_error(const std::string& url);

// The failure of a request whose proxy could not be chosen: the platform's `reason`.
RequestError proxy_lookup_error(const std::string& url, const std::string& reason);

// A failure that struck while the body of the final response was read.
Failure body_error(const CurlReport& report);

}  // namespace framework::http::detail
