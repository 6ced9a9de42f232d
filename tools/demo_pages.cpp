/*
 * Builds the HTML pages and the PDF report of a demonstration server, entirely in memory. Constant
 * bodies and scripts are wrapped by page into complete documents, which pages pairs with their
 * paths and not_found_page returns on its own. The scripts find their buttons by id, so a body and
 * its script have to change together. The report is assembled object by object, because its
 * cross-reference table needs the byte position of each one.
 */
#include "demo_pages.hpp"

#include <cstdio>
#include <string_view>

namespace demo {
namespace {

// Copied into every page, so no page needs a separate stylesheet request. The petit rule wins over
// the general iframe height, 48 pixels instead of 110, because a selector with a class is more
// specific.
constexpr char kStyle[] = R"(
body { font-family: "DejaVu Sans", sans-serif; margin: 0; background: #f4f6f8; color: #1d2733; }
header { background: #1f4e79; color: #fff; padding: 10px 24px; }
main { max-width: 1120px; margin: 0 auto; padding: 4px 24px 24px; }
h1 { font-size: 1.5em; margin: 12px 0 8px; }
h2 { font-size: 1.05em; margin: 4px 0 8px; }
.grille { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; }
section { background: #fff; border: 1px solid #d5dbe1; border-radius: 6px; padding: 8px 16px; }
ul { margin: 0; padding-left: 20px; }
li { margin: 4px 0; }
button { font: inherit; padding: 3px 10px; margin: 3px 0; }
iframe { width: 100%; height: 110px; border: 1px solid #d5dbe1; }
iframe.petit { height: 48px; }
)";

enum class Banner { shown, hidden };  // hidden for a page shown inside a frame

// Title, body and script are inserted unescaped, so they must already be valid in their place: an
// ampersand in a title has to be written as an entity, and a script must not contain its own
// closing tag. An empty script leaves out the script element altogether.
std::string page(std::string_view title, std::string_view body, std::string_view script = {},
                 Banner banner = Banner::shown) {
  std::string html;
  // The charset is declared ahead of the title because the texts hold accented letters, which
  // would be misread under another encoding.
  html += "<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html += title;
  html += " – Solvane (démonstration)</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n";
  if (banner == Banner::shown) html += "<header><strong>Solvane</strong> – serveur de démonstration</header>\n";
  html += "<main>\n";
  html += body;
  html += "</main>\n";
  // Placed after the body so that the elements exist when the script runs and looks them up by id.
  if (!script.empty()) {
    html += "<script>\n";
    html += script;
    html += "</script>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

// Links and frames with a local address, such as /fenetre or /cadre, rely on the paths listed in
// pages. The ids are what kHomeScript uses to attach its handlers. The raw string ends at the
// first closing parenthesis followed by a double quote, so that pair cannot appear in the markup.
constexpr char kHomeBody[] = R"(<h1>Accueil</h1>
<p>Bienvenue sur le serveur de démonstration de Solvane. Ces pages imitent l'application
de votre organisation : chaque élément ci-dessous montre ce que fait le client de bureau
d'un lien, d'une fenêtre, d'une impression ou d'un téléchargement.</p>

<div class="grille">
<section>
<h2>Pages de l'application</h2>
<ul>
<li><a id="lien-reservations" href="/reservations">Réservations</a></li>
<li><a id="lien-aide" href="/aide">Aide</a></li>
<li><a id="lien-blank" href="/fenetre" target="_blank">Fenêtre secondaire (lien vers un nouvel onglet)</a></li>
</ul>
</section>

<section>
<h2>Liens vers l'extérieur</h2>
<ul>
<li><a id="lien-externe" href="https://example.org/">Site extérieur (example.org)</a></li>
<li><a id="lien-blank-externe" href="https://example.org/" target="_blank">Site extérieur dans un nouvel onglet</a></li>
<li><a id="lien-mailto" href="mailto:accueil@example.org">Écrire à l'accueil</a></li>
<li><a id="lien-tel" href="tel:+33100000000">Appeler l'accueil</a></li>
</ul>
</section>

<section>
<h2>Fenêtres</h2>
<p>
<button type="button" id="bouton-fenetre">Ouvrir une fenêtre secondaire</button>
<button type="button" id="bouton-fenetre-externe">Ouvrir le site extérieur dans une fenêtre</button>
<button type="button" id="bouton-fenetre-vide">Ouvrir une fenêtre vide</button>
</p>
</section>

<section>
<h2>Impression et téléchargement</h2>
<p>
<button type="button" id="bouton-imprimer">Imprimer cette page</button>
</p>
<ul>
<li><a id="lien-telechargement" href="/telechargements/rapport.pdf">Télécharger le rapport (PDF)</a></li>
<li><a id="lien-telechargement-attribut" href="/documents/rapport.pdf" download>Enregistrer le rapport affichable (lien download)</a></li>
<li><button type="button" id="bouton-deux-telechargements">Télécharger deux rapports à la fois</button></li>
<li><a id="lien-telechargement-interrompu" href="/telechargements/interrompu/rapport.pdf">Téléchargement coupé par le serveur</a></li>
</ul>
</section>

<section>
<h2>Contenu généré et cadres</h2>
<ul>
<li><a id="lien-data" href="data:text/plain;charset=utf-8,Document%20texte%20de%20d%C3%A9monstration.">Document texte (adresse data:)</a></li>
<li><button type="button" id="bouton-blob">Afficher un document généré (adresse blob:)</button></li>
<li><a id="lien-cadre-externe" href="/cadre-externe">Page avec un cadre d'un autre site</a></li>
</ul>
<iframe id="cadre-data" class="petit" title="Cadre d'une adresse data:"
 src="data:text/html;charset=utf-8,%3Cp%3ECadre%20d%27une%20adresse%20data%3A.%3C%2Fp%3E"></iframe>
</section>
<section>
<h2>Cadre de la même origine</h2>
<iframe id="cadre-interne" src="/cadre" title="Cadre de la même origine"></iframe>
</section>
</div>
)";

// The handlers are attached one after another, and a missing id makes getElementById return null
// and the script stop there. Renaming bouton-imprimer in the body, for example, would also disable
// the two downloads and the blob button, which come later. The numero parameter gives the two
// download requests distinct addresses, ending in numero=1 and numero=2.
constexpr char kHomeScript[] = R"(function surClic(id, action) {
  document.getElementById(id).addEventListener('click', action);
}
surClic('bouton-fenetre', function () { window.open('/fenetre'); });
surClic('bouton-fenetre-externe', function () { window.open('https://example.org/'); });
surClic('bouton-fenetre-vide', function () { window.open('about:blank'); });
surClic('bouton-imprimer', function () { window.print(); });
// Each download in a hidden frame of its own: both start at once.
surClic('bouton-deux-telechargements', function () {
  ['1', '2'].forEach(function (numero) {
    var cadre = document.createElement('iframe');
    cadre.hidden = true;
    cadre.src = '/telechargements/ensemble/rapport.pdf?numero=' + numero;
    document.body.appendChild(cadre);
  });
});
surClic('bouton-blob', function () {
  var document_genere = '<!doctype html><html lang="fr"><meta charset="utf-8">' +
      '<title>Document généré</title><h1>Document généré</h1>' +
      '<p>Ce document a été construit par la page, dans une adresse blob:.</p>';
  location.href = URL.createObjectURL(new Blob([document_genere], { type: 'text/html' }));
});
)";

constexpr char kWindowBody[] = R"(<h1>Fenêtre secondaire</h1>
<p>Cette page s'affiche dans une fenêtre secondaire de l'application.</p>
<p><button type="button" id="bouton-imprimer-fenetre">Imprimer cette fenêtre</button></p>
<p><a id="lien-telechargement-fenetre" href="/telechargements/rapport.pdf">Télécharger le rapport (PDF)</a></p>
<p><a id="lien-accueil" href="/">Retour à l'accueil</a></p>
)";

// Looks up the button of kWindowBody, so it only works on the page built from that body.
constexpr char kWindowScript[] = R"(document.getElementById('bouton-imprimer-fenetre').addEventListener('click', function () {
  window.print();
});
)";

