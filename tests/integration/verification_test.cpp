// The server check against real servers on 127.0.0.1.
#include "serveur/verification.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "client.hpp"
#include "fenetres/incidents.hpp"
#include "config/version.hpp"
#include "local_server.hpp"
#include "test_ca.hpp"
#include "textes_attendus.hpp"

namespace {

using test_support::ClosedPort;
using test_support::LocalServer;
using test_support::RawServer;
using test_support::TestCa;
using test_support::verifier;

using namespace test_support::textes;
constexpr char kAccepte[] = "";  // the check succeeds

// Short enough to keep the suite quick, long enough for a loaded machine to answer.
constexpr std::chrono::milliseconds kDelaiCourt{1500};

// Only the time limit differs from the defaults. It goes with servers that stay silent or stop
// halfway, so that the wait ends after 1.5 s.
solvane::OptionsVerification avec_delai_court() {
  solvane::OptionsVerification options;
  options.delai = kDelaiCourt;
  return options;
}

// Checks a message of the "could not be reached" kind: the lead text, the client's
// description naming the requested URL, and the closing ")."
void attendre_injoignable(const std::string& message, const std::string& url) {
  EXPECT_TRUE(message.starts_with(kInjoignable)) << message;
  EXPECT_TRUE(message.ends_with(").")) << message;
  EXPECT_NE(message.find(url + "api/bureau"), std::string::npos) << message;
}

TEST(VerifierServeur, JugeLaPresentationDuServeur) {
  struct Cas {
    const char* nom;
    int statut;
    const char* type;
    std::string corps;
    std::string message;
  };
  // With a 2xx status the body alone decides, whatever the content type: one JSON object, white
  // space allowed around it, whose single `logiciel` key is the string "solvane" to the letter.
  // Outside 2xx the status decides and is quoted in the message, so the 404 case is refused
  // although its body would pass.
  const Cas cas[] = {
      {"exact presentation", 200, "application/json", R"({"logiciel":"solvane"})", kAccepte},
      {"other keys besides, white space around", 200, "application/json",
       " \n{\"version\": \"4.2\", \"logiciel\": \"solvane\", \"modules\": {\"a\": [1]}}\r\n", kAccepte},
      {"any 2xx status", 203, "application/json", R"({"logiciel":"solvane"})", kAccepte},
      {"served as text", 200, "text/plain", R"({"logiciel":"solvane"})", kAccepte},
      {"capitalised name", 200, "application/json", R"({"logiciel":"Solvane"})", kPasSolvane},
      {"trailing space", 200, "application/json", R"({"logiciel":"solvane "})", kPasSolvane},
      {"key given twice", 200, "application/json", R"({"logiciel":"solvane","logiciel":"solvane"})", kPasSolvane},
      {"trailing text", 200, "application/json", R"({"logiciel":"solvane"} ok)", kPasSolvane},
      {"byte-order mark", 200, "application/json", "\xEF\xBB\xBF{\"logiciel\":\"solvane\"}", kPasSolvane},
      {"no logiciel", 200, "application/json", R"({"nom":"solvane"})", kPasSolvane},
      {"logiciel null", 200, "application/json", R"({"logiciel":null})", kPasSolvane},
      {"logiciel not a string", 200, "application/json", R"({"logiciel":["solvane"]})", kPasSolvane},
      {"array", 200, "application/json", R"(["solvane"])", kPasSolvane},
      {"HTML page", 200, "text/html", "<!doctype html><title>Accueil</title><p>Bienvenue</p>", kPasSolvane},
      {"empty body", 200, "application/json", "", kPasSolvane},
      {"not found", 404, "application/json", R"({"logiciel":"solvane"})", "Ce serveur ne propose pas Solvane (réponse 404)."},
      {"server error", 500, "text/html", "<h1>Erreur</h1>", "Ce serveur ne propose pas Solvane (réponse 500)."},
      {"redirect without a location", 302, "text/plain", "", "Ce serveur ne propose pas Solvane (réponse 302)."},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case gets its own server. The handlers hold `c` by reference, which works because the
    // table outlives the server made inside the loop.
    LocalServer serveur([&](httplib::Server& s) {
      s.Get("/api/bureau", [&](const httplib::Request&, httplib::Response& r) {
        r.status = c.statut;
        r.set_content(c.corps, c.type);
      });
    });
    EXPECT_EQ(verifier(serveur.url()), c.message);
  }
}

TEST(VerifierServeur, SuitAuPlusDixRedirections) {
  struct Cas {
    int sauts;
    bool accepte;
  };
  // `sauts` is the total number of redirects: one from /api/bureau to /saut/1, then one per step
  // until /saut/`sauts` answers. With 10 that is 1 + 9 redirects, the last accepted count; 11 goes
  // one over the limit.
  for (const Cas c : {Cas{1, true}, Cas{3, true}, Cas{10, true}, Cas{11, false}}) {
    SCOPED_TRACE(c.sauts);
    LocalServer serveur([&](httplib::Server& s) {
      s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/saut/1"); });
      s.Get(R"(/saut/(\d+))", [&](const httplib::Request& q, httplib::Response& r) {
        const int n = std::stoi(q.matches[1]);
        if (n < c.sauts) {
          // Even steps answer 301 and odd ones 307, so longer chains mix permanent and temporary
          // redirects: with 3 hops, /saut/1 sends 307, /saut/2 sends 301 and /saut/3 gives the
          // presentation.
          r.set_redirect("/saut/" + std::to_string(n + 1), n % 2 == 0 ? 301 : 307);
        } else {
          r.set_content(R"({"logiciel":"solvane"})", "application/json");
        }
      });
    });
    const std::string message = verifier(serveur.url());
    if (c.accepte) {
      EXPECT_EQ(message, kAccepte);
    } else {
      attendre_injoignable(message, serveur.url());
      // The general "could not be reached" text also covers other failures; this word in the
      // description shows that the redirect limit was the cause.
      EXPECT_NE(message.find("redirect"), std::string::npos) << message;
    }
  }
}

// Runs the same check twice against one server and compares what the server saw: one GET per
// check, with the client's own User-Agent, each over its own connection.
TEST(VerifierServeur, EnvoieUneRequeteNeuveAChaqueVerification) {
  struct Vu {
    std::string methode, chemin, agent;
    int port_client;
  };
  // Declared before the server, so that both the mutex and the list outlive the handlers that use
  // them.
  std::mutex verrou;
  std::vector<Vu> vus;
  LocalServer serveur([&](httplib::Server& s) {
    s.Get("/api/bureau", [&](const httplib::Request& q, httplib::Response& r) {
      // Handlers run on the server's threads while the test reads the list from its own, so both
      // sides take the lock.
      std::lock_guard garde(verrou);
      vus.push_back({q.method, q.path, q.get_header_value("User-Agent"), q.remote_port});
      r.set_content(R"({"logiciel":"solvane"})", "application/json");
    });
  });
  ASSERT_EQ(verifier(serveur.url()), kAccepte);
  ASSERT_EQ(verifier(serveur.url()), kAccepte);

  std::lock_guard garde(verrou);
  // Must stop the test on failure, since the last comparison indexes both entries.
  ASSERT_EQ(vus.size(), 2u);
  for (const Vu& vu : vus) {
    EXPECT_EQ(vu.methode, "GET");
    EXPECT_EQ(vu.chemin, "/api/bureau");
    // The version macro has to expand to a string literal, because it is joined to the prefix at
    // compile time.
    EXPECT_EQ(vu.agent, "Solvane-Bureau/" SOLVANE_VERSION_TEXTE);
  }
  // The server keeps connections alive; only a new client opens a second one.
  EXPECT_NE(vus[0].port_client, vus[1].port_client);
}

TEST(VerifierServeur, NeFaitConfianceQuAuxAutoritesReconnues) {
  TestCa autorite;
  // A working authority that signed none of the certificates below: adding it must not make
  // another authority's certificates acceptable.
  TestCa autre_autorite;
  // Names both the address and the host name, so that one certificate serves the cases reached
  // either way.
  const auto pour_ip = autorite.issue({"IP:127.0.0.1", "DNS:localhost"});
  // Signed by the accepted authority, so only the name mismatch can cause the refusal.
  const auto pour_autre_nom = autorite.issue({"DNS:autre.exemple"});
  const auto presentation = [](httplib::Server& s) {
    s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"logiciel":"solvane"})", "application/json");
    });
  };
  struct Cas {
    const char* nom;
    const test_support::ServerCertificate* certificat;
    const char* hote;
    std::optional<std::string> autorite;
    std::string message;
  };
  // Each refused case changes one thing from the first, accepted one: no added authority, a
  // different authority, or a certificate for another name. All three must give the same
  // certificate message.
  const Cas cas[] = {
      {"authority added for the test", &pour_ip, "127.0.0.1", autorite.certificate().string(), kAccepte},
      {"host name instead of address", &pour_ip, "localhost", autorite.certificate().string(), kAccepte},
      {"system authorities only", &pour_ip, "127.0.0.1", std::nullopt, kCertificat},
      {"another authority added", &pour_ip, "127.0.0.1", autre_autorite.certificate().string(), kCertificat},
      {"certificate for another name", &pour_autre_nom, "127.0.0.1", autorite.certificate().string(), kCertificat},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    LocalServer serveur(presentation, *c.certificat);
    solvane::OptionsVerification options;
    // Left as nullopt, the check has only the system's authorities to rely on, and they do not
    // know the one generated for this test.
    options.autorite_supplementaire = c.autorite;
    EXPECT_EQ(verifier(serveur.url(c.hote), options), c.message);
  }
}

