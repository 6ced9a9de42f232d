"use strict";

// The start page holds no state: every drawing asks the application for `infos`.
(function () {
  const $ = (id) => document.getElementById(id);
  // The commands' names, written by the build from the application's table (commandes.js).
  const commandes = window.COMMANDES;

  function invoke(command, args) {
    return window.__BRIDGE__.invoke(command, args);
  }

  async function afficher() {
    const infos = await invoke(commandes.infos);

    $("version").textContent = "Version " + infos.version;
    $("connexion").hidden = true;
    $("premier").hidden = true;
    $("injoignable").hidden = true;

    if (infos.etat === "connexion") {
      $("serveur-connexion").textContent = infos.serveur;
      $("connexion").hidden = false;
    } else if (infos.etat === "injoignable") {
      $("serveur").textContent = infos.serveur;
      $("detail").textContent = infos.erreur === null ? "" : infos.erreur;
      $("changer").hidden = infos.verrouille === true;
      $("injoignable").hidden = false;
    } else {
      $("premier").hidden = false;
      $("adresse").focus();
    }
  }

  $("premier").addEventListener("submit", async (event) => {
    event.preventDefault();
    const valider = $("valider");
    const erreur = $("erreur");
    valider.disabled = true;
    valider.textContent = "Vérification…";
    erreur.hidden = true;
    try {
      await invoke(commandes.enregistrer_serveur, { adresse: $("adresse").value });
      // The application is moving the window to the server; the button stays disabled.
    } catch (message) {
      erreur.textContent = String(message);
      erreur.hidden = false;
      valider.disabled = false;
      valider.textContent = "Se connecter";
    }
  });

  $("reessayer").addEventListener("click", async () => {
    const bouton = $("reessayer");
    bouton.disabled = true;
    bouton.textContent = "Nouvel essai…";
    try {
      await invoke(commandes.reessayer);
    } catch (message) {
      $("detail").textContent = String(message);
    } finally {
      bouton.disabled = false;
      bouton.textContent = "Réessayer";
    }
  });

  $("changer").addEventListener("click", () => {
    invoke(commandes.changer_de_serveur).catch(() => {});
  });

  window.afficher = afficher;
  afficher().catch(() => {});
})();
