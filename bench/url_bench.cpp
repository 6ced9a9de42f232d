// Cost of parsing the kinds of address the client meets: server roots typed by the user,
// page addresses checked on every navigation, relative resolution, IDN and IP hosts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

#include "framework/url.hpp"

namespace {

struct Address {
  const char* name;
  std::string_view input;
  std::string_view base;  // empty: parsed without a base
};

constexpr Address kAddresses[] = {
    {"server root", "https://reservation.example.org", ""},
    {"server root with port", "https://reservation.example.org:8443/", ""},
    {"page with path, query, fragment", "https://reservation.example.org/app/planning/semaine?date=2024-05-13&salle=12#lundi", ""},
    {"relative path against base", "api/bureau", "https://reservation.example.org/"},
    {"dot segments against base", "../documents/./rapport%20final.pdf?v=2", "https://reservation.example.org/app/planning/"},
    {"IDN host", "https://r\xC3\xA9servation.b\xC3\xBC" "cher.example/", ""},
    {"IPv4 host", "http://127.0.0.1:8080/api/bureau", ""},
    {"IPv6 host", "https://[2001:db8:0:0:0:0:0:1]:8443/index.html", ""},
    {"data URL", "data:text/html,%3Ch1%3EBonjour%3C/h1%3E", ""},
};

void BM_Parse(benchmark::State& state) {
  const Address& address = kAddresses[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(address.name);
  std::optional<framework::Url> base;
  if (!address.base.empty()) {
    framework::Result<framework::Url> parsed = framework::Url::parse(address.base);
    if (!parsed) std::abort();
    base.emplace(std::move(parsed).value());
  }
  // A parse that fails would measure the wrong path.
  if (!framework::Url::parse(address.input, base ? &*base : nullptr)) std::abort();
  for (auto _ : state) {
    framework::Result<framework::Url> url = framework::Url::parse(address.input, base ? &*base : nullptr);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_Parse)->DenseRange(0, static_cast<int>(std::size(kAddresses)) - 1);

// Same-origin test as the navigation policy does it: parse, then compare origins.
void BM_SameOriginCheck(benchmark::State& state) {
  const framework::Origin server = framework::Url::parse("https://reservation.example.org/").value().origin();
  for (auto _ : state) {
    framework::Result<framework::Url> url =
        framework::Url::parse("https://reservation.example.org/app/planning?semaine=20");
    bool same = url.ok() && url->origin().same_origin(server);
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_SameOriginCheck);

}  // namespace

BENCHMARK_MAIN();
