#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include "ca_bundle.hpp"
#include "client_certificate.hpp"
#include "curl_handle.hpp"
#include "failure.hpp"
#include "framework/http.hpp"
#include "framework/runtime.hpp"
#include "framework/url.hpp"
#include "invariant.hpp"
#include "proxy.hpp"
#include "url/ascii.hpp"

namespace framework::http {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Whether a WWW-Authenticate value offers the Negotiate scheme: one of its comma-separated
// elements starts with that word.
bool offers_negotiate(std::string_view value) {
  constexpr std::string_view kScheme = "Negotiate";
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view element = trim(value.substr(0, comma));
    const std::string_view word = element.substr(0, element.find(' '));
    if (url_detail::equals_ignoring_ascii_case(word, kScheme)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// What arrives during one transfer. libcurl reports every response of a redirect chain
// through the header callback; only the last one is kept.
struct Transfer {
  bool follows_redirects = false;
  bool skip_failed_bodies = false;
  // With Negotiate allowed: the handle and the requested URL's origin, to tell where a
  // challenge comes from.
  bool negotiate = false;
  CURL* handle = nullptr;
  std::optional<Origin> requested_origin;
  // Ended at a Negotiate challenge of another origin, which gets no ticket.
  bool negotiate_elsewhere = false;
  bool negotiate_asked = false;
  std::optional<std::size_t> max_body_bytes;
  bool too_large = false;
  // Set when the exchange was ended on purpose at a refused status's head.
  bool skipped_body = false;
  long status = 0;
  std::string reason;
  Headers headers;
  bool has_location = false;
  std::string body;
  // The head of the response that ends the exchange has arrived: a failure from now on
  // concerns its body.
  bool final_head = false;

  // False ends the transfer.
  bool header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      status = 0;
      reason.clear();
      headers.clear();
      body.clear();
      has_location = false;
      negotiate_asked = false;
      final_head = false;
      // "HTTP/1.1 404 Not Found" or "HTTP/2 200"
      std::string_view rest = trim(line);
      std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return true;
      rest = rest.substr(space + 1);
      space = rest.find(' ');
      std::string_view code = rest.substr(0, space);
      for (char c : code) {
        if (c < '0' || c > '9') return true;
        status = status * 10 + (c - '0');
      }
      if (space != std::string_view::npos) reason = std::string(trim(rest.substr(space + 1)));
      return true;
    }
    std::string_view content = trim(line);
    if (content.empty()) {
      const bool informational = status < 200;
      const bool redirect_to_follow = follows_redirects && has_location && status >= 300 && status < 400;
      final_head = !informational && !redirect_to_follow;
      // libcurl answers a Negotiate challenge with a new request only after this head, and
      // reads the body of the 401 itself: ending the exchange here would stop it. Yet after
      // a redirect to another origin it sends no ticket and still asks again, until the
      // redirect limit: that challenge ends the exchange here.
      if (negotiate && status == 401 && negotiate_asked && !from_requested_origin()) {
        negotiate_elsewhere = true;
        return false;
      }
      const bool may_sign_in = negotiate && status == 401;
      if (final_head && skip_failed_bodies && (status < 200 || status > 299) && !may_sign_in) {
        skipped_body = true;
        return false;
      }
      return true;
    }
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = trim(content.substr(0, colon));
    if (url_detail::equals_ignoring_ascii_case(name, "Location")) has_location = true;
    if (url_detail::equals_ignoring_ascii_case(name, "WWW-Authenticate") && offers_negotiate(content.substr(colon + 1))) {
      negotiate_asked = true;
    }
    headers.emplace_back(std::string(name), std::string(trim(content.substr(colon + 1))));
    return true;
  }

  // Whether the response now arriving comes from the requested URL's origin; libcurl's
  // effective URL is the one being fetched, also while it follows redirects.
  bool from_requested_origin() const {
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr) return false;
    auto url = Url::parse(effective);
    return url && requested_origin && url->origin().same_origin(*requested_origin);
  }
};

