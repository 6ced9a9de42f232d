// The demonstration server, as run.sh and the GUI tests use it: the real binary started as
// a child process, asked over HTTP by the project's own client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "client.hpp"
#include "config/version.hpp"
#include "files.hpp"
#include "framework/http.hpp"
#include "process.hpp"
#include "serveur/verification.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using framework::http::Response;
using test_support::read_file;
using test_support::verifier;

constexpr std::chrono::seconds kDemarrage{20};  // generous: the machine may be loaded

// The real server binary in a child process, with its ready file and request log in a
// temporary folder. Stopped with SIGTERM when the object goes.
class ServeurDeDemonstration {
 public:
  explicit ServeurDeDemonstration(std::vector<std::string> options) {
    std::vector<std::string> arguments = {SOLVANE_DEMO_SERVER, "--ready", pret_.string(), "--log", journal_.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, erreurs_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int echec = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (echec != 0) throw std::runtime_error("cannot start " + arguments[0]);
  }

  ~ServeurDeDemonstration() {
    if (!statut_) arreter();
  }
  ServeurDeDemonstration(const ServeurDeDemonstration&) = delete;
  ServeurDeDemonstration& operator=(const ServeurDeDemonstration&) = delete;

  // The base URL once the ready file appears; none if the server ends first or the
  // deadline passes.
  std::optional<std::string> attendre_adresse() {
    const auto limite = std::chrono::steady_clock::now() + kDemarrage;
    while (std::chrono::steady_clock::now() < limite) {
      if (fs::exists(pret_)) {
        std::string adresse = read_file(pret_);
        if (!adresse.empty() && adresse.back() == '\n') adresse.pop_back();
        return adresse;
      }
      if (a_fini()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // Waits for the process to end by itself; its exit status, or -1 after the deadline.
  int attendre_fin() {
    const auto limite = std::chrono::steady_clock::now() + kDemarrage;
    while (!a_fini() && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return statut_.value_or(-1);
  }

  // Sends SIGTERM and waits: the exit status, or -1 when it did not exit normally.
  int arreter() {
    if (!statut_) {
      kill(pid_, SIGTERM);
      int etat = 0;
      waitpid(pid_, &etat, 0);
      statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    }
    return *statut_;
  }

  std::string journal() const { return read_file(journal_); }
  std::string sortie() const { return read_file(sortie_) + read_file(erreurs_); }
  bool pret_existe() const { return fs::exists(pret_); }

 private:
  bool a_fini() {
    if (statut_) return true;
    int etat = 0;
    if (waitpid(pid_, &etat, WNOHANG) != pid_) return false;
    statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    return true;
  }

  test_support::TempDir dossier_;
  fs::path pret_ = dossier_.path() / "pret";
  fs::path journal_ = dossier_.path() / "journal";
  fs::path sortie_ = dossier_.path() / "sortie";
  fs::path erreurs_ = dossier_.path() / "erreurs";
  pid_t pid_ = -1;
  std::optional<int> statut_;
};

Response demander(const std::string& url, const std::string& agent) {
  framework::http::ClientOptions options;
  options.user_agent = agent;
  options.overall_timeout = std::chrono::seconds(10);
  auto client = framework::http::Client::create(options);
  if (!client) throw std::runtime_error(client.error());
  auto issue = client->get(url);
  if (auto* echec = std::get_if<framework::http::RequestError>(&issue)) throw std::runtime_error(echec->description);
  return std::get<Response>(std::move(issue));
}

std::string entete(const Response& reponse, const std::string& nom) {
  auto egal = [&nom](const auto& entree) {
    return std::equal(nom.begin(), nom.end(), entree.first.begin(), entree.first.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
  };
  auto trouve = std::find_if(reponse.headers.begin(), reponse.headers.end(), egal);
  return trouve == reponse.headers.end() ? std::string() : trouve->second;
}

// The text that poppler reads from a PDF, with its complaints: a broken file shows in both.
std::string texte_du_pdf(const std::string& pdf, const fs::path& dossier) {
  const fs::path fichier = dossier / "rapport.pdf";
  test_support::write_file(fichier, pdf);
  return test_support::run({"pdftotext", fichier.string(), "-"}).output;
}

// Poppler repairs a broken cross-reference table without a word, so the offsets are
// checked here: "startxref" names the table, and each entry points at its object.
std::string erreur_de_references(const std::string& pdf) {
  const std::size_t debut = pdf.rfind("startxref\n");
  if (debut == std::string::npos) return "no startxref";
  const std::size_t table = std::stoul(pdf.substr(debut + 10));
  if (pdf.compare(table, 5, "xref\n") != 0) return "startxref does not name the table";
  std::istringstream lignes(pdf.substr(table + 5));
  std::size_t premier = 0, nombre = 0;
  lignes >> premier >> nombre;
  for (std::size_t numero = premier; numero < premier + nombre; ++numero) {
    std::string position, generation, genre;
    lignes >> position >> generation >> genre;
    if (genre != "n") continue;
    const std::string attendu = std::to_string(numero) + " 0 obj";
    if (pdf.compare(std::stoul(position), attendu.size(), attendu) != 0) return "entry " + std::to_string(numero) + " is wrong";
  }
  return nombre > 1 ? "" : "empty table";
}

TEST(ServeurDeDemonstration, SePresenteServSesPagesEtJournaliseChaqueRequete) {
  ServeurDeDemonstration serveur({"--port", "0"});
  const auto adresse = serveur.attendre_adresse();
  ASSERT_TRUE(adresse) << serveur.sortie();
  ASSERT_TRUE(adresse->starts_with("http://127.0.0.1:") && adresse->ends_with("/")) << *adresse;
  EXPECT_NE(serveur.sortie().find(*adresse), std::string::npos) << "the base URL is printed at start";

  // The presentation, then the check the client itself makes.
  const Response presentation = demander(*adresse + "api/bureau", solvane::kAgentUtilisateur);
  EXPECT_EQ(presentation.status, 200);
  EXPECT_EQ(presentation.body, R"({"logiciel":"solvane","nom":"Démonstration"})");
  EXPECT_TRUE(entete(presentation, "Content-Type").starts_with("application/json")) << entete(presentation, "Content-Type");
  EXPECT_EQ(verifier(*adresse), "");

  // The download, with a query to show that the log keeps it.
  const Response rapport = demander(*adresse + "telechargements/rapport.pdf?depuis=essai", "essai/1");
  EXPECT_EQ(rapport.status, 200);
  EXPECT_EQ(entete(rapport, "Content-Disposition"), R"(attachment; filename="rapport.pdf")");
  EXPECT_EQ(entete(rapport, "Content-Type"), "application/pdf");
  test_support::TempDir dossier;
  EXPECT_EQ(texte_du_pdf(rapport.body, dossier.path()).find("Rapport de démonstration"), 0u)
      << texte_du_pdf(rapport.body, dossier.path());
  EXPECT_EQ(erreur_de_references(rapport.body), "");

  // Each line is written before the answer leaves, so it is there as soon as the answer is.
  EXPECT_EQ(serveur.journal(),
            "GET\t/api/bureau\tSolvane-Bureau/" SOLVANE_VERSION_TEXTE "\n"
            "GET\t/api/bureau\tSolvane-Bureau/" SOLVANE_VERSION_TEXTE "\n"
            "GET\t/telechargements/rapport.pdf?depuis=essai\tessai/1\n");

  struct Page {
    const char* chemin;
    long statut;
    const char* type;
  };
  const Page pages[] = {
      {"", 200, "text/html"},
      {"fenetre", 200, "text/html"},
      {"reservations", 200, "text/html"},
      {"aide", 200, "text/html"},
      {"cadre", 200, "text/html"},
      {"cadre-externe", 200, "text/html"},
      {"api/bureau/mise-a-jour/linux/x86_64/app/" SOLVANE_VERSION_TEXTE, 204, ""},
      {"page-inconnue", 404, "text/html"},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.chemin);
    const Response reponse = demander(*adresse + page.chemin, "essai/1");
    EXPECT_EQ(reponse.status, page.statut);
    EXPECT_TRUE(entete(reponse, "Content-Type").starts_with(page.type)) << entete(reponse, "Content-Type");
  }

  // run.sh moves on to the next port when this one is taken: it relies on status 3.
  const std::size_t deux_points = adresse->rfind(':');
  const std::string port = adresse->substr(deux_points + 1, adresse->size() - deux_points - 2);
  ServeurDeDemonstration second({"--port", port});
  EXPECT_EQ(second.attendre_fin(), 3) << second.sortie();
  EXPECT_FALSE(second.pret_existe());

  EXPECT_EQ(serveur.arreter(), 0) << "SIGTERM stops the server cleanly";
}

TEST(ServeurDeDemonstration, RepondLaPresentationEtLeStatutDemandes) {
  struct Cas {
    const char* nom;
    std::vector<std::string> options;
    std::string message;
  };
  const Cas cas[] = {
      {"another status", {"--status", "404"}, "Ce serveur ne propose pas Solvane (réponse 404)."},
      {"another presentation", {"--presentation", R"({"logiciel":"Solvane"})"}, "Ce serveur ne propose pas Solvane."},
      {"both, accepted", {"--presentation", R"({"logiciel":"solvane","version":"9"})", "--status", "203"}, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<std::string> options = {"--port", "0"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    ServeurDeDemonstration serveur(options);
    const auto adresse = serveur.attendre_adresse();
    ASSERT_TRUE(adresse) << serveur.sortie();
    EXPECT_EQ(verifier(*adresse), c.message);
  }

  ServeurDeDemonstration mal_appele({"--status", "douze"});
  EXPECT_EQ(mal_appele.attendre_fin(), 2) << mal_appele.sortie();
}

}  // namespace
