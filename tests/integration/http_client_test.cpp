// The HTTP client against real servers on 127.0.0.1: what it returns and how it fails.
#include "framework/http.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <variant>

#include "local_server.hpp"
#include "temp_dir.hpp"
#include "test_ca.hpp"

namespace {

using framework::http::Client;
using framework::http::RequestError;
using framework::http::Response;
using test_support::RawServer;

// Each case whose server holds the connection open waits out this whole limit, so it sets most of
// the running time of the table below.
constexpr std::chrono::milliseconds kDelaiCourt{1500};

// Throws when the client cannot be created, so that the test fails there with the reason instead
// of going on with an empty result.
Client client(std::chrono::milliseconds limite = kDelaiCourt) {
  framework::http::ClientOptions options;
  options.user_agent = "essai/1";
  options.overall_timeout = limite;
  auto made = Client::create(options);
  if (!made) throw std::runtime_error(made.error());
  return std::move(made).value();
}

TEST(HttpClient, SepareLEchecDeLaTeteDeLEchecDuCorps) {
  // The dividing line is the final answer's head: before it is complete a failure is a
  // RequestError, after it the caller gets a Response with what arrived and body_error set. With
  // Content-Length 10 and only "abc" sent, that is status 200, body "abc" and an error.
  enum class Issue { response, body_error, request_error };
  struct Cas {
    const char* nom;
    std::string reponse;
    RawServer::After apres;
    Issue issue;
    long statut;          // for a response
    std::string corps;    // for a response
    // True where the time limit ended the request before a final head; a connection closed early
    // fails at once and leaves it false.
    bool delai;           // for a request error
  };
  // Two rows are easy to misread. "Body never finished" also runs into the limit, but its 503 head
  // had arrived, so it stays a Response. The 302 head is complete too, yet a redirect is not the
  // final answer, so the same wait there is a RequestError.
  const Cas cas[] = {
      {"whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawServer::After::close, Issue::response,
       200, "ok", false},
      {"informational answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", RawServer::After::close,
       Issue::response, 201, "ok", false},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", RawServer::After::close,
       Issue::body_error, 200, "abc", false},
      {"body never finished", "HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\nabc", RawServer::After::hold,
       Issue::body_error, 503, "abc", false},
      {"closed without a word", "", RawServer::After::close, Issue::request_error, 0, "", false},
      {"never answers", "", RawServer::After::hold, Issue::request_error, 0, "", true},
      {"head never finished", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", RawServer::After::hold,
       Issue::request_error, 0, "", true},
      {"redirect whose body never comes",
       "HTTP/1.1 302 Found\r\nLocation: /ailleurs\r\nContent-Length: 10\r\n\r\n", RawServer::After::hold,
       Issue::request_error, 0, "", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    RawServer serveur(c.reponse, c.apres);
    const std::string url = serveur.url() + "chemin";
    // The client is a temporary, gone at the end of this statement: the result must stand without
    // it.
    auto issue = client().get(url);
    if (c.issue == Issue::request_error) {
      ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
      const auto& echec = std::get<RequestError>(issue);
      EXPECT_NE(echec.description.find(url), std::string::npos) << echec.description;
      EXPECT_FALSE(echec.causes.empty());
      EXPECT_EQ(echec.timed_out, c.delai);
      // The server had accepted the connection in all these cases, so the failure belongs to the
      // exchange.
      EXPECT_FALSE(echec.while_connecting);
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(issue)) << std::get<RequestError>(issue).description;
      const auto& reponse = std::get<Response>(issue);
      EXPECT_EQ(reponse.status, c.statut);
      EXPECT_EQ(reponse.body, c.corps);
      EXPECT_EQ(reponse.body_error.has_value(), c.issue == Issue::body_error);
    }
  }
}

