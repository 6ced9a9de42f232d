// What a page may use: every permission request of every window decided by the
// application's table, driven on the in-memory backend as the web view would ask.
#include "fenetres/autorisations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::Permission;
using framework::testing::Harness;

constexpr const char* kServeur = "https://exemple.fr/solvane/";

std::unique_ptr<Harness> lancer() {
  framework::AppBuilder builder{framework::Context{}};
  builder.opener().setup([](framework::App& app) -> framework::Result<void> {
    app.manage(std::make_shared<solvane::Etat>(solvane::ValeursInitiales{}));
    auto principale = solvane::construire_fenetre(app, solvane::kPrincipale, framework::WindowUrl::app("index.html"));
    if (!principale) return principale.failure();
    return framework::success();
  });
  auto h = std::make_unique<Harness>(std::move(builder));
  EXPECT_TRUE(h->setup_result().ok());
  return h;
}

TEST(Autorisations, OnlyTheServersNotificationsAreGrantedEverythingElseIsDenied) {
  const Permission toutes[] = {Permission::notifications,  Permission::geolocation,    Permission::camera,
                               Permission::microphone,     Permission::screen_capture, Permission::clipboard_read,
                               Permission::pointer_lock,   Permission::device_info,    Permission::storage_access,
                               Permission::media_keys,     Permission::other};
  struct Cas {
    const char* quoi;
    const char* serveur;  // current server, or none
    const char* page;     // what the window shows when its page asks; none: the start page
    bool notifications;   // whether notifications are granted; nothing else ever is
  };
  const Cas cas[] = {
      {"a page of the server", kServeur, "https://exemple.fr/solvane/planning", true},
      {"the server's origin, another path", kServeur, "https://exemple.fr/autre", true},
      {"the start page", kServeur, nullptr, false},
      {"the start page, no server yet", nullptr, nullptr, false},
      // The window stays on a server page while the server changes: the page is no longer
      // the server's.
      {"the previous server's page", "https://nouveau.exemple.fr/", "https://exemple.fr/solvane/planning", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    auto h = lancer();
    if (c.page) {
      h->app().state<solvane::Etat>().remplacer_serveur(*framework::Url::parse(kServeur));
      ASSERT_TRUE(h->request_navigation("principale", c.page));
    }
    h->app().state<solvane::Etat>().remplacer_serveur(
        c.serveur ? std::optional(*framework::Url::parse(c.serveur)) : std::nullopt);
    for (Permission p : toutes) {
      SCOPED_TRACE(static_cast<int>(p));
      EXPECT_EQ(h->request_permission("principale", p), p == Permission::notifications && c.notifications);
    }
  }
}

}  // namespace
