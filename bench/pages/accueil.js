"use strict";

// What the client's page script does in its first-launch mode, minus the round trip that
// asks the application for its state: the version comes from the markup instead.
(function () {
  const $ = (id) => document.getElementById(id);
  const version = $("version");
  version.textContent = "Version " + version.dataset.version;
  $("connexion").hidden = true;
  $("injoignable").hidden = true;
  $("premier").hidden = false;
  $("adresse").focus();
})();
