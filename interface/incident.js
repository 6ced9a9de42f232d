"use strict";

// The page a window shows in place of one it could not show. Everything it says comes from
// the application through its address; its only action loads the page again.
(function () {
  const $ = (id) => document.getElementById(id);
  // The commands' names, written by the build from the application's table (commandes.js).
  const commandes = window.COMMANDES;
  const valeurs = new URLSearchParams(location.search);
  const arret = valeurs.get("genre") === "arret";
  // After a crash the page is loaded again by itself, once the user could read why.
  const DELAI_RECHARGEMENT = 2000;

  $("titre").textContent = arret ? "La page s'est arrêtée" : "Page inaccessible";
  $("raison").textContent = valeurs.get("raison") || "";
  $("adresse").textContent = valeurs.get("adresse") || "";
  const detail = valeurs.get("detail");
  $("detail").textContent = detail ? "Détail technique : " + detail : "";
  const remarque = valeurs.get("remarque");
  if (remarque) {
    $("remarque").textContent = remarque;
    $("remarque").hidden = false;
  }

  const bouton = $("reprendre");
  const libelle = arret ? "Recharger" : "Réessayer";
  bouton.textContent = libelle;

  async function reprendre() {
    bouton.disabled = true;
    bouton.textContent = "Chargement…";
    try {
      await window.__BRIDGE__.invoke(commandes.reprendre);
    } catch (message) {
      $("detail").textContent = String(message);
      bouton.disabled = false;
      bouton.textContent = libelle;
    }
  }
  bouton.addEventListener("click", reprendre);

  if (valeurs.get("changer") === "1") {
    $("changer").hidden = false;
    $("changer").addEventListener("click", () => {
      window.__BRIDGE__.invoke(commandes.changer_de_serveur).catch(() => {});
    });
  }

  if (arret && valeurs.get("auto") === "1") setTimeout(reprendre, DELAI_RECHARGEMENT);
  bouton.focus();
})();