TEST(VerifierServeur, ClasseLesEchecsDeLaRequete) {
  // Three servers that accept the connection but give no valid HTTP answer: one stays silent with
  // the connection open, one closes without a byte, one sends text that is not a status line.
  RawServer muet("", RawServer::After::hold);
  RawServer raccroche("", RawServer::After::close);
  RawServer bavard("BONJOUR\r\n\r\n", RawServer::After::close);
  ClosedPort ferme;
  // Only the silent server needs the short limit; the other failures end by themselves.
  EXPECT_EQ(verifier(muet.url(), avec_delai_court()), kDelai);
  EXPECT_EQ(verifier(ferme.url()), kConnexion);
  // The .invalid top-level domain is reserved and never resolves, so this case does not depend on
  // any real host.
  EXPECT_EQ(verifier("serveur-solvane.invalid"), kIntrouvable);
  // These two have no sentence of their own and fall back to the general text, with the client's
  // description in brackets.
  attendre_injoignable(verifier(raccroche.url()), raccroche.url());
  attendre_injoignable(verifier(bavard.url()), bavard.url());
}

// One sentence per kind of failure, whoever tells it: failures met for real, their kind as
// the HTTP client decides it from its library's code, and the same reason on the start page
// (the check) and on a failure page (a load that failed the same way).
TEST(VerifierServeur, UnEchecReelDonneLaMemeRaisonPartout) {
  // This authority is never given to the client, so the certificate it issues meets a genuine
  // trust failure.
  TestCa autorite;
  const auto certificat = autorite.issue();
  LocalServer inconnu([](httplib::Server&) {}, certificat);
  // Speaks plain HTTP only. Reached through https, its handshake fails before any certificate is
  // seen, hence a connection failure and not a certificate one.
  LocalServer sans_tls([](httplib::Server&) {});
  RawServer muet("", RawServer::After::hold);
  ClosedPort ferme;
  const struct {
    const char* nom;
    std::string url;
    framework::FailureKind genre;
    const char* raison;
  } cas[] = {
      {"refused connection", ferme.url(), framework::FailureKind::connection, kConnexion},
      {"no TLS on the port", "https://127.0.0.1:" + std::to_string(sans_tls.port()) + "/",
       framework::FailureKind::connection, kConnexion},
      {"unknown name", "https://serveur-solvane.invalid/", framework::FailureKind::host_not_found, kIntrouvable},
      {"untrusted certificate", inconnu.url(), framework::FailureKind::certificate, kCertificat},
      {"silence", muet.url(), framework::FailureKind::timed_out, kDelai},
  };
  // Calls the HTTP client directly, not through the check, so that the failure kind can be
  // compared as well as the final sentence.
  framework::http::ClientOptions options;
  options.overall_timeout = kDelaiCourt;
  auto client = framework::http::Client::create(options);
  ASSERT_TRUE(client.ok()) << client.error();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto issue = client->get(c.url + "api/bureau");
    // Must stop the test on failure: std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<framework::http::RequestError>(issue));
    const auto& echec = std::get<framework::http::RequestError>(issue);
    EXPECT_EQ(echec.kind, c.genre) << echec.description;
    EXPECT_EQ(solvane::message_pour_echec(echec), c.raison);
    // No page is loaded here. The failure is built by hand from the kind just observed, which
    // shows that the start page and the failure page turn the same kind into the same sentence.
    framework::LoadFailure chargement;
    chargement.url = c.url;
    chargement.error = echec.kind;
    EXPECT_EQ(solvane::raison_du_chargement(chargement), c.raison);
  }
}

