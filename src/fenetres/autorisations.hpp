// What the server's pages may use beyond plain browsing: the server's own notifications,
// shown as the application's; nothing else, for no page. The web view asks the user
// nothing: this table decides every request at once.
#pragma once

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace solvane {

// The permission handler of every browsing window: true only for notifications asked by
// a page of the current server's origin (read anew at each request); false for every
// other permission and every other page, local content included. Main thread; answers
// at once.
bool decider_autorisation(const framework::App& app, const framework::PermissionRequest& demande);

}  // namespace solvane
