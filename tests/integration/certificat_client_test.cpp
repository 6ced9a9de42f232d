// The user's certificate in the server check, against real servers on 127.0.0.1 that
// require a client certificate from a test authority: from a PEM file in a temporary home,
// and from a real software token (SoftHSM through p11-kit, in a token folder of the test's
// own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "client.hpp"
#include "files.hpp"
#include "framework/files.hpp"
#include "framework/json.hpp"
#include "local_server.hpp"
#include "process.hpp"
#include "reglages/certificat.hpp"
#include "serveur/adresse.hpp"
#include "serveur/verification.hpp"
#include "temp_dir.hpp"
#include "test_ca.hpp"
#include "textes_attendus.hpp"

namespace {

using test_support::LocalServer;
using test_support::ServerCertificate;
using test_support::TemporaryHome;
using test_support::TempDir;
using test_support::TestCa;
using namespace test_support::textes;

constexpr char kAccepte[] = "";
constexpr char kCode[] = "4821";
constexpr char kJeton[] = "carte-solvane";
constexpr char kObjet[] = "marie";

std::string lire(const std::filesystem::path& chemin) {
  auto texte = framework::files::read_all(chemin);
  if (!texte) throw std::runtime_error(texte.error());
  return *texte;
}

void executer(const std::vector<std::string>& commande) {
  const test_support::RunResult fait = test_support::run(commande);
  if (fait.status != 0) throw std::runtime_error(commande.front() + " failed: " + fait.output);
}

// A SoftHSM token of the test's own, holding one client certificate and its key, the key
// behind the PIN and the certificate too when `certificat_prive`, as some cards keep it.
// SoftHSM's module is known to p11-kit from its package; SOFTHSM2_CONF, set for this
// process only, points it at this token folder.
class JetonLogiciel {
 public:
  explicit JetonLogiciel(const ServerCertificate& certificat, bool certificat_prive = false) {
    std::filesystem::create_directory(dossier_.path() / "jetons");
    test_support::write_file(dossier_.path() / "softhsm2.conf",
                             "directories.tokendir = " + (dossier_.path() / "jetons").string() +
                                 "\nobjectstore.backend = file\nlog.level = ERROR\n");
    const char* avant = std::getenv("SOFTHSM2_CONF");
    if (avant) avant_ = avant;
    ::setenv("SOFTHSM2_CONF", (dossier_.path() / "softhsm2.conf").c_str(), 1);
    executer({"softhsm2-util", "--init-token", "--free", "--label", kJeton, "--pin", kCode, "--so-pin", "97531"});
    const std::string cle = (dossier_.path() / "cle.p8").string();
    executer({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", certificat.private_key.string(), "-out", cle});
    executer({"softhsm2-util", "--import", cle, "--token", kJeton, "--label", kObjet, "--id", "01", "--pin", kCode});
    ::setenv("GNUTLS_PIN", kCode, 1);
    executer({"p11tool", "--provider", module(), "--login", "--write",
              certificat_prive ? "--mark-private" : "--no-mark-private", "--load-certificate",
              certificat.certificate.string(), "--label", kObjet, "--id", "01",
              std::string("pkcs11:token=") + kJeton});
    ::unsetenv("GNUTLS_PIN");
  }
  ~JetonLogiciel() {
    if (avant_) ::setenv("SOFTHSM2_CONF", avant_->c_str(), 1);
    else ::unsetenv("SOFTHSM2_CONF");
  }

  static std::string uri() { return std::string("pkcs11:token=") + kJeton + ";object=" + kObjet; }

 private:
  // The module p11-kit registers for SoftHSM, as its module file names it.
  static std::string module() {
    const std::string fichier = lire("/usr/share/p11-kit/modules/softhsm2.module");
    const auto debut = fichier.find("module:");
    if (debut == std::string::npos) throw std::runtime_error("softhsm2.module names no module");
    std::string chemin = fichier.substr(debut + 7, fichier.find('\n', debut) - debut - 7);
    chemin.erase(0, chemin.find_first_not_of(" \t"));
    return chemin;
  }

  TempDir dossier_;
  std::optional<std::string> avant_;
};

class CertificatClient : public ::testing::Test {
 protected:
  CertificatClient()
      : presente_(autorite_.issue_client("Marie Curie")),
        serveur_(
            [](httplib::Server& s) {
              s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(R"({"logiciel":"solvane"})", "application/json");
              });
            },
            autorite_.issue(), autorite_.certificate()) {}

