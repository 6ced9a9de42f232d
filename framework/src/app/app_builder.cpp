// Assembling an application, and handing it to the backend linked in.
#include "app/app_shared.hpp"

namespace framework {

using detail::AppShared;
using detail::Handles;

// The shared state exists from here on. Each builder call writes into it, and `run` passes the
// same object to the backend.
AppBuilder::AppBuilder(Context context) : shared_(std::make_shared<AppShared>()) {
  shared_->context = std::move(context);
}
AppBuilder::~AppBuilder() = default;
// A moved-from builder has no shared state left, so its other methods must not be called.
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::single_instance(
    std::function<void(App&, std::vector<std::string>, std::string)> on_second_launch) {
  shared_->services.push_back(Service::single_instance);
  shared_->on_second_launch = std::move(on_second_launch);
  return *this;
}
AppBuilder& AppBuilder::window_state() {
  shared_->services.push_back(Service::window_state);
  return *this;
}
AppBuilder& AppBuilder::updater() {
  shared_->services.push_back(Service::updater);
  // Decoded at registration, from the context given to the constructor. A failure is stored so
  // that the chain of calls can go on, and `run` returns it; an earlier stored failure is kept.
  auto config = updater::decode_updater_config(shared_->context.updater);
  if (config) {
    shared_->updater_config = std::move(*config);
  } else if (!shared_->build_failure) {
    shared_->build_failure = fail("updater: " + config.error());
  }
  return *this;
}
AppBuilder& AppBuilder::dialogs() {
  shared_->services.push_back(Service::dialogs);
  return *this;
}
AppBuilder& AppBuilder::notifications() {
  shared_->services.push_back(Service::notifications);
  return *this;
}
AppBuilder& AppBuilder::opener() {
  shared_->services.push_back(Service::opener);
  return *this;
}
AppBuilder& AppBuilder::command(std::string name, Command command) {
  // Names are unique across both kinds: registering one again, here or as async, replaces the
  // earlier entry. The flag tells the kinds apart, true meaning async.
  shared_->commands[std::move(name)] = {std::move(command), false};
  return *this;
}
AppBuilder& AppBuilder::async_command(std::string name, Command command) {
  shared_->commands[std::move(name)] = {std::move(command), true};
  return *this;
}
// There is one slot, so a second listener replaces the first; the same goes for the network
// listener, the origins source and the setup step.
AppBuilder& AppBuilder::on_menu_event(std::function<void(App&, const std::string&)> listener) {
  shared_->menu_listener = std::move(listener);
  return *this;
}
AppBuilder& AppBuilder::on_network_restored(std::function<void(App&)> listener) {
  shared_->network_listener = std::move(listener);
  return *this;
}
AppBuilder& AppBuilder::negotiate_origins(std::function<std::vector<Origin>(App&)> origins) {
  shared_->negotiate_source = std::move(origins);
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<Result<void>(App&)> step) {
  shared_->setup = std::move(step);
  return *this;
}

// Callable only on an rvalue, because it takes the shared state out of the builder.
Failure AppBuilder::run(int argc, char** argv) && {
  auto shared = Handles::take(std::move(*this));
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) shared->arguments.emplace_back(argv[i]);
  // Returned before the backend is made, so a bad configuration starts nothing.
  if (shared->build_failure) return *shared->build_failure;
  shared->backend = detail::make_backend(*shared);
  shared->executable = shared->backend->executable();
  // Comes after the backend is in place, since the origins source receives an App, whose methods
  // rely on it.
  shared->ask_negotiate_origins();
  return shared->backend->run(*shared);
}

}  // namespace framework
