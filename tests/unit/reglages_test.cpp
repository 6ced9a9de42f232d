/*
 * Exercises the two JSON settings files end to end: the workstation's configuration.json, the
 * user's serveur.json, the merge of both into starting values, and the saving of the user's
 * address. Most tests run a table of cases, writing each case's text into a fresh temporary
 * folder, reading it back through the public functions and comparing the result. A file refused as
 * a whole reads as no value, while a refused list entry or certificate is dropped alone and named
 * on standard error. The merge takes the user's file through a callback, which lets a test see
 * whether it was consulted. The saving tests check the exact bytes, the file mode, the error texts
 * and that no other file stays in the folder.
 */
#include "reglages/reglages.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "config/version.hpp"
#include "files.hpp"
#include "serveur/adresse.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using solvane::ChoixPersonnel;
using solvane::ReglagesDuPoste;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The workstation file's three plain keys, the lists and the certificate left empty.
ReglagesDuPoste poste(std::optional<std::string> serveur, std::optional<bool> verrouiller,
                      std::optional<bool> mises_a_jour) {
  // Fields not named here keep their defaults, so a comparison with this object concerns the three
  // plain keys only.
  ReglagesDuPoste reglages;
  reglages.serveur = std::move(serveur);
  reglages.verrouiller_serveur = verrouiller;
  reglages.mises_a_jour = mises_a_jour;
  return reglages;
}

// Starts the error text when the file itself cannot be written. A failure to create the folder
// comes back without it, and the tests below rely on that difference.
constexpr char kEchecEcriture[] = "Impossible d'enregistrer l'adresse : ";

// Lists everything in the folder, hidden names included, so comparing with {"serveur.json"} also
// catches a temporary file left by a save. A missing folder makes the iterator throw, which fails
// the calling test.
std::set<std::string> noms_dans(const fs::path& dossier) {
  std::set<std::string> noms;
  for (const auto& entree : fs::directory_iterator(dossier)) noms.insert(entree.path().filename().string());
  return noms;
}

// Turns a typed address into the Url that saving expects. A refused address throws, so a mistake
// in a test's own input fails there instead of dereferencing a result that holds an error.
framework::Url adresse(const char* saisie) {
  auto url = solvane::normaliser_adresse(saisie);
  if (!url) throw std::runtime_error(url.error());
  return *url;
}