  // The file road: the PEM text (certificate, then key) in the user's home, mode 0600.
  std::string dans_le_dossier_personnel(const ServerCertificate& certificat, const std::string& nom,
                                        mode_t mode = 0600) {
    const std::filesystem::path chemin = home_.path() / nom;
    std::filesystem::create_directories(chemin.parent_path());
    test_support::write_file(chemin, lire(certificat.certificate) + lire(certificat.private_key));
    ::chmod(chemin.c_str(), mode);
    return "~/" + nom;
  }

  // The check of `serveur_` with the certificate written as IT would, presented to `origines`.
  std::string verifier(const std::optional<std::string>& valeur, std::vector<std::string> origines,
                       const std::string& code = kCode) {
    solvane::OptionsVerification options;
    options.autorite_supplementaire = autorite_.certificate().string();
    if (valeur) {
      auto certificat = solvane::lire_certificat_client(*valeur);
      if (!certificat) return "not read: " + *valeur;
      auto charge = solvane::charger_certificat(*certificat, framework::SecretText(code));
      if (!charge) return charge.error();
      options.certificat = std::make_shared<const framework::ClientCertificate>(std::move(*charge));
    }
    options.origines_certificat = std::move(origines);
    return test_support::verifier(serveur_.url(), options);
  }

  std::string origine() const { return serveur_.url().substr(0, serveur_.url().size() - 1); }

  TemporaryHome home_;
  TestCa autorite_;
  ServerCertificate presente_;
  LocalServer serveur_;
};

TEST_F(CertificatClient, UnFichierPersonnelOuvreLaVoieASesOriginesSeulement) {
  TestCa autre_autorite;
  const std::string valable = dans_le_dossier_personnel(presente_, ".certificats/marie.pem");
  const std::string expire = dans_le_dossier_personnel(autorite_.issue_client("Marie Curie", -1), "expire.pem");
  const std::string etranger = dans_le_dossier_personnel(autre_autorite.issue_client("Marie Curie"), "autre.pem");
  const std::string lisible = dans_le_dossier_personnel(presente_, "lisible.pem", 0640);
  std::filesystem::create_symlink(home_.path() / ".certificats/marie.pem", home_.path() / "lien.pem");
  struct Cas {
    const char* nom;
    std::optional<std::string> valeur;
    bool origine_listee;
    std::string attendu;
  };
  const Cas cas[] = {
      {"a certificate of the server's authority, listed", valable, true, kAccepte},
      {"the same, to an origin not listed: none presented", valable, false, kCertificatDemande},
      {"no certificate on this workstation", std::nullopt, true, kCertificatDemande},
      {"expired: not presented, and said so", expire, true, kCertificatExpire},
      {"another authority's: refused by the server", etranger, true, kCertificatRefuse},
      {"readable by the group", lisible, true, kCertificatFichierExpose},
      {"a symbolic link to a good file", std::string("~/lien.pem"), true, kCertificatFichierExpose},
      {"no such file", std::string("~/absent.pem"), true, kCertificatFichierAbsent},
      {"a folder on the way is missing", std::string("~/nulle-part/marie.pem"), true, kCertificatFichierAbsent},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<std::string> origines{"https://connexion.example"};
    if (c.origine_listee) origines.push_back(origine());
    EXPECT_EQ(verifier(c.valeur, origines), c.attendu);
  }
}

TEST_F(CertificatClient, UnFichierDAutruiEstRefuse) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string valeur = dans_le_dossier_personnel(presente_, "autrui.pem");
  ASSERT_EQ(::chown((home_.path() / "autrui.pem").c_str(), 65534, 65534), 0);
  EXPECT_EQ(verifier(valeur, {origine()}), kCertificatFichierExpose);
}

TEST_F(CertificatClient, UnJetonPkcs11OuvreLaVoieAvecSonCode) {
  JetonLogiciel jeton(presente_);
  struct Cas {
    const char* nom;
    std::string uri;
    std::string code;
    std::string attendu;
  };
  const Cas cas[] = {
      // First: once the token has been opened with the right PIN, it stays logged in for
      // the process.
      {"a wrong PIN", JetonLogiciel::uri(), "0000", kCertificatIllisible},
      {"a token that is not there", std::string("pkcs11:token=absente;object=") + kObjet, kCode,
       kCertificatIllisible},
      {"the token's certificate with its PIN", JetonLogiciel::uri(), kCode, kAccepte},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(verifier(c.uri, {origine()}, c.code), c.attendu);
  }
  // The token is logged in now, and still nothing goes to an origin not listed.
  EXPECT_EQ(verifier(JetonLogiciel::uri(), {"https://connexion.example"}), kCertificatDemande);
}