// Regression: every failed TLS handshake read as a certificate problem, and a host name
// that merely contained a certificate or name keyword was classified by its name.
TEST(VerifierServeur, NommeLaVraieCauseQuelleQueSoitLAdresse) {
  // Serves a valid presentation, so the missing TLS is the only reason for the https case to fail.
  LocalServer http_seulement([](httplib::Server& s) {
    s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"logiciel":"solvane"})", "application/json");
    });
  });
  ClosedPort ferme;
  const std::string port_ferme = ":" + std::to_string(ferme.port()) + "/";
  struct Cas {
    std::string adresse;
    const char* message;
  };
  // The host names carry misleading words on purpose. The .invalid names must read as not found
  // despite "certificat" or "trust"; the .localhost names must resolve to this machine and then be
  // refused on the closed port, despite "trust", "resolve" or "nodename".
  const Cas cas[] = {
      {"https://127.0.0.1:" + std::to_string(http_seulement.port()) + "/", kConnexion},
      {"certificat.invalid", kIntrouvable},
      {"certificate-trust.invalid", kIntrouvable},
      {"https://certificat.localhost" + port_ferme, kConnexion},
      {"https://trust.localhost" + port_ferme, kConnexion},
      {"https://resolve.localhost" + port_ferme, kConnexion},
      {"https://nodename.localhost" + port_ferme, kConnexion},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.adresse);
    EXPECT_EQ(verifier(c.adresse, avec_delai_court()), c.message);
  }
}