// libcurl's callbacks follow the framework's one rule for C callbacks (invariant.hpp).
constexpr const char* kCallbackFailure = "uncaught exception in an HTTP client callback";

extern "C" std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  try {
    // 0 makes libcurl end the transfer.
    if (!static_cast<Transfer*>(user)->header_line(std::string_view(data, size * count))) return 0;
    return size * count;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

extern "C" int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  try {
    const auto& progress = *static_cast<const Progress*>(user);
    std::optional<std::uint64_t> announced;
    if (total > 0) announced = static_cast<std::uint64_t>(total);
    // Non-zero makes libcurl end the transfer.
    return progress(static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0)), announced) ? 0 : 1;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->max_body_bytes && transfer->body.size() + size * count > *transfer->max_body_bytes) {
      transfer->too_large = true;
      return 0;  // ends the transfer
    }
    transfer->body.append(data, size * count);
    return size * count;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

bool global_init() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// Every setopt below takes values libcurl documents as valid; any failure means this
// libcurl lacks a feature we need, which `get` reports as the request's failure.
struct Setter {
  CURL* handle;
  CURLcode first_error = CURLE_OK;
  template <class T>
  void operator()(CURLoption option, T value) {
    CURLcode code = curl_easy_setopt(handle, option, value);
    if (first_error == CURLE_OK) first_error = code;
  }
};

}  // namespace

Result<Client> Client::create(ClientOptions options) {
  if (!global_init()) return fail("the HTTP library could not be initialised");
  if (!options.proxies) options.proxies = detail::platform_proxies();
  std::string bundle;
  if (options.extra_ca_file) {
    auto made = detail::bundle_with(*options.extra_ca_file);
    if (!made) return made.failure();
    bundle = std::move(*made);
  }
  return Client(std::move(options), std::move(bundle));
}