TEST(LireReglagesDuPoste, LitLeFichierOuLeTientPourAbsent) {
  struct Cas {
    const char* nom;
    std::optional<std::string> contenu;  // nothing = no file
    // Nothing means the file as a whole is refused or missing. That differs from an empty
    // ReglagesDuPoste, which is a file that was read and sets nothing.
    std::optional<ReglagesDuPoste> attendu;
  };
  // The rows separate three outcomes: a null or unknown key costs nothing, a plain key of the
  // wrong type loses the whole file, and so does text that is not exactly one JSON object. A
  // repeated key is refused even when both values agree. Leading byte-order marks are accepted
  // here, two in a row included, whereas the user's file refuses a single one.
  const Cas cas[] = {
      {"no file", std::nullopt, std::nullopt},
      {"all keys", R"({"serveur": "exemple.fr", "verrouillerServeur": true, "misesAJour": false})",
       poste("exemple.fr", true, false)},
      {"empty object", "{}", ReglagesDuPoste{}},
      {"null values count as absent", R"({"serveur": null, "verrouillerServeur": null, "misesAJour": null})",
       ReglagesDuPoste{}},
      {"unknown key ignored", R"({"misesAJour": true, "couleur": "bleu"})", poste({}, {}, true)},
      {"byte-order marks skipped", "\xEF\xBB\xBF\xEF\xBB\xBF {\"serveur\": \"a.fr\"}\n", poste("a.fr", {}, {})},
      {"misesAJour as a string", R"({"serveur": "a.fr", "misesAJour": "false"})", std::nullopt},
      {"verrouillerServeur as a number", R"({"verrouillerServeur": 1})", std::nullopt},
      {"serveur as an object", R"({"serveur": {}})", std::nullopt},
      {"serveur given twice", R"({"serveur": "a.fr", "serveur": "a.fr"})", std::nullopt},
      {"text after the object", R"({"serveur": "a.fr"} x)", std::nullopt},
      {"array", R"(["a.fr"])", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not UTF-8", "{\"serveur\": \"caf\xE9.fr\"}", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    TempDir dossier;
    const fs::path chemin = dossier.path() / "configuration.json";
    // An empty string still creates a file, of zero bytes, so "empty file" and "no file" take
    // different paths to the same absent result.
    if (c.contenu) write_file(chemin, *c.contenu);
    auto lu = solvane::lire_reglages_du_poste(chemin);
    // Must come before the reads through lu and attendu below: once both are known to agree,
    // testing lu alone is enough to dereference either.
    ASSERT_EQ(lu.has_value(), c.attendu.has_value());
    if (!lu) continue;
    EXPECT_EQ(lu->serveur, c.attendu->serveur);
    EXPECT_EQ(lu->verrouiller_serveur, c.attendu->verrouiller_serveur);
    EXPECT_EQ(lu->mises_a_jour, c.attendu->mises_a_jour);
  }
}

// The two lists of origins (sign-in, and trusted with the session's ticket): each entry
// judged alone, as server addresses are (https, http only on the two local hosts), a wrong
// one left out and reported under its key, the rest of the file kept and the other list
// untouched.
TEST(LireReglagesDuPoste, LesOriginesInvalidesSontIgnoreesEtSignalees) {
  struct Cas {
    const char* nom;
    const char* origines;  // the JSON value of the key
    std::vector<const char*> retenues;
    // Entries as JSON text, in file order: a string keeps its quotes, while the number 4 and null
    // appear bare.
    std::vector<const char*> ignorees;
  };
  const Cas cas[] = {
      {"valid origins", R"(["https://connexion.example.org", "https://idp.example.org:8443/", "http://localhost:9000",
                            "http://127.0.0.1:9000/"])",
       {"https://connexion.example.org", "https://idp.example.org:8443", "http://localhost:9000",
        "http://127.0.0.1:9000"},
       {}},
      {"host in capitals and default port",
       R"(["HTTPS://Connexion.Example.ORG:443"])", {"https://connexion.example.org"}, {}},
      {"http elsewhere than the local hosts", R"(["http://connexion.example.org", "https://ok.example.org"])",
       {"https://ok.example.org"}, {"\"http://connexion.example.org\""}},
      {"a path, a query, a fragment, a user",
       R"(["https://a.example.org/connexion", "https://a.example.org/?x", "https://a.example.org/#x",
           "https://moi@a.example.org"])",
       {}, {"\"https://a.example.org/connexion\"", "\"https://a.example.org/?x\"", "\"https://a.example.org/#x\"",
            "\"https://moi@a.example.org\""}},
      {"no scheme, other schemes, not a string",
       R"(["connexion.example.org", "ftp://a.example.org", "data:text/plain,x", 4, null])", {},
       {"\"connexion.example.org\"", "\"ftp://a.example.org\"", "\"data:text/plain,x\"", "4", "null"}},
      {"not a list", R"("https://connexion.example.org")", {}, {"\"https://connexion.example.org\""}},
      {"empty list", "[]", {}, {}},
  };
  // Binds a JSON key to the two members it fills, through pointers to members, so the same cases
  // run against both lists without being written twice.
  struct Liste {
    const char* cle;
    std::vector<framework::Origin> ReglagesDuPoste::*retenues;
    std::vector<std::string> ReglagesDuPoste::*ignorees;
  };
  const Liste listes[] = {
      {solvane::kCleOriginesConnexion, &ReglagesDuPoste::origines_connexion, &ReglagesDuPoste::origines_ignorees},
      {solvane::kCleAuthentificationIntegree, &ReglagesDuPoste::authentification_integree,
       &ReglagesDuPoste::authentification_ignoree},
  };
  for (const Liste& liste : listes) {
    // Picks the list not under test by comparing addresses. This works because the loop variable
    // is a reference into listes; a copy would have an address of its own and the comparison would
    // never match.
    const Liste& autre = &liste == &listes[0] ? listes[1] : listes[0];
    for (const Cas& c : cas) {
      SCOPED_TRACE(std::string(liste.cle) + ": " + c.nom);
      TempDir dossier;
      const fs::path chemin = dossier.path() / "configuration.json";
      // The opening raw string ends with the quote that begins the key, and the next literal
      // closes it. The case's value is already JSON text, so it is pasted without quotes, which is
      // how a bare string can stand where a list is expected.
      write_file(chemin, std::string(R"({"serveur": "https://exemple.fr", "verrouillerServeur": true, ")") +
                             liste.cle + "\": " + c.origines + "}");
      // The capture has to begin before the read and be collected before the first ASSERT. An
      // ASSERT that fails returns from the test, and a capture left open would break the next one,
      // since GoogleTest allows one at a time.
      testing::internal::CaptureStderr();
      auto lu = solvane::lire_reglages_du_poste(chemin);
      const std::string signale = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(lu.has_value()) << "the rest of the file still holds";
      EXPECT_EQ(lu->serveur, "https://exemple.fr");
      EXPECT_EQ(lu->verrouiller_serveur, true);
      std::vector<std::string> retenues;
      // Origins are compared through their serialized text, which makes the expected values plain
      // strings and a mismatch readable.
      for (const framework::Origin& o : (*lu).*liste.retenues) retenues.push_back(o.serialize());
      EXPECT_EQ(retenues, std::vector<std::string>(c.retenues.begin(), c.retenues.end()));
      EXPECT_EQ((*lu).*liste.ignorees, std::vector<std::string>(c.ignorees.begin(), c.ignorees.end()));
      // The file holds no key for the other list, so anything found there was stored under the
      // wrong member.
      EXPECT_TRUE(((*lu).*autre.retenues).empty());
      EXPECT_TRUE(((*lu).*autre.ignorees).empty());
      // One line per ignored entry, in the order of the file. When a case ignores nothing the
      // expected text is empty, so valid origins must leave standard error silent.
      std::string attendu;
      for (const char* entree : c.ignorees) attendu += solvane::signalement_origine_ignoree(chemin, liste.cle, entree) + "\n";
      EXPECT_EQ(signale, attendu) << "each ignored entry reported once, nothing else";
    }
  }
}

// Only the workstation can let a sign-in leave the server's origin, or trust an origin with
// the session's ticket: the user's file cannot.
TEST(ValeursInitiales, LesListesDOriginesViennentDuPosteSeulement) {
  auto poste = solvane::decoder_reglages_du_poste(
      R"({"originesConnexion": ["https://connexion.example.org"], "authentificationIntegree": ["https://exemple.fr"]})");
  ASSERT_TRUE(poste.has_value());
  // The user's file names both lists with other origins. It must still decode, its unknown keys
  // being ignored, otherwise the merge below would prove nothing about them.
  auto perso = solvane::decoder_choix_personnel(
      R"({"serveur": "https://exemple.fr", "originesConnexion": ["https://autre.example.org"],
          "authentificationIntegree": ["https://autre.example.org"]})");
  ASSERT_TRUE(perso.has_value());
  // The workstation file sets no server and therefore no lock, so the merge does consult the
  // callback: the user's origins are within reach and still must not appear.
  const auto valeurs = solvane::valeurs_initiales(poste, [&] { return perso; });
  ASSERT_EQ(valeurs.origines_connexion.size(), 1u);
  EXPECT_EQ(valeurs.origines_connexion[0].serialize(), "https://connexion.example.org");
  ASSERT_EQ(valeurs.authentification_integree.size(), 1u);
  EXPECT_EQ(valeurs.authentification_integree[0].serialize(), "https://exemple.fr");
  // Without a workstation file the lists stay empty rather than falling back on those the user
  // wrote.
  const auto sans_poste = solvane::valeurs_initiales(std::nullopt, [&] { return perso; });
  EXPECT_TRUE(sans_poste.origines_connexion.empty());
  EXPECT_TRUE(sans_poste.authentification_integree.empty());
}

// The user's certificate: a PKCS#11 URI or a path in the user's home, written by the
// workstation only; a wrong value left out and reported once, the rest of the file kept.
TEST(LireReglagesDuPoste, LeCertificatClientInvalideEstIgnoreEtSignale) {
  using Source = solvane::CertificatClient::Source;
  struct Cas {
    const char* nom;
    const char* valeur;  // the JSON value of certificatClient
    // No source covers both an absent key and a refused value; the check on standard error below
    // tells the two apart by the JSON text.
    std::optional<Source> source;
    const char* retenue;  // the URI, or the path below the home folder
  };
  // A PKCS#11 URI is kept whole, scheme and %20 escape included, while a file loses its "~/"
  // prefix: "~/.certificats/agent.pem" is stored as ".certificats/agent.pem". In
  // "~/a/../../agent.pem" the first ".." returns to the home folder and the second climbs above
  // it, so the value is refused although it begins inside.
  const Cas cas[] = {
      {"a token's URI", R"("pkcs11:token=Carte%20agent;object=Authentification")", Source::pkcs11,
       "pkcs11:token=Carte%20agent;object=Authentification"},
      {"a file in the home folder", R"("~/.certificats/agent.pem")", Source::fichier, ".certificats/agent.pem"},
      {"absent", "null", std::nullopt, nullptr},
      {"a \"..\" leaving the home folder", R"("~/../autre/agent.pem")", std::nullopt, nullptr},
      {"a \"..\" inside the path", R"("~/a/../../agent.pem")", std::nullopt, nullptr},
      {"an absolute path", R"("/etc/ssl/private/agent.pem")", std::nullopt, nullptr},
      {"a path relative to nothing", R"("agent.pem")", std::nullopt, nullptr},
      {"another user's home", R"("~paul/agent.pem")", std::nullopt, nullptr},
      {"the home folder itself", R"("~/")", std::nullopt, nullptr},
      {"a URI with nothing after the scheme", R"("pkcs11:")", std::nullopt, nullptr},
      {"not a string", R"(["~/agent.pem"])", std::nullopt, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    TempDir dossier;
    const fs::path chemin = dossier.path() / "configuration.json";
    // The server and one sign-in origin accompany the certificate so that a refused certificate
    // can be seen to leave both in place.
    write_file(chemin, std::string(R"({"serveur": "https://exemple.fr", "originesConnexion": ["https://idp.exemple.fr"], )"
                                   R"("certificatClient": )") + c.valeur + "}");
    testing::internal::CaptureStderr();
    auto lu = solvane::lire_reglages_du_poste(chemin);
    const std::string signale = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lu.has_value()) << "the rest of the file still holds";
    EXPECT_EQ(lu->serveur, "https://exemple.fr");
    EXPECT_EQ(lu->origines_connexion.size(), 1u);
    ASSERT_EQ(lu->certificat_client.has_value(), c.source.has_value());
    // A report is due for a value that is present and refused. For example "~paul/agent.pem" gives
    // true, null gives false because the key counts as absent, and a valid URI gives false because
    // it has a source.
    const bool signalable = std::string_view(c.valeur) != "null" && !c.source;
    if (lu->certificat_client) {
      EXPECT_EQ(lu->certificat_client->source, *c.source);
      // The expected text is a null pointer in cases without a source. Reaching this line means
      // the ASSERT above found a source, so it is set.
      EXPECT_EQ(lu->certificat_client->valeur, c.retenue);
    }
    EXPECT_EQ(signale, signalable ? solvane::signalement_certificat_ignore(chemin, c.valeur) + "\n" : "")
        << "a wrong value reported once, nothing else";
  }
}

// Only the workstation says which certificate to present: the user's file cannot.
TEST(ValeursInitiales, LeCertificatClientVientDuPosteSeulement) {
  // The key is unknown to the user's file and ignored there, so decoding succeeds and the server
  // beside it remains usable.
  auto perso = solvane::decoder_choix_personnel(R"({"serveur": "https://exemple.fr", "certificatClient": "~/a.pem"})");
  ASSERT_TRUE(perso.has_value());
  EXPECT_FALSE(solvane::valeurs_initiales(std::nullopt, [&] { return perso; }).certificat_client.has_value());
  auto poste = solvane::decoder_reglages_du_poste(R"({"certificatClient": "pkcs11:token=t;object=o"})");
  ASSERT_TRUE(poste.has_value());
  // Both files now name a certificate, so this also settles the conflict: the workstation's URI is
  // the one kept, not the user's path.
  const auto valeurs = solvane::valeurs_initiales(poste, [&] { return perso; });
  ASSERT_TRUE(valeurs.certificat_client.has_value());
  EXPECT_EQ(valeurs.certificat_client->valeur, "pkcs11:token=t;object=o");
}

// The path exists and can be opened, so checking for existence alone would not be enough to reach
// this result.
TEST(LireReglagesDuPoste, UnDossierALaPlaceDuFichierEstAbsent) {
  TempDir dossier;
  EXPECT_FALSE(solvane::lire_reglages_du_poste(dossier.path()).has_value());
}

// Regression: both files were opened blocking and read whole, so a FIFO at either path
// held the set-up step for ever and a device such as /dev/zero was read without end.
// Anything but a small regular file is an invalid file, read as absent.
TEST(LireLesReglages, SeulUnPetitFichierOrdinaireEstLu) {
  TempDir dossier;
  const std::string valide = R"({"serveur": "https://exemple.fr/"})";
  // Gives each block its own pair of folders. It returns the workstation's file path, not yet
  // created so that the block can put a FIFO, a link or a file there, and the user's folder,
  // because one reader takes a file and the other a folder.
  const auto preparer = [&](const char* nom) {
    const fs::path poste = dossier.path() / "poste" / nom;
    const fs::path perso = dossier.path() / "perso" / nom;
    fs::create_directories(poste);
    fs::create_directories(perso);
    return std::pair{poste / "configuration.json", perso};
  };
  // Reads both files on a thread of its own, so that a read that blocks fails the test
  // at the deadline instead of holding it.
  const auto lire_sans_attendre = [](const fs::path& poste, const fs::path& perso) {
    // The promise is shared and the paths are copied into the thread because the detached thread
    // can outlive this call, and even the test when a read blocks. A future from std::async would
    // not do: its destructor waits for the task, which would defeat the deadline.
    auto lu = std::make_shared<std::promise<std::pair<bool, bool>>>();
    auto resultat = lu->get_future();
    std::thread([lu, poste, perso] {
      lu->set_value({solvane::lire_reglages_du_poste(poste).has_value(),
                     solvane::lire_choix_personnel(perso).has_value()});
    }).detach();
    return resultat;
  };

  {
    SCOPED_TRACE("a FIFO nobody writes to");
    auto [poste, perso] = preparer("fifo");
    // Opening a FIFO for reading in blocking mode waits until a writer opens it, and nobody does
    // here. Both readers must therefore return without such a wait.
    ASSERT_EQ(::mkfifo(poste.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((perso / "serveur.json").c_str(), 0600), 0);
    auto lu = lire_sans_attendre(poste, perso);
    // A writer's open releases a reader stuck in its own open. With O_NONBLOCK that open fails at
    // once where no reader is waiting, so the clean-up does not block in turn.
    if (lu.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets the blocked reader go before failing.
      for (const fs::path& f : {poste, perso / "serveur.json"}) ::close(::open(f.c_str(), O_WRONLY | O_NONBLOCK));
      FAIL() << "reading a FIFO blocked";
    }
    EXPECT_EQ(lu.get(), std::pair(false, false));
  }
  {
    SCOPED_TRACE("a valid object followed by megabytes of white space");
    auto [poste, perso] = preparer("enorme");
    // White space after the object is legal JSON, so the content alone would be accepted. The
    // refusal can only come from the size, a little over 4 MiB.
    const std::string enorme = valide + std::string(4 * 1024 * 1024, ' ');
    write_file(poste, enorme);
    write_file(perso / "serveur.json", enorme);
    EXPECT_EQ(lire_sans_attendre(poste, perso).get(), std::pair(false, false));
  }
  {
    SCOPED_TRACE("a device that never ends");
    auto [poste, perso] = preparer("peripherique");
    // The path is a symbolic link, but what counts is its target, a character device. The last
    // block shows that links are otherwise followed.
    fs::create_symlink("/dev/zero", poste);
    fs::create_symlink("/dev/zero", perso / "serveur.json");
    EXPECT_EQ(lire_sans_attendre(poste, perso).get(), std::pair(false, false));
  }
  {
    SCOPED_TRACE("the same object in small regular files, directly or through a link");
    auto [poste, perso] = preparer("ordinaire");
    write_file(dossier.path() / "cible.json", valide);
    fs::create_symlink(dossier.path() / "cible.json", poste);
    // 34 bytes of JSON and 1000 spaces make 1034 bytes, which must still be accepted. With the
    // earlier block, this places the size limit somewhere between that and 4 MiB.
    write_file(perso / "serveur.json", valide + std::string(1000, ' '));
    EXPECT_EQ(lire_sans_attendre(poste, perso).get(), std::pair(true, true));
  }
}

TEST(LireChoixPersonnel, LitServeurJsonOuLeTientPourAbsent) {
  struct Cas {
    const char* nom;
    std::optional<std::string> contenu;
    std::optional<ChoixPersonnel> attendu;
  };
  // Stricter than the workstation's file: a single byte-order mark makes the file absent. An
  // explicit null is different again, giving a choice that was read but holds no server.
  const Cas cas[] = {
      {"no file", std::nullopt, std::nullopt},
      {"written form", "{\n  \"serveur\": \"https://exemple.fr/\"\n}", ChoixPersonnel{"https://exemple.fr/"}},
      {"unknown key ignored", R"({"serveur": "a.fr", "autre": [1, 2]})", ChoixPersonnel{"a.fr"}},
      {"null", R"({"serveur": null})", ChoixPersonnel{}},
      {"byte-order mark", "\xEF\xBB\xBF{\"serveur\": \"a.fr\"}", std::nullopt},
      {"text after the object", "{\"serveur\": \"a.fr\"}\n}", std::nullopt},
      {"number", R"({"serveur": 3})", std::nullopt},
      {"given twice", R"({"serveur": "a.fr", "serveur": "b.fr"})", std::nullopt},
      {"not UTF-8", "{\"serveur\": \"\xFF\"}", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    TempDir dossier;
    if (c.contenu) write_file(dossier.path() / "serveur.json", *c.contenu);
    auto lu = solvane::lire_choix_personnel(dossier.path());
    ASSERT_EQ(lu.has_value(), c.attendu.has_value());
    if (lu) {
      EXPECT_EQ(lu->serveur, c.attendu->serveur);
    }
  }
  // The folder may arrive as a failed lookup instead of a path. That also reads as no choice, so
  // callers need not test for a known home directory first.
  EXPECT_FALSE(solvane::lire_choix_personnel(framework::fail("no home directory")).has_value());
}

TEST(ValeursInitiales, ChoisitEntreLePosteEtLeChoixPersonnel) {
  struct Cas {
    const char* nom;
    std::optional<std::string> poste;
    std::optional<std::string> personnel;
    std::string serveur;  // expected href, empty = none
    bool verrouille;
    bool mises_a_jour;
    // Whether the merge called the function that loads the user's file. False is expected only
    // where a lock is in force.
    bool personnel_lu;
  };
  const char* kPerso = R"({"serveur": "perso.fr"})";
  const Cas cas[] = {
      {"no files", std::nullopt, std::nullopt, "", false, true, true},
      {"locked workstation server wins and the personal file is not read",
       R"({"serveur": "poste.fr", "verrouillerServeur": true})", kPerso, "https://poste.fr/", true, true, false},
      {"unlocked workstation server: the personal one wins", R"({"serveur": "poste.fr"})", kPerso,
       "https://perso.fr/", false, true, true},
      {"unlocked workstation server alone", R"({"serveur": "poste.fr", "verrouillerServeur": false})", std::nullopt,
       "https://poste.fr/", false, true, true},
      {"lock without a server imposes nothing", R"({"verrouillerServeur": true})", kPerso, "https://perso.fr/", false,
       true, true},
      {"lock with an http address elsewhere imposes nothing",
       R"({"serveur": "http://poste.fr", "verrouillerServeur": true})", std::nullopt, "", false, true, true},
      {"updates switched off", R"({"misesAJour": false})", std::nullopt, "", false, false, true},
      {"updates null", R"({"misesAJour": null})", std::nullopt, "", false, true, true},
      {"updates true next to an unknown key", R"({"misesAJour": true, "inconnu": 1})", std::nullopt, "", false, true,
       true},
      {"updates as a string spoil the whole file",
       R"({"serveur": "poste.fr", "verrouillerServeur": true, "misesAJour": "non"})", std::nullopt, "", false, true,
       true},
      {"workstation file with a byte-order mark", "\xEF\xBB\xBF{\"serveur\": \"poste.fr\", \"verrouillerServeur\": true}",
       kPerso, "https://poste.fr/", true, true, false},
      {"workstation server given twice", R"({"serveur": "poste.fr", "serveur": "poste.fr"})", std::nullopt, "",
       false, true, true},
      {"personal file with a byte-order mark", std::nullopt, "\xEF\xBB\xBF{\"serveur\": \"perso.fr\"}", "", false, true,
       true},
      {"personal file with trailing text", R"({"serveur": "poste.fr"})", R"({"serveur": "perso.fr"} {})",
       "https://poste.fr/", false, true, true},
      {"personal address that fails normalisation falls back", R"({"serveur": "poste.fr"})",
       R"({"serveur": "ftp://perso.fr"})", "https://poste.fr/", false, true, true},
      {"local http addresses are kept", std::nullopt, R"({"serveur": "http://localhost:8080/x"})",
       "http://localhost:8080/", false, true, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    TempDir racine;
    const fs::path fichier_poste = racine.path() / "configuration.json";
    const fs::path dossier_perso = racine.path() / SOLVANE_IDENTIFIANT;
    if (c.poste) write_file(fichier_poste, *c.poste);
    // The user's folder is created only with its file, so the other cases also cover a folder that
    // does not exist.
    if (c.personnel) {
      fs::create_directory(dossier_perso);
      write_file(dossier_perso / "serveur.json", *c.personnel);
    }
    bool lu = false;
    // The workstation file is read before the call, the user's only from inside the callback,
    // which records that it ran. Reading it eagerly would pass the checks on values and fail the
    // one on lu.
    auto valeurs = solvane::valeurs_initiales(solvane::lire_reglages_du_poste(fichier_poste), [&] {
      lu = true;
      return solvane::lire_choix_personnel(dossier_perso);
    });
    EXPECT_EQ(valeurs.serveur ? valeurs.serveur->href() : "", c.serveur);
    EXPECT_EQ(valeurs.verrouille, c.verrouille);
    EXPECT_EQ(valeurs.mises_a_jour, c.mises_a_jour);
    EXPECT_EQ(lu, c.personnel_lu);
  }
}

TEST(EnregistrerChoixPersonnel, EcritLaFormeExacteEtLaRelit) {
  TempDir racine;
  const fs::path dossier = racine.path() / "config" / SOLVANE_IDENTIFIANT;  // parents missing too
  // The umask belongs to the whole process, so it is put back right after the save, before an
  // ASSERT can leave the test. With 022, the usual creation mode 0666 gives the 0644 expected
  // below.
  const mode_t ancien_umask = ::umask(022);
  // The spaces around the address go, scheme and host become lower case, and the path and query
  // are dropped, while the port 8443 stays because it is not the default one.
  auto enregistre = solvane::enregistrer_choix_personnel(dossier, adresse("  HTTPS://Exemple.fr:8443/chemin?x=1 "));
  ::umask(ancien_umask);
  ASSERT_TRUE(enregistre.ok()) << enregistre.error();

  // Exact bytes: two spaces of indentation and no newline after the closing brace.
  EXPECT_EQ(read_file(dossier / "serveur.json"), "{\n  \"serveur\": \"https://exemple.fr:8443/\"\n}");
  EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"serveur.json"});
  struct stat info{};
  ASSERT_EQ(::stat((dossier / "serveur.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // a plain create under umask 022

  auto relu = solvane::lire_choix_personnel(dossier);
  // Guards both levels, the file having been read and the server being set, before the double
  // dereference.
  ASSERT_TRUE(relu && relu->serveur);
  EXPECT_EQ(*relu->serveur, "https://exemple.fr:8443/");

  // A second save replaces the first whole.
  ASSERT_TRUE(solvane::enregistrer_choix_personnel(dossier, adresse("http://localhost")).ok());
  EXPECT_EQ(read_file(dossier / "serveur.json"), "{\n  \"serveur\": \"http://localhost/\"\n}");
  EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"serveur.json"});
}

TEST(EnregistrerChoixPersonnel, RapporteChaqueEchecAvecSonTexte) {
  TempDir racine;
  // A file where a directory should be: the directory cannot be created.
  write_file(racine.path() / "fichier", "x");
  auto sans_dossier = solvane::enregistrer_choix_personnel(racine.path() / "fichier" / SOLVANE_IDENTIFIANT,
                                                           adresse("exemple.fr"));
  ASSERT_FALSE(sans_dossier.ok());
  // The system's message comes alone, since the failure happened before any attempt to write the
  // file.
  EXPECT_EQ(sans_dossier.error(), std::make_error_code(std::errc::not_a_directory).message());

  // A directory where the file should be: the file cannot be written.
  const fs::path dossier = racine.path() / SOLVANE_IDENTIFIANT;
  fs::create_directories(dossier / "serveur.json");
  auto sans_fichier = solvane::enregistrer_choix_personnel(dossier, adresse("exemple.fr"));
  ASSERT_FALSE(sans_fichier.ok());
  // Here the folder exists and the write itself fails, so the prefix precedes the system's
  // message. The next check shows that the failed save left no extra file and did not remove the
  // obstacle.
  EXPECT_EQ(sans_fichier.error(), kEchecEcriture + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"serveur.json"});

  // No known directory: the framework's description is passed on.
  auto sans_maison = solvane::enregistrer_choix_personnel(framework::fail("no home directory is known"),
                                                          adresse("exemple.fr"));
  ASSERT_FALSE(sans_maison.ok());
  EXPECT_EQ(sans_maison.error(), "no home directory is known");
}

// Regression: writing serveur.json in place let a full disk or a crash in mid-write leave a
// truncated file where the saved address was.
TEST(EnregistrerChoixPersonnel, UnEchecEnCoursDEcritureLaisseLAncienFichierIntact) {
  TempDir racine;
  const fs::path dossier = racine.path() / SOLVANE_IDENTIFIANT;
  ASSERT_TRUE(solvane::enregistrer_choix_personnel(dossier, adresse("ancien.exemple.fr")).ok());
  // Kept as bytes, so the final comparison detects a truncation as well as a replacement.
  const std::string avant = read_file(dossier / "serveur.json");

  // A child process whose files may not grow past 16 bytes stands for a disk that fills up
  // in the middle of the save.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  // The size limit applies to a whole process. Setting it in a child keeps the test runner's own
  // files out of its reach.
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  if (enfant == 0) {
    ::close(tube[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // By default, exceeding the limit kills the process with SIGXFSZ. With the signal ignored, the
    // write fails with EFBIG and the save can report it. Sixteen bytes end just after the quote
    // that opens the address, so the new text is cut in the middle.
    const rlimit limite{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    auto resultat = solvane::enregistrer_choix_personnel(dossier, adresse("nouveau.exemple.fr"));
    // Success is sent as a text too, so a save that wrongly succeeds shows up as a mismatch in the
    // parent.
    const std::string texte = resultat.ok() ? "succès" : resultat.error();
    // The limit concerns files, not pipes, so the report gets through. The child then leaves by
    // _exit, without running the exit handlers it inherited from the test program.
    ssize_t ecrit = ::write(tube[1], texte.data(), texte.size());
    ::_exit(ecrit == static_cast<ssize_t>(texte.size()) ? 0 : 1);
  }
  ::close(tube[1]);
  std::string rapport;
  char morceau[256];
  // Reads until end of file, which arrives only when every write end is closed; that is why the
  // parent closes its own copy first.
  for (ssize_t lu; (lu = ::read(tube[0], morceau, sizeof morceau)) > 0;) rapport.append(morceau, static_cast<std::size_t>(lu));
  ::close(tube[0]);
  int statut = 0;
  ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
  // The exit status is meaningful only after a normal exit, hence the order of the two tests. A
  // child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);

  EXPECT_EQ(rapport, kEchecEcriture + std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read_file(dossier / "serveur.json"), avant);
  // The failed save must also have removed whatever it had begun to write in this folder.
  EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"serveur.json"});
}

}  // namespace
