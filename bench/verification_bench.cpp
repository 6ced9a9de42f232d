// One server check against a local HTTP server: a new client, a connection, the request
// and the decoding of the answer. Each repetition is one check; the "median" line over
// 100 repetitions is the figure to read.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "local_server.hpp"
#include "serveur/adresse.hpp"
#include "serveur/verification.hpp"

namespace {

void VerificationLocale(benchmark::State& state) {
  static test_support::LocalServer serveur([](httplib::Server& s) {
    s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"logiciel":"solvane","version":"4.2"})", "application/json");
    });
  });
  const auto adresse = solvane::normaliser_adresse(serveur.url());
  if (!adresse) throw std::runtime_error(adresse.error());
  for (auto _ : state) {
    auto resultat = solvane::verifier_serveur(*adresse);
    if (!resultat) {
      state.SkipWithError(resultat.error().c_str());
      break;
    }
  }
}
BENCHMARK(VerificationLocale)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