Outcome Client::get(const std::string& url, const Headers& headers, const Progress& progress) const {
  detail::CurlReport report;
  detail::Easy easy(curl_easy_init());
  if (!easy) {
    report.code = CURLE_FAILED_INIT;
    return detail::request_error(url, report);
  }

  detail::ChosenProxy proxy;
  if (options_.proxies) {
    // The platform may ask a desktop service or run a configuration script.
    auto answer = runtime::blocking([&] { return options_.proxies->proxies_for(url); });
    if (!answer) return detail::proxy_lookup_error(url, answer.error());
    proxy = detail::choose_proxy(*answer);
  }
  report.proxy = proxy.name;

  Transfer transfer;
  transfer.follows_redirects = options_.max_redirects != 0;
  transfer.skip_failed_bodies = options_.skip_failed_bodies;
  transfer.negotiate = options_.negotiate;
  if (options_.negotiate) {
    transfer.handle = easy.get();
    if (auto requested = Url::parse(url)) transfer.requested_origin = requested->origin();
  }
  transfer.max_body_bytes = options_.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};

  detail::Slist header_list;
  for (const auto& [name, value] : headers) {
    curl_slist* grown = curl_slist_append(header_list.get(), (name + ": " + value).c_str());
    if (grown == nullptr) {
      report.code = CURLE_OUT_OF_MEMORY;
      return detail::request_error(url, report);
    }
    // The list's head never moves once it exists, so `grown` is the one list to own.
    static_cast<void>(header_list.release());
    header_list.reset(grown);
  }

  Setter set{easy.get()};
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  const char* protocols = options_.https_only ? "https" : "http,https";
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (options_.max_body_bytes) {
    // Refused at the head when the announced length is already too much.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options_.max_body_bytes));
  }
  // Empty means no proxy, and also that libcurl reads no proxy variable of the environment;
  // an empty exception list keeps it from reading no_proxy there.
  set(CURLOPT_PROXY, proxy.address.c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_FOLLOWLOCATION, transfer.follows_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, options_.max_redirects);
  if (options_.negotiate) {
    // libcurl authenticates only with a user name: the empty one stands for the session's
    // ticket. With this one method it offers the ticket with the first request, so that
    // without one the server's 401 ends the exchange at once; a redirect to another host,
    // port or scheme gets nothing (UNRESTRICTED_AUTH off), and a refusal ends in that 401.
    set(CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE);
    set(CURLOPT_USERPWD, ":");
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    set(CURLOPT_GSSAPI_DELEGATION, static_cast<long>(CURLGSSAPI_DELEGATION_NONE));
  }
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.user_agent.empty()) set(CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (options_.overall_timeout) {
    // libcurl reads 0 as "no limit", so a zero limit becomes the smallest real one.
    long ms = static_cast<long>(options_.overall_timeout->count());
    set(CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
  }
  if (options_.stall_timeout) {
    // Under one byte a second for the whole period: the peer has stopped sending.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(options_.stall_timeout->count())));
  }
  if (!ca_bundle_.empty()) {
    curl_blob blob{const_cast<char*>(ca_bundle_.data()), ca_bundle_.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }
  // Every transfer follows the server's requests for a client certificate, so that one
  // asked of a client that has none to give is told as such.
  detail::ClientCertificateState certificate;
  certificate.certificate = options_.client_certificate;
  certificate.origins = options_.client_certificate_origins;
  set(CURLOPT_SSL_CTX_FUNCTION, &detail::prepare_tls_context);
  set(CURLOPT_SSL_CTX_DATA, &certificate);
  if (header_list) set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  if (progress) {
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, const_cast<Progress*>(&progress));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  if (set.first_error != CURLE_OK) {
    report.code = set.first_error;
    return detail::request_error(url, report);
  }

  // The exchange may take seconds (or, without a limit, minutes): a declared long wait,
  // so the runtime's other tasks keep their workers.
  report.code = runtime::blocking([&] { return curl_easy_perform(easy.get()); });
  if (report.code == CURLE_OK) {
    Response response;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // The challenges seen over the whole exchange: a 401 after Negotiate was offered is the
    // sign-in's refusal, whether or not the last answer repeats the challenge.
    long offered = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTPAUTH_AVAIL, &offered);
    if (options_.negotiate && status == 401 && (offered & static_cast<long>(CURLAUTH_NEGOTIATE)) != 0) {
      return detail::negotiate_refused_error(url);
    }
    response.status = status != 0 ? status : transfer.status;
    response.reason = std::move(transfer.reason);
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    return response;
  }

  if (transfer.negotiate_elsewhere) return detail::negotiate_refused_error(url);
  report.detail = error_buffer;
  curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &report.os_error);
  curl_easy_getinfo(easy.get(), CURLINFO_SSL_VERIFYRESULT, &report.tls_verify);
  curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &report.tunnel_status);
  curl_easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &report.connect_time);
  // Too many redirects is decided on a redirect's head, never on a body. An answer over
  // the size limit is one whose head has come, whether its length was announced or not.
  const bool too_large = transfer.too_large || report.code == CURLE_FILESIZE_EXCEEDED;
  if ((transfer.final_head || too_large) && report.code != CURLE_TOO_MANY_REDIRECTS) {
    Response response;
    response.status = transfer.status;
    response.reason = std::move(transfer.reason);
    response.headers = std::move(transfer.headers);
    if (too_large) {
      response.body_error = fail(
          "the answer is larger than the allowed " + std::to_string(options_.max_body_bytes.value_or(0)) + " bytes",
          FailureKind::too_large);
    } else {
      response.body = std::move(transfer.body);
      if (!transfer.skipped_body) response.body_error = detail::body_error(report);
    }
    return response;
  }
  RequestError error = detail::request_error(url, report);
  error.client_certificate = certificate.problem(report.code);
  if (error.client_certificate) error.kind = FailureKind::client_certificate;
  return error;
}

}  // namespace framework::http