// Shown inside the home page's cadre-interne frame, which is why it has no heading or link back
// and is built without the banner.
constexpr char kFrameBody[] = R"(<p>Ce cadre vient du même serveur que la page.</p>
<p><button type="button" id="bouton-imprimer-cadre">Imprimer depuis le cadre</button></p>
)";

// Here window is the frame's own, so the print request comes from the frame and not from the page
// around it.
constexpr char kFrameScript[] = R"(document.getElementById('bouton-imprimer-cadre').addEventListener('click', function () {
  window.print();
});
)";

constexpr char kBookingsBody[] = R"(<h1>Réservations</h1>
<p>Aucune réservation pour aujourd'hui.</p>
<p><a id="lien-accueil" href="/">Retour à l'accueil</a></p>
)";

constexpr char kHelpBody[] = R"(<h1>Aide</h1>
<p>Pour toute question, adressez-vous à l'accueil de votre organisation.</p>
<p><a id="lien-accueil" href="/">Retour à l'accueil</a></p>
)";

constexpr char kExternalFrameBody[] = R"(<h1>Cadre d'un autre site</h1>
<p>Le cadre ci-dessous montre une page d'un autre site.</p>
<iframe id="cadre-externe" src="https://example.org/" title="Cadre d'un autre site"></iframe>
<p><a id="lien-accueil" href="/">Retour à l'accueil</a></p>
)";