// The client's own check, as the user starts it: the token's PIN is asked in the client's
// dialog each time the token needs it, and a wrong or missing one is said in French.
TEST_F(CertificatClient, LeCodeDuJetonEstDemandeParLaVerificationDuClient) {
  JetonLogiciel jeton(presente_);
  test_support::write_file(home_.path() / "poste.json",
                           framework::json::Value{{"certificatClient", JetonLogiciel::uri()}}.dump());
  solvane::OptionsVerification options;
  options.autorite_supplementaire = autorite_.certificate().string();
  auto h = test_support::lancer_client(home_.path(), options);
  auto choisir = [&] {
    return std::async(std::launch::async, [&] {
      auto r = h->invoke("principale", "app://localhost", "enregistrer_serveur",
                         framework::json::Value{{"adresse", serveur_.url()}});
      return r.ok() ? std::string(kAccepte) : r.error();
    });
  };
  struct Cas {
    const char* nom;
    std::optional<std::string> saisie;
    std::string attendu;
  };
  const Cas cas[] = {
      {"a wrong PIN", std::string("0000"), kCertificatIllisible},
      {"cancelled", std::nullopt, kCodeNonSaisi},
      {"the right PIN", std::string(kCode), kAccepte},
  };
  std::size_t question = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto verification = choisir();
    ASSERT_TRUE(h->answer_secret(question++, c.saisie)) << "no PIN asked";
    EXPECT_EQ(verification.get(), c.attendu);
  }
  for (const framework::SecretQuestion& posee : h->secret_questions()) {
    EXPECT_EQ(posee.title, kTitreCode);
    EXPECT_EQ(posee.text, kTexteCode);
  }
}

// A card that keeps its certificate private wants the PIN before the certificate can be
// read: it too is asked in the dialog, once, never on a terminal.
TEST_F(CertificatClient, UnCertificatPriveDemandeLeCodeDansLeDialogue) {
  JetonLogiciel jeton(presente_, true);
  test_support::write_file(home_.path() / "poste.json",
                           framework::json::Value{{"certificatClient", JetonLogiciel::uri()}}.dump());
  solvane::OptionsVerification options;
  options.autorite_supplementaire = autorite_.certificate().string();
  auto h = test_support::lancer_client(home_.path(), options);
  auto verification = std::async(std::launch::async, [&] {
    auto r = h->invoke("principale", "app://localhost", "enregistrer_serveur",
                       framework::json::Value{{"adresse", serveur_.url()}});
    return r.ok() ? std::string(kAccepte) : r.error();
  });
  ASSERT_TRUE(h->answer_secret(0, std::string(kCode))) << "no PIN asked";
  EXPECT_EQ(verification.get(), kAccepte);
  EXPECT_EQ(h->secret_questions().size(), 1u);
}

TEST_F(CertificatClient, UneRedirectionVersUneOrigineNonListeeNeRecoitRien) {
  // The listed server sends the check to another server that also wants a certificate.
  LocalServer autre(
      [](httplib::Server& s) {
        s.Get("/api/bureau", [](const httplib::Request&, httplib::Response& r) {
          r.set_content(R"({"logiciel":"solvane"})", "application/json");
        });
      },
      autorite_.issue(), autorite_.certificate());
  LocalServer aiguillage(
      [&autre](httplib::Server& s) {
        s.Get("/api/bureau", [&autre](const httplib::Request&, httplib::Response& r) {
          r.set_redirect(autre.url("localhost") + "api/bureau");
        });
      },
      autorite_.issue());
  solvane::OptionsVerification options;
  options.autorite_supplementaire = autorite_.certificate().string();
  auto certificat = solvane::lire_certificat_client(dans_le_dossier_personnel(presente_, "marie.pem"));
  ASSERT_TRUE(certificat);
  auto charge = solvane::charger_certificat(*certificat);
  ASSERT_TRUE(charge) << charge.error();
  options.certificat = std::make_shared<const framework::ClientCertificate>(std::move(*charge));
  const std::string depart = aiguillage.url();
  options.origines_certificat = {depart.substr(0, depart.size() - 1)};
  EXPECT_EQ(test_support::verifier(depart, options), kCertificatDemande);
  // Listed, the second server lets it through: the failure above was the missing certificate.
  const std::string arrivee = autre.url("localhost");
  options.origines_certificat.push_back(arrivee.substr(0, arrivee.size() - 1));
  EXPECT_EQ(test_support::verifier(depart, options), kAccepte);
}

}  // namespace