TEST(HttpClient, RendLaDerniereReponseDUneChaineDeRedirections) {
  // Declared before the server, whose handler writes to them by reference, so that they outlive
  // it.
  std::string agent, entete;
  test_support::LocalServer serveur([&](httplib::Server& s) {
    s.Get("/depart", [](const httplib::Request&, httplib::Response& r) {
      // Both steps set this header, with different values, and both have a body: anything kept
      // from the redirect would show in the checks below.
      r.set_header("X-Etape", "depart");
      r.set_redirect("/arrivee");
      r.set_content("redirection", "text/plain");
    });
    s.Get("/arrivee", [&](const httplib::Request& q, httplib::Response& r) {
      agent = q.get_header_value("User-Agent");
      entete = q.get_header_value("X-Essai");
      r.status = 404;
      r.set_header("X-Etape", "arrivee");
      r.set_content("fin", "text/plain");
    });
  });
  auto issue = client().get(serveur.url() + "depart", {{"X-Essai", "oui"}});
  ASSERT_TRUE(std::holds_alternative<Response>(issue)) << std::get<RequestError>(issue).description;
  const auto& reponse = std::get<Response>(issue);
  EXPECT_EQ(reponse.status, 404);
  EXPECT_EQ(reponse.reason, "Not Found");
  EXPECT_EQ(reponse.body, "fin");
  EXPECT_FALSE(reponse.body_error.has_value());
  // Headers merged from both answers would give 2 here.
  int etapes = 0;
  for (const auto& [nom, valeur] : reponse.headers) {
    if (nom == "X-Etape") {
      ++etapes;
      EXPECT_EQ(valeur, "arrivee");
    }
  }
  EXPECT_EQ(etapes, 1);
  // The handler ran before the response was sent, so these are set by now.
  EXPECT_EQ(agent, "essai/1");
  EXPECT_EQ(entete, "oui");
}

// The causes are the client's own words for the failure: a caller may search them for
// keywords, so they never repeat the address, and only a failed certificate verification
// speaks of certificates or trust.
TEST(HttpClient, LesCausesDecriventLEchecSansRepeterLAdresse) {
  test_support::LocalServer http_seulement([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });
  test_support::ClosedPort ferme;
  test_support::TestCa autorite;
  const auto certificat = autorite.issue();
  // The client is never given this test authority, so the handshake fails on verification of the
  // certificate.
  test_support::LocalServer inconnu([](httplib::Server&) {}, certificat);
  struct Cas {
    std::string url;
    // The part of the host to look for in the causes.
    std::string hote;
    bool verification_du_certificat;
  };
  // Two hosts contain the searched keywords on purpose: a cause quoting the address would look
  // like a certificate failure. "certificat" also matches "certificate".
  const Cas cas[] = {
      {"https://127.0.0.1:" + std::to_string(http_seulement.port()) + "/", "127.0.0.1", false},
      {"https://certificat-trust.invalid/", "certificat-trust", false},
      {"https://certificate.localhost:" + std::to_string(ferme.port()) + "/", "certificate", false},
      {"https://127.0.0.1:" + std::to_string(inconnu.port()) + "/", "127.0.0.1", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.url);
    auto issue = client().get(c.url);
    ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
    const auto& echec = std::get<RequestError>(issue);
    EXPECT_NE(echec.description.find(c.url), std::string::npos) << echec.description;
    ASSERT_FALSE(echec.causes.empty());
    std::string causes;
    for (const auto& cause : echec.causes) {
      // The cast matters because tolower is undefined for negative char values. The space added
      // after each cause stops a keyword from matching across two of them.
      for (char ch : cause) causes += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      causes += ' ';
    }
    EXPECT_EQ(causes.find(c.hote), std::string::npos) << causes;
    const bool parle_de_certificat =
        causes.find("certificat") != std::string::npos || causes.find("trust") != std::string::npos;
    EXPECT_EQ(parle_de_certificat, c.verification_du_certificat) << causes;
    // Name lookup, TCP connection and TLS handshake all count as connecting.
    EXPECT_TRUE(echec.while_connecting) << causes;
  }
}

// The bad path is reported by create itself, before any request, so no server is needed.
TEST(HttpClient, RefuseUnFichierDAutoritesIllisible) {
  test_support::TempDir dossier;
  const std::string absent = (dossier.path() / "absente.pem").string();
  framework::http::ClientOptions options;
  options.extra_ca_file = absent;
  auto made = Client::create(options);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find(absent), std::string::npos) << made.error();
}

}  // namespace
