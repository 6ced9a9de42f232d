// What the program relies on beyond the web-platform-tests tables: origin identity and
// equality, default ports, origin text, input that is not well-formed UTF-8, and strict
// domain-to-ASCII.
#include "framework/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::default_port;
using framework::domain_to_ascii;
using framework::Origin;
using framework::Url;

// A text that does not parse is recorded as a failure, and the caller gets a fresh opaque origin,
// which equals no other, so the test can go on without reading a missing url.
Origin origin_of(const std::string& text) {
  const framework::Result<Url> url = Url::parse(text);
  EXPECT_TRUE(url.ok()) << text;
  return url.ok() ? url->origin() : Origin::opaque();
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A blob URL takes the origin of the http or https URL inside it; with ws inside it gets an
  // opaque one. The last four rows have the same text on both sides and still differ, because each
  // parse makes a new opaque origin.
  const Case cases[] = {
      {"https://example.com/", "https://example.com/a/b?q#f", true},
      {"https://example.com:443/", "https://example.com/", true},
      {"HTTPS://EXAMPLE.com/", "https://example.com/", true},
      {"https://example.com/", "https://example.com:8443/", false},
      {"https://example.com/", "http://example.com/", false},
      {"https://example.com/", "https://www.example.com/", false},
      {"blob:https://example.com/3f5c", "https://example.com/", true},
      {"blob:https://example.com:8443/3f5c", "https://example.com/", false},
      {"blob:ws://example.com/3f5c", "ws://example.com/", false},
      {"blob:not a url", "blob:not a url", false},
      {"data:text/html,x", "data:text/html,x", false},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"about:blank", "about:blank", false},
  };
  // Compared in both directions, so that a same_origin that depends on which side it is called on
  // is caught.
  for (const Case& c : cases) {
    EXPECT_EQ(origin_of(c.a).same_origin(origin_of(c.b)), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(origin_of(c.b).same_origin(origin_of(c.a)), c.same) << c.b << " vs " << c.a;
  }
}

// Identity belongs to the origin object and its copies, not to the URL text: the copy matches, but
// a second parse of the same text does not.
TEST(UrlOrigin, OpaqueOriginIsEqualOnlyToItself) {
  const Origin first = origin_of("data:text/plain,x");
  const Origin copy = first;
  EXPECT_TRUE(first.is_opaque());
  EXPECT_TRUE(first.same_origin(copy));
  EXPECT_FALSE(first.same_origin(origin_of("data:text/plain,x")));
  EXPECT_FALSE(Origin::opaque().same_origin(Origin::opaque()));
  EXPECT_FALSE(first.same_origin(Origin::tuple("https", "example.com", std::nullopt)));
  // Opaque origins have this text in common, so comparing serialised origins cannot replace
  // same_origin.
  EXPECT_EQ(first.serialize(), "null");
}

// tuple() drops a port that is the default of its own scheme, so port() is empty for https with
// 443. With http the same 443 is not the default and keeps the origins apart.
TEST(UrlOrigin, DefaultPortWrittenOutIsTheAbsentPort) {
  const Origin written = Origin::tuple("https", "example.com", 443);
  const Origin absent = Origin::tuple("https", "example.com", std::nullopt);
  EXPECT_TRUE(written.same_origin(absent));
  EXPECT_EQ(written.port(), std::nullopt);
  EXPECT_EQ(written.serialize(), "https://example.com");
  EXPECT_FALSE(Origin::tuple("http", "example.com", 443).same_origin(Origin::tuple("http", "example.com", std::nullopt)));
}

TEST(UrlOrigin, SerialisationKeepsOnlyANonDefaultPort) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // The split literal in the "cher.de" row is needed: a hex escape takes in every hex digit that
  // follows, so an unsplit \xBC would also swallow the "c".
  const Case cases[] = {
      {"https://Example.COM:8443/path?q#f", "https://example.com:8443"},
      {"https://example.com:443/", "https://example.com"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"https://b\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de"},
      {"wss://[::1]:9000/", "wss://[::1]:9000"},
      {"blob:http://example.org:88/", "http://example.org:88"},
  };
  for (const Case& c : cases) {
    const Origin origin = origin_of(c.url);
    EXPECT_EQ(origin.serialize(), c.origin) << c.url;
    // The origin text parses back to the server's root, as the canonical address needs.
    const framework::Result<Url> root = Url::parse(origin.serialize());
    ASSERT_TRUE(root.ok()) << c.origin;
    // The origin text has no path, and parsing gives it "/", so the address is the origin plus one
    // slash.
    EXPECT_EQ(root->href(), std::string(c.origin) + "/");
    EXPECT_TRUE(root->origin().same_origin(origin)) << c.url;
  }
}

// The scheme is matched exactly and in lower case: "HTTP" has no default port, so a caller has to
// pass the scheme already lowered.
TEST(UrlDefaultPort, OnlySpecialNetworkSchemesHaveOne) {
  struct Case {
    const char* scheme;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
      {"file", std::nullopt}, {"blob", std::nullopt}, {"HTTP", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(default_port(c.scheme), c.port) << c.scheme;
}

TEST(UrlParse, IllFormedUtf8ReadsAsReplacementCharacters) {
  struct Case {
    const char* name;
    std::string input;
    const char* href;  // nullptr: the parse fails
  };
  // The replacement character is EF BF BD in UTF-8, hence %EF%BF%BD. The truncated E2 82 is a
  // valid start and becomes one replacement, but ED cannot be followed by A0, so the surrogate's
  // three bytes become three. In a domain the replacement is not allowed and the parse fails,
  // while an opaque host percent-encodes it.
  const Case cases[] = {
      {"stray byte in path", "https://example.com/a\xFF" "b", "https://example.com/a%EF%BF%BDb"},
      {"truncated sequence in query", "https://example.com/?\xE2\x82", "https://example.com/?%EF%BF%BD"},
      {"encoded surrogate in fragment", "https://example.com/#\xED\xA0\x80",
       "https://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"stray byte in a domain", "https://exa\xC3mple.com/", nullptr},
      {"percent-encoded stray byte in a domain", "https://exa%C3mple.com/", nullptr},
      {"stray byte in an opaque host", "foo://h\x80/", "foo://h%EF%BF%BD/"},
  };
  for (const Case& c : cases) {
    const framework::Result<Url> url = Url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.ok()) << c.name;
    } else {
      ASSERT_TRUE(url.ok()) << c.name << ": " << url.error();
      EXPECT_EQ(url->href(), c.href) << c.name;
    }
  }
}

// A DNS label may have 1 to 63 bytes. Lengths 63 and 64 test that limit from both sides, and
// "a..com" has an empty label; only strict mode refuses these.
TEST(UrlDomainToAscii, StrictModeChecksDnsLengths) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  struct Case {
    std::string domain;
    bool lenient_ok;
    bool strict_ok;
  };
  const Case cases[] = {
      {label63 + ".com", true, true},
      {label64 + ".com", true, false},
      {"a..com", true, false},
      {"b\xC3\xBC" "cher.de", true, true},
      {"xn--a.com", true, false},  // Punycode is only checked when the name is not all ASCII, or strictly
  };
  for (const Case& c : cases) {
    // The second argument turns strict mode on. Each domain goes through both modes, so a row
    // shows what strictness alone changes.
    EXPECT_EQ(domain_to_ascii(c.domain, false).ok(), c.lenient_ok) << c.domain;
    EXPECT_EQ(domain_to_ascii(c.domain, true).ok(), c.strict_ok) << c.domain;
  }
}

}  // namespace
