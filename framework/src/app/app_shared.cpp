// The application's shared state: the listeners and the set-up step it runs, and its end.
#include <exception>

#include "app/app_shared.hpp"
#include "framework/runtime.hpp"

namespace framework::detail {

bool AppShared::has_service(Service s) const {
  for (Service registered : services) {
    if (registered == s) return true;
  }
  return false;
}

void AppShared::ask_negotiate_origins() {
  if (!negotiate_source) return;
  App app = handle();
  negotiate_origins = negotiate_source(app);
}

Result<void> AppShared::run_setup() {
  if (!setup) return success();
  App app = handle();
  // A step that throws fails like one that returns its error: the same text, the same end.
  try {
    return setup(app);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("an exception of unknown type");
  }
}

void AppShared::second_launch(std::vector<std::string> args, std::string cwd) {
  if (!on_second_launch) return;
  runtime::spawn([shared = shared_from_this(), args = std::move(args), cwd = std::move(cwd)]() mutable {
    App app = shared->handle();
    shared->on_second_launch(app, std::move(args), std::move(cwd));
  });
}

void AppShared::menu_event(const std::string& id) {
  if (!menu_listener) return;
  App app = handle();
  menu_listener(app, id);
}

void AppShared::network_restored() {
  if (!network_listener) return;
  App app = handle();
  network_listener(app);
}

void AppShared::end(int status, bool start_again) {
  if (ending_) return;  // the program ends once, as the first request said
  ending_ = true;
  backend->end(status, start_again);
}

}  // namespace framework::detail
