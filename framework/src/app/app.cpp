// The portable half of the application layer: assembly, handles, managed state and the
// routing of page invocations. Native work is forwarded to the backend.
#include <cstdlib>
#include <exception>

#include "app/app_shared.hpp"
#include "framework/runtime.hpp"

namespace framework {

using detail::AppShared;
using detail::Handles;

// ---- App -------------------------------------------------------------------------------

App::App(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

const Context& App::context() const { return shared_->context; }
access::Rules& App::access() const { return *shared_->context.access; }

Result<Window> App::build_window(WindowOptions options) const {
  auto label = options.label;
  auto built = shared_->on_main([&]() -> Result<void> {
    if (shared_->windows.find(options.label)) return fail("a window labelled " + options.label + " already exists");
    auto window = shared_->backend->build_window(options);
    if (!window) return window.failure();
    detail::NativeWindow& added = **window;
    shared_->windows.add(std::move(*window));
    added.start();
    return success();
  });
  if (!built) return built.failure();
  return Handles::window(shared_, std::move(label));
}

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

Result<void> App::set_menu(const MenuBar& menu) const {
  if (auto checked = check_menu(menu); !checked) return checked;
  return shared_->on_main([&] { return shared_->backend->set_menu(menu); });
}

MessageDialog App::message(std::string text) const { return Handles::message(shared_, std::move(text)); }

Result<void> App::notify(const std::string& title, const std::string& body) const {
  if (!shared_->has_service(Service::notifications)) return fail("the notification service is not registered");
  return shared_->on_main([&] { return shared_->backend->notify(title, body); });
}

void App::prepare_connection(const Url& url) const {
  shared_->on_main([&] { shared_->backend->prepare_connection(url); });
}

Result<void> App::open_url(const std::string& url) const {
  if (!shared_->has_service(Service::opener)) return fail("the opener service is not registered");
  return shared_->on_main([&] { return shared_->backend->open_url(url); });
}

Result<updater::Updater> App::updater(std::vector<Url> endpoints, updater::UpdaterOptions options) const {
  if (!shared_->updater_config) return fail("the updater service is not registered");
  return updater::Updater::create(*shared_->updater_config, shared_->context.package.version, std::move(endpoints),
                                  std::move(options));
}

Result<std::filesystem::path> App::executable() const { return shared_->executable; }

Result<std::filesystem::path> App::config_dir() const { return shared_->backend->config_dir(); }

Result<std::filesystem::path> App::downloads_dir() const {
  auto folder = shared_->on_main([&] { return shared_->backend->downloads_dir(); });
  if (!folder) return folder;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return fail(error.message());
  return folder;
}

void App::run_on_main_thread(std::function<void()> task) const { shared_->backend->post(std::move(task)); }
bool App::is_main_thread() const { return shared_->backend->on_main_thread(); }

void App::exit(int status) const {
  shared_->backend->post([shared = shared_, status] { shared->end(status); });
}

void App::restart() const {
  shared_->backend->post([shared = shared_] { shared->end(0, true); });
}

void App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(shared_->states_mutex);
  shared_->states[type] = std::move(value);
}

void* App::state_any(std::type_index type) const {
  std::lock_guard lock(shared_->states_mutex);
  auto it = shared_->states.find(type);
  if (it == shared_->states.end()) std::abort();
  return it->second.get();
}

// ---- Window ----------------------------------------------------------------------------

Window::Window(std::shared_ptr<AppShared> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

Result<void> Window::navigate(const std::string& url) const {
  // One rule for every backend: an address that does not parse is refused here.
  auto parsed = Url::parse(url);
  if (!parsed) return fail("invalid address: " + url);
  return app_->on_window(label_, [&](detail::NativeWindow& w) { w.load(*parsed); });
}
Result<void> Window::reload() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.reload(); }); }
Result<void> Window::print() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.print(); }); }
Result<void> Window::eval(const std::string& script) const {
  return app_->on_window(label_, [&](detail::NativeWindow& w) { w.eval(script); });
}
Result<void> Window::unminimize() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { w.unminimize(); });
}
Result<void> Window::show() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.show(); }); }
Result<void> Window::set_focus() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { w.focus(); });
}
Result<bool> Window::is_focused() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { return w.is_focused(); });
}
Result<std::string> Window::url() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { return w.url(); });
}

