#include "serveur/adresse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using solvane::normaliser_adresse;
using solvane::texte_origine;

constexpr char kVide[] = "Indiquez l'adresse du serveur.";
constexpr char kInvalide[] = "Cette adresse n'est pas valable.";
constexpr char kSchema[] = "L'adresse doit commencer par https://.";

struct Cas {
  const char* nom;
  std::string saisie;
  std::string adresse;  // expected canonical address, when accepted
  std::string origine;  // expected origin text, when accepted
  std::string message;  // expected message, when refused
};

TEST(NormaliserAdresse, ReduitChaqueSaisieASaFormeCanonique) {
  const Cas cas[] = {
      {"bare host with spaces and a slash", "  exemple.fr/ ", "https://exemple.fr/", "https://exemple.fr", ""},
      {"unicode white space trimmed", "\u00A0\u3000exemple.fr\u2028\t", "https://exemple.fr/", "https://exemple.fr", ""},
      {"path, query and fragment dropped; case folded; port 443 dropped",
       "HTTPS://Exemple.FR:443/chemin/page?q=1#section", "https://exemple.fr/", "https://exemple.fr", ""},
      {"port 8443 kept", "https://exemple.fr:8443/app", "https://exemple.fr:8443/", "https://exemple.fr:8443", ""},
      {"bare host with port and path", "exemple.fr:8443/app/", "https://exemple.fr:8443/", "https://exemple.fr:8443", ""},
      {"two final slashes", "https://exemple.fr//", "https://exemple.fr/", "https://exemple.fr", ""},
      {"user name and password dropped", "https://moi:secret@exemple.fr/", "https://exemple.fr/", "https://exemple.fr", ""},
      {"internationalised host in punycode", "https://b\u00FCcher.example", "https://xn--bcher-kva.example/",
       "https://xn--bcher-kva.example", ""},
      {"https on an IP address", "https://10.0.0.5", "https://10.0.0.5/", "https://10.0.0.5", ""},
      {"http on localhost", "http://localhost", "http://localhost/", "http://localhost", ""},
      {"http on localhost with port and path", "http://LOCALHOST:8080/x", "http://localhost:8080/", "http://localhost:8080", ""},
      {"http on 127.0.0.1 with port", "http://127.0.0.1:3000", "http://127.0.0.1:3000/", "http://127.0.0.1:3000", ""},
      {"http on 127.0.0.1, port 80 dropped", "http://127.0.0.1:80/", "http://127.0.0.1/", "http://127.0.0.1", ""},
      {"shortened IPv4 is 127.0.0.1 once parsed", "http://127.1", "http://127.0.0.1/", "http://127.0.0.1", ""},
      {"https:// alone is the host https", "https://", "https://https/", "https://https", ""},
      {"http elsewhere", "http://exemple.fr", "", "", kSchema},
      {"http on another loopback address", "http://127.0.0.2", "", "", kSchema},
      {"http on IPv6 loopback", "http://[::1]:8080", "", "", kSchema},
      {"other scheme", "ftp://exemple.fr", "", "", kSchema},
      {"websocket scheme on localhost", "ws://localhost", "", "", kSchema},
      {"non-special scheme", "solvane://exemple.fr", "", "", kSchema},
      {"empty", "", "", "", kVide},
      {"white space alone", " \t\r\n\u00A0", "", "", kVide},
      {"slashes alone", "///", "", "", kVide},
      {"path containing :// gets no prefix and has no scheme", "exemple.fr/redirige?vers=https://autre.fr", "", "",
       kInvalide},
      {"space inside the host", "https://exemple fr", "", "", kInvalide},
      {"port out of range", "exemple.fr:99999", "", "", kInvalide},
      {"file URL has no host to reach", "file:///etc/passwd", "", "", kInvalide},
      {"https:/// loses its slashes too", "https:///", "https://https/", "https://https", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto resultat = normaliser_adresse(c.saisie);
    if (c.message.empty()) {
      ASSERT_TRUE(resultat.ok()) << resultat.error();
      EXPECT_EQ(resultat->href(), c.adresse);
      EXPECT_EQ(texte_origine(*resultat), c.origine);
      EXPECT_EQ(resultat->pathname(), "/");
    } else {
      ASSERT_FALSE(resultat.ok()) << resultat->href();
      EXPECT_EQ(resultat.error(), c.message);
    }
  }
}

TEST(NormaliserAdresse, LaFormeCanoniqueEstStable) {
  for (const char* saisie : {"exemple.fr", "https://exemple.fr:8443/a?b#c", "http://localhost:1234/x"}) {
    SCOPED_TRACE(saisie);
    auto une_fois = normaliser_adresse(saisie);
    ASSERT_TRUE(une_fois.ok());
    auto deux_fois = normaliser_adresse(une_fois->href());
    ASSERT_TRUE(deux_fois.ok());
    EXPECT_EQ(deux_fois->href(), une_fois->href());
  }
}

}  // namespace