// Regression: the body of a refused answer was read to its end (or to the time limit)
// before the status was reported.
TEST(VerifierServeur, UnStatutHors2xxEstRapporteSansLireLeCorps) {
  // Announces 100,000,000 bytes, sends a single one and keeps the connection open, so a check that
  // read the whole body could only end at its time limit.
  RawServer corps_sans_fin("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100000000\r\n\r\n{", RawServer::After::hold);
  solvane::OptionsVerification longtemps;
  longtemps.delai = std::chrono::seconds(60);  // far beyond the deadline below
  // Runs on another thread so that the wait can be bounded. If the assertion below fails, the
  // future's destructor still waits for the check to end, which keeps the server and options it
  // refers to alive until then.
  auto message = std::async(std::launch::async, [&] { return verifier(corps_sans_fin.url(), longtemps); });
  // Half of the 60 s limit: a result ready by now cannot come from the check timing out.
  ASSERT_EQ(message.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the check waited for the body";
  EXPECT_EQ(message.get(), "Ce serveur ne propose pas Solvane (réponse 503).");
}

TEST(VerifierServeur, UnCorpsIllisibleNEstPasUnePresentation) {
  // Announces 40 bytes where the body sent has 22. The JSON received is complete in itself, but
  // the answer is not, and must not pass as a presentation.
  const std::string tete = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n";
  RawServer coupe(tete + R"({"logiciel":"solvane"})", RawServer::After::close);
  RawServer bloque(tete + R"({"logiciel":"solvane"})", RawServer::After::hold);
  RawServer introuvable_bloque("HTTP/1.1 404 Not Found\r\nContent-Length: 40\r\n\r\n{", RawServer::After::hold);
  EXPECT_EQ(verifier(coupe.url()), kPasSolvane);
  // Once a 2xx status has arrived, running out of time in the body gives the same message as a cut
  // connection, not the timeout one.
  EXPECT_EQ(verifier(bloque.url(), avec_delai_court()), kPasSolvane);
  // The status decides before the body does.
  EXPECT_EQ(verifier(introuvable_bloque.url(), avec_delai_court()), "Ce serveur ne propose pas Solvane (réponse 404).");
}

}  // namespace
