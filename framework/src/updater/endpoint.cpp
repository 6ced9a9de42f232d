#include "framework/updater/endpoint.hpp"

#include <array>
#include <string>
#include <utility>

#include "messages.hpp"

namespace framework::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<Url> join_endpoint(const Url& server, std::string_view path_template) {
  return Url::parse(server.href() + std::string(path_template));
}

Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure) {
  if (!allow_insecure && endpoint.scheme() != "https") return fail(std::string(messages::kInsecureEndpoint));
  return success();
}

Result<Url> fill_endpoint(const Url& endpoint, const Platform& platform, std::string_view current_version) {
  const std::string version = encode_version(current_version);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
      {"current_version", version},
  }};
  // The URL parser has already percent-encoded braces in the path, so those forms go first.
  std::string text = endpoint.href();
  for (const auto& [name, value] : values) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replace_all(text, "{{" + std::string(name) + "}}", value);
  return Url::parse(text);
}

}  // namespace framework::updater
