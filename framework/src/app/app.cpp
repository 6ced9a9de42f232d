// The application handle: windows, services and managed state, each forwarded to the
// main thread or to the backend as it needs.
#include <cstdlib>

#include "app/app_shared.hpp"

namespace framework {

using detail::AppShared;
using detail::Handles;

App::App(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

const Context& App::context() const { return shared_->context; }
access::Rules& App::access() const { return *shared_->context.access; }

// The task captures `options` by reference, which works because `on_main` hands back the task's
// result before this function goes on.
Result<Window> App::build_window(WindowOptions options) const {
  auto label = options.label;
  auto built = shared_->on_main([&]() -> Result<void> {
    // Lookup, build and add share one main-thread task; as separate tasks, another caller could
    // take the label in between.
    if (shared_->windows.find(options.label)) return fail("a window labelled " + options.label + " already exists");
    auto window = shared_->backend->build_window(options);
    if (!window) return window.failure();
    // The reference is taken before the owning pointer moves into the list, after which `window`
    // no longer leads to the object. Starting comes after adding, so the window can already be
    // found by its label when it starts.
    detail::NativeWindow& added = **window;
    shared_->windows.add(std::move(*window));
    added.start();
    return success();
  });
  if (!built) return built.failure();
  return Handles::window(shared_, std::move(label));
}

// The answer holds for the moment of the lookup. The handle carries a label, not the native
// window, so it may outlive the window.
std::optional<Window> App::window(const std::string& label) const {
  const bool open = shared_->on_main([&] { return shared_->windows.find(label) != nullptr; });
  if (!open) return std::nullopt;
  return Handles::window(shared_, label);
}

std::vector<Window> App::windows() const {
  std::vector<Window> out;
  for (auto& label : shared_->on_main([&] { return shared_->windows.labels(); })) {
    out.push_back(Handles::window(shared_, std::move(label)));
  }
  return out;
}

// The menu is checked on the calling thread, so a bad one never reaches the backend.
Result<void> App::set_menu(const MenuBar& menu) const {
  if (auto checked = check_menu(menu); !checked) return checked;
  return shared_->on_main([&] { return shared_->backend->set_menu(menu); });
}

MessageDialog App::message(std::string text) const { return Handles::message(shared_, std::move(text)); }

void App::show_report(ReportContent content) const {
  // Posted work may run after this call has returned, so it owns its content and a share of the
  // application state instead of borrowing `this`. The caller learns nothing of the outcome.
  shared_->backend->post([shared = shared_, content = std::move(content)] { shared->backend->show_report(content); });
}

Result<void> App::notify(const std::string& title, const std::string& body) const {
  if (!shared_->has_service(Service::notifications)) return fail("the notification service is not registered");
  return shared_->on_main([&] { return shared_->backend->notify(title, body); });
}

Result<void> App::open_url(const std::string& url) const {
  if (!shared_->has_service(Service::opener)) return fail("the opener service is not registered");
  return shared_->on_main([&] { return shared_->backend->open_url(url); });
}

Result<updater::Updater> App::updater(std::vector<Url> endpoints, updater::UpdaterOptions options) const {
  // The configuration is present only when `AppBuilder::updater` was called and could decode it.
  if (!shared_->updater_config) return fail("the updater service is not registered");
  return updater::Updater::create(*shared_->updater_config, shared_->context.package.version, std::move(endpoints),
                                  std::move(options));
}

// Answered from the path that `AppBuilder::run` stored at start, without asking the backend.
Result<std::filesystem::path> App::executable() const { return shared_->executable; }

Result<std::filesystem::path> App::config_dir() const { return shared_->backend->config_dir(); }
std::filesystem::path App::system_config_dir() const { return shared_->backend->system_config_dir(); }
std::filesystem::path App::bundle_helper(std::string_view name) const { return shared_->backend->bundle_helper(name); }

Result<std::filesystem::path> App::downloads_dir() const {
  auto folder = shared_->on_main([&] { return shared_->backend->downloads_dir(); });
  if (!folder) return folder;
  std::error_code error;
  // Runs on the calling thread, after the main thread has named the folder. A folder that already
  // exists is no error, and the error_code form turns a file system error into a failure instead
  // of an exception.
  std::filesystem::create_directories(*folder, error);
  if (error) return fail(error.message());
  return folder;
}

void App::run_on_main_thread(std::function<void()> task) const { shared_->backend->post(std::move(task)); }
bool App::is_main_thread() const { return shared_->backend->on_main_thread(); }

void App::exit(int status) const {
  // Only queued: the caller's code after `exit` or `restart` still runs.
  shared_->backend->post([shared = shared_, status] { shared->end(status); });
}

void App::restart() const {
  shared_->backend->post([shared = shared_] { shared->end(0, true); });
}

// One value per type: a second one of the same type replaces the first and drops this map's share
// of it.
void App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(shared_->states_mutex);
  shared_->states[type] = std::move(value);
}

// The lock covers the map, not the value, so a state used from several threads needs its own
// locking. Asking for a type that was not managed first ends the process.
void* App::state_any(std::type_index type) const {
  std::lock_guard lock(shared_->states_mutex);
  auto it = shared_->states.find(type);
  if (it == shared_->states.end()) std::abort();
  return it->second.get();
}

}  // namespace framework
