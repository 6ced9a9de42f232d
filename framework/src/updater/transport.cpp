/*
 * Builds the HTTP client for updater requests from the caller's options and configuration, and
 * supplies reason phrases for status codes.
 */
#include "transport.hpp"

namespace framework::updater {

const std::string_view kUpdaterUserAgent = "framework-updater/1.0";

namespace detail {

Result<http::Client> make_client(const UpdaterOptions& options, const UpdaterConfig& config, std::size_t max_body_bytes) {
  http::ClientOptions client;
  client.user_agent = std::string(kUpdaterUserAgent);
  // No overall limit: an archive on a slow line may take long and still arrive.
  client.overall_timeout = std::nullopt;
  // With no overall limit set, this is the setting that ends a transfer which has stopped making
  // progress.
  client.stall_timeout = options.stall_timeout;
  client.extra_ca_file = options.extra_ca_file;
  // Inverted on purpose: the configuration names the exception, so plain transport needs an
  // explicit opt-in.
  client.https_only = !config.dangerous_insecure_transport_protocol;
  // The limit comes from the caller, so a client for a small response and one for an archive can
  // differ.
  client.max_body_bytes = max_body_bytes;
  return http::Client::create(std::move(client));
}

std::string_view standard_reason(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status gives an empty text, which messages::download_status answers by printing
    // the number alone.
    default: return "";
  }
}

}  // namespace detail
}  // namespace framework::updater
