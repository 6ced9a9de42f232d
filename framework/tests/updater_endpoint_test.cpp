/*
 * Checks how an update request's address is made and which schemes are allowed. join_endpoint puts
 * a path template under a server address, then fill_endpoint replaces the placeholders with the
 * platform and the version. check_endpoint_scheme is tested apart from these two.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/updater/config.hpp"
#include "framework/updater/endpoint.hpp"
#include "framework/updater/updater.hpp"
#include "framework/url.hpp"

namespace {

using framework::Url;
using framework::updater::check_endpoint_scheme;
using framework::updater::fill_endpoint;
using framework::updater::join_endpoint;
using framework::updater::Platform;

// Has no leading slash, so it extends the server's folder: under /sub/folder/ it gives
// /sub/folder/api/updates and so on.
constexpr const char* kTemplate = "api/updates/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}";
constexpr const char* kInsecure = "The configured updater endpoint must use a secure protocol like `https`.";
const Platform kLinux{"linux", "x86_64", "tar.gz"};

// Throws on bad text because gtest's fatal assertions cannot be used in a function that returns a
// value; the exception then fails the calling test.
Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  if (!parsed) throw std::runtime_error(text + ": " + parsed.error());
  return *parsed;
}

// Filled-in values are percent-encoded, in path and query alike: 1.0.1+2 becomes 1.0.1%2B2, since
// a bare plus in a query is often read as a space. A placeholder used twice is replaced twice.
TEST(UpdaterEndpoint, PlaceholdersAreFilledInPathAndQuery) {
  struct Case {
    const char* server;
    const char* path_template;
    const char* version;
    const char* request;
  };
  const Case cases[] = {
      {"https://app.example.org/", kTemplate, "1.0.1",
       "https://app.example.org/api/updates/linux/x86_64/tar.gz/1.0.1"},
      {"https://h.example:8443/sub/folder/", kTemplate, "1.0.1",
       "https://h.example:8443/sub/folder/api/updates/linux/x86_64/tar.gz/1.0.1"},
      {"https://h.example/", kTemplate, "1.0.1+2", "https://h.example/api/updates/linux/x86_64/tar.gz/1.0.1%2B2"},
      {"https://h.example/", kTemplate, "1.0.1-\xC3\xA9t\xC3\xA9",
       "https://h.example/api/updates/linux/x86_64/tar.gz/1.0.1-%C3%A9t%C3%A9"},
      // In a query the parser leaves braces as they are, so the literal forms are replaced.
      {"https://h.example/", "u?t={{target}}-{{arch}}&v={{current_version}}&b={{bundle_type}}", "1.0.1+2",
       "https://h.example/u?t=linux-x86_64&v=1.0.1%2B2&b=tar.gz"},
      {"https://h.example/", "{{target}}/{{target}}", "1.0.1", "https://h.example/linux/linux"},
  };
  for (const auto& c : cases) {
    // The template is joined before it is filled, so fill_endpoint works on a parsed URL, in whose
    // path the braces are already percent-encoded.
    auto endpoint = join_endpoint(url(c.server), c.path_template);
    ASSERT_TRUE(endpoint.ok()) << c.server << c.path_template << ": " << endpoint.error();
    auto request = fill_endpoint(*endpoint, kLinux, c.version);
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->href(), c.request);
  }
}

// The scheme is judged on the parsed URL, where it is in lower case, so HTTPS passes like https.
TEST(UpdaterEndpoint, OnlyHttpsUnlessInsecureTransportIsAllowed) {
  const struct {
    const char* endpoint;
    bool allow_insecure;
    bool accepted;
  } cases[] = {
      {"https://h.example/", false, true},  {"HTTPS://h.example/", false, true},
      {"http://127.0.0.1:8080/", false, false}, {"http://localhost/", false, false},
      {"ftp://h.example/", false, false},   {"http://127.0.0.1:8080/", true, true},
  };
  for (const auto& c : cases) {
    auto checked = check_endpoint_scheme(url(c.endpoint), c.allow_insecure);
    EXPECT_EQ(checked.ok(), c.accepted) << c.endpoint;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), kInsecure) << c.endpoint;
    }
  }
}

}  // namespace