// ---- MessageDialog ---------------------------------------------------------------------

MessageDialog::MessageDialog(std::shared_ptr<AppShared> app, std::string text) : app_(std::move(app)) {
  content_.title = app_->context.package.product_name;
  content_.text = std::move(text);
}

MessageDialog& MessageDialog::title(std::string title) {
  content_.title = std::move(title);
  return *this;
}
MessageDialog& MessageDialog::kind(MessageKind kind) {
  content_.kind = kind;
  return *this;
}
MessageDialog& MessageDialog::buttons(MessageButtons buttons) {
  content_.buttons = std::move(buttons);
  return *this;
}

void MessageDialog::show(std::function<void(bool)> completion) const {
  if (!app_->has_service(Service::dialogs)) {
    runtime::spawn([completion = std::move(completion)] { completion(false); });
    return;
  }
  app_->backend->post([app = app_, content = content_, completion = std::move(completion)]() mutable {
    app->backend->show_message(content, [completion = std::move(completion)](bool answer) mutable {
      // The completion may block (it may wait for another dialog): never on the main thread.
      runtime::spawn([completion = std::move(completion), answer] { completion(answer); });
    });
  });
}

bool MessageDialog::show_and_wait() const {
  if (app_->backend->on_main_thread()) return false;
  if (!app_->has_service(Service::dialogs)) return false;
  auto answered = std::make_shared<std::promise<bool>>();
  auto answer = answered->get_future();
  // The answer is given straight from the main thread, so the waiting task needs no other
  // worker of the runtime to learn it.
  app_->backend->post([app = app_, content = content_, answered] {
    app->backend->show_message(content, [answered](bool a) { answered->set_value(a); });
  });
  return runtime::blocking([&] { return answer.get(); });
}

// ---- AppBuilder ------------------------------------------------------------------------

AppBuilder::AppBuilder(Context context) : shared_(std::make_shared<AppShared>()) {
  shared_->context = std::move(context);
}
AppBuilder::~AppBuilder() = default;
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
  shared_->commands[std::move(name)] = {std::move(command), false};
  return *this;
}
AppBuilder& AppBuilder::async_command(std::string name, Command command) {
  shared_->commands[std::move(name)] = {std::move(command), true};
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(std::function<void(App&, const std::string&)> listener) {
  shared_->menu_listener = std::move(listener);
  return *this;
}
AppBuilder& AppBuilder::on_network_restored(std::function<void(App&)> listener) {
  shared_->network_listener = std::move(listener);
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<Result<void>(App&)> step) {
  shared_->setup = std::move(step);
  return *this;
}


Failure AppBuilder::run() && {
  auto shared = Handles::take(std::move(*this));
  if (shared->build_failure) return *shared->build_failure;
  shared->backend = detail::make_backend(*shared);
  shared->executable = shared->backend->executable();
  return shared->backend->run(*shared);
}

// ---- AppShared -------------------------------------------------------------------------

namespace detail {

std::string start_address(const WindowUrl& url) {
  if (url.url) return url.url->href();
  if (url.app_path.starts_with('/')) return std::string(kAssetOrigin) + url.app_path;
  return std::string(kAssetOrigin) + "/" + url.app_path;
}

bool AppShared::has_service(Service s) const {
  for (Service registered : services) {
    if (registered == s) return true;
  }
  return false;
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

Failure window_not_found(const std::string& label) { return fail("window not found: " + label); }

NativeWindow* Windows::find(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<std::string> Windows::labels() const {
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label());
  return labels;
}

void Windows::remove(const NativeWindow& window) {
  std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

}  // namespace detail
}  // namespace framework
