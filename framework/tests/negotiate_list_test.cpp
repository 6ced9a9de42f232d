/*
 * Checks how a list of origins becomes one comma-separated string. Opaque origins and hosts
 * containing a comma are left out, and when nothing remains the result is about:blank.
 */
#include "negotiate_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using framework::Origin;
using framework::detail::negotiate_trusted_list;

Origin origin_of(const char* url) { return framework::Url::parse(url).value().origin(); }

TEST(NegotiateTrustedList, NamesExactlyTheGivenOriginsAndNeverNothing) {
  const struct {
    const char* name;
    std::vector<Origin> origins;
    std::string expected;
  } cases[] = {
      // An empty value would trust every https address.
      {"none", {}, "about:blank"},
      {"one, default port", {origin_of("https://intranet.example.org/")}, "https://intranet.example.org"},
      {"several, ports kept",
       {origin_of("https://a.example.org:8443/"), origin_of("http://localhost:9000/"), origin_of("https://[::1]/")},
       "https://a.example.org:8443,http://localhost:9000,https://[::1]"},
      {"a comma in a host would split it", {origin_of("https://a,b.example.org/")}, "about:blank"},
      {"the others stay", {origin_of("https://a,b.example.org/"), origin_of("https://c.example.org/")},
       "https://c.example.org"},
      {"opaque", {Origin::opaque()}, "about:blank"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(negotiate_trusted_list(c.origins), c.expected) << c.name;
  }
}

}  // namespace
