// What the support report must never show, and its exit status.
#include <gtest/gtest.h>

#include <string>

#include "diagnostic/journal.hpp"
#include "diagnostic/rapport.hpp"
#include "framework/diagnostics.hpp"

namespace {

using framework::diagnostics::without_credentials;

TEST(Diagnostic, AProxysUserNameAndPasswordAreNeverShown) {
  struct Cas {
    const char* proxy;
    const char* montre;
  } const cas[] = {
      {"http://agent:secret@proxy.example:3128", "http://…@proxy.example:3128"},
      {"http://agent@proxy.example:3128", "http://…@proxy.example:3128"},
      {"socks5://:secret@10.0.0.1:1080", "socks5://…@10.0.0.1:1080"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"direct://", "direct://"},
      // Not a URL, yet perhaps holding credentials: replaced whole.
      {"agent:secret@ proxy", "…"},
  };
  for (const Cas& c : cas) EXPECT_EQ(without_credentials(c.proxy), c.montre) << c.proxy;
}

TEST(Diagnostic, TheUpdateResultKeepsOnlyOrigins) {
  EXPECT_EQ(solvane::origines_seulement(
                "request for https://s.example:8443/api/bureau/mise-a-jour/linux/x86_64/tar.gz/1.0.1 failed: "
                "redirected to http://autre.example/chemin?jeton=abc and back"),
            "request for https://s.example:8443 failed: redirected to http://autre.example and back");
  EXPECT_EQ(solvane::origines_seulement("aucune adresse"), "aucune adresse");
}

TEST(Diagnostic, TheExitStatusSaysWhetherTheCheckPassed) {
  solvane::FaitsDiagnostic faits;
  EXPECT_EQ(solvane::code_de_sortie(faits), 2);
  faits.serveur = "https://s.example/";
  faits.verification = solvane::FaitsDiagnostic::Verification{};
  EXPECT_EQ(solvane::code_de_sortie(faits), 0);
  faits.verification->echec = solvane::EchecVerification{solvane::ClasseEchec::certificat, "non reconnu", "libcurl 60"};
  EXPECT_EQ(solvane::code_de_sortie(faits), 1);
  const std::string rapport = solvane::rapport_de_diagnostic(faits);
  EXPECT_NE(rapport.find("\nVérification, classe de l'échec : certificat\n"), std::string::npos) << rapport;
  EXPECT_NE(rapport.find("\nVérification, code : libcurl 60\n"), std::string::npos) << rapport;
}

}  // namespace
