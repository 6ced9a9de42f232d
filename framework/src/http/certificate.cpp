// A look at the certificate a server presents: connect, shake hands, read, hang up. No
// request is ever sent, so a server this machine does not trust learns nothing but the
// name it was asked for.
#include <curl/curl.h>

#include <cstring>
#include <string_view>

#include "curl_handle.hpp"
#include "failure.hpp"
#include "framework/http.hpp"
#include "framework/runtime.hpp"
#include "proxy.hpp"

namespace framework::http {
namespace {

struct Handshake {
  CURLcode code = CURLE_OK;
  std::string detail;
  std::optional<PeerCertificate> certificate;  // the server's own, when the library read it
};

// The fields of the first certificate of the chain (the server's), from "Name:value" lines.
std::optional<PeerCertificate> server_certificate(CURL* handle) {
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &chain) != CURLE_OK || chain == nullptr ||
      chain->num_of_certs < 1) {
    return std::nullopt;
  }
  PeerCertificate certificate;
  for (curl_slist* line = chain->certinfo[0]; line != nullptr; line = line->next) {
    const std::string_view text(line->data);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, colon);
    const std::string value(text.substr(colon + 1));
    if (name == "Subject") certificate.subject = value;
    if (name == "Issuer") certificate.issuer = value;
    if (name == "Expire date") certificate.not_after = value;
  }
  return certificate;
}

Handshake shake_hands(const std::string& url, const detail::ChosenProxy& proxy, const std::string& ca_bundle,
                      std::optional<std::chrono::milliseconds> timeout, bool verify) {
  Handshake result;
  detail::Easy easy(curl_easy_init());
  if (!easy) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  CURLcode set = CURLE_OK;
  auto option = [&](CURLoption name, auto value) {
    CURLcode code = curl_easy_setopt(handle, name, value);
    if (set == CURLE_OK) set = code;
  };
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "https");
  // The connection and the handshake (through the proxy's tunnel, if any), then nothing.
  option(CURLOPT_CONNECT_ONLY, 1L);
  option(CURLOPT_CERTINFO, 1L);
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_ERRORBUFFER, error_buffer);
  option(CURLOPT_PROXY, proxy.address.c_str());
  option(CURLOPT_NOPROXY, "");
  option(CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  option(CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (timeout) option(CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(timeout->count())));
  if (!ca_bundle.empty()) {
    curl_blob blob{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_NOCOPY};
    option(CURLOPT_CAINFO_BLOB, &blob);
  }
  if (set != CURLE_OK) {
    result.code = set;
    return result;
  }
  result.code = runtime::blocking([&] { return curl_easy_perform(handle); });
  result.detail = error_buffer;
  if (result.code == CURLE_OK) result.certificate = server_certificate(handle);
  return result;
}

}  // namespace

std::string library_version() { return std::string("libcurl ") + curl_version_info(CURLVERSION_NOW)->version; }

Result<PeerCertificate> Client::peer_certificate(const std::string& url) const {
  detail::ChosenProxy proxy;
  if (options_.proxies) {
    auto answer = runtime::blocking([&] { return options_.proxies->proxies_for(url); });
    if (!answer) return fail(detail::proxy_lookup_error(url, answer.error()).description);
    proxy = detail::choose_proxy(*answer);
  }
  Handshake verified = shake_hands(url, proxy, ca_bundle_, options_.overall_timeout, true);
  if (verified.code == CURLE_OK) {
    if (!verified.certificate) return fail("the TLS library gave no certificate for " + url);
    verified.certificate->trusted = true;
    return std::move(*verified.certificate);
  }
  if (verified.code != CURLE_PEER_FAILED_VERIFICATION) {
    detail::CurlReport report;
    report.code = verified.code;
    report.detail = verified.detail;
    report.proxy = proxy.name;
    return fail(detail::request_error(url, report).description);
  }
  // Refused: a second handshake, which accepts anything, only to read what was presented.
  Handshake seen = shake_hands(url, proxy, ca_bundle_, options_.overall_timeout, false);
  if (seen.code != CURLE_OK || !seen.certificate) {
    return fail("the certificate of " + url + " could not be read: " +
                (seen.detail.empty() ? curl_easy_strerror(seen.code) : seen.detail));
  }
  seen.certificate->trusted = false;
  seen.certificate->rejection = verified.detail;
  return std::move(*seen.certificate);
}

}  // namespace framework::http