constexpr char kNotFoundBody[] = R"(<h1>Page introuvable</h1>
<p>Cette page n'existe pas sur le serveur de démonstration.</p>
<p><a id="lien-accueil" href="/">Retour à l'accueil</a></p>
)";

}  // namespace

// Correct cross-reference offsets, so strict readers open it too.
std::string report_pdf() {
  // The doubled backslash leaves \351 in the PDF itself, where it is the octal code for é under
  // the font's WinAnsiEncoding. Each BT starts again from the page origin at the bottom left, so
  // both positions are absolute: 760 is 82 points below the top of a page 842 high, and the second
  // line sits 30 points lower.
  const std::string content =
      "BT /F1 24 Tf 72 760 Td (Rapport de d\\351monstration) Tj ET\n"
      "BT /F1 12 Tf 72 730 Td (Solvane - serveur de d\\351monstration) Tj ET\n";
  // The order fixes the object numbers, starting at 1, and the references depend on it: 2 0 R is
  // the page tree, 3 0 R the page, 4 0 R the font and 5 0 R the content. Length is computed from
  // the stream text, including its last newline. Adding an object also means raising the 6 in the
  // xref header and in the trailer's Size.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  // The second line is a comment with bytes above 127, the customary sign that the file is binary
  // and must not be converted as text.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // The count of 6 is the five objects plus entry 0, the head of the free list that every such
  // table starts with.
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  int number = 1;
  for (const auto& object : objects) {
    // A table entry is exactly 20 bytes, as readers find entries by multiplying; the last byte of
    // the array is for the terminating null.
    char entry[21];
    // Taken before the object is appended, so the size so far is where its number will start. The
    // header is 9 + 6 bytes, giving 0000000015 for object 1; that object takes 49 bytes, giving
    // 0000000064 for object 2.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  // Recorded before the table is appended, since startxref must give the position of the word xref
  // itself.
  const std::size_t xref_offset = pdf.size();
  pdf += xref;
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  return pdf;
}

// Builds every page anew on each call. The report addresses linked from the bodies, such as
// /telechargements/rapport.pdf, are not in this list and need an answer of their own.
std::vector<Page> pages() {
  return {
      {"/", page("Accueil", kHomeBody, kHomeScript)},
      {"/fenetre", page("Fenêtre secondaire", kWindowBody, kWindowScript)},
      {"/cadre", page("Cadre", kFrameBody, kFrameScript, Banner::hidden)},
      {"/reservations", page("Réservations", kBookingsBody)},
      {"/aide", page("Aide", kHelpBody)},
      {"/cadre-externe", page("Cadre d'un autre site", kExternalFrameBody)},
  };
}

// Kept out of pages because it belongs to no path: it is the body for an address that matches
// none.
std::string not_found_page() { return page("Page introuvable", kNotFoundBody); }

}  // namespace demo
