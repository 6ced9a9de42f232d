// The web-view application: assembled once from its context, its services in order, its
// commands, a menu-event listener and a set-up step, then run on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/context.hpp"
#include "framework/dialog.hpp"
#include "framework/json.hpp"
#include "framework/menu.hpp"
#include "framework/progress.hpp"
#include "framework/report.hpp"
#include "framework/result.hpp"
#include "framework/updater/updater.hpp"
#include "framework/window.hpp"

namespace framework {

class App;

namespace detail {

// Runs `f` at once when `here`, else hands it to `post` (which runs it on the main thread)
// and waits for its result. Never from a task the main thread itself waits for.
template <class F, class Post>
auto run_there_and_wait(bool here, const Post& post, F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (here) return f();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise, fn = std::forward<F>(f)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace detail

// One invocation of a command by a page, as the bridge received it after the access check.
struct Invocation {
  std::string command;
  json::Value args;  // the object the page passed (empty object when none)
  Window window;     // the window whose page invoked
};

// A command answers a value for the page, or a failure whose text becomes the rejection.
using Command = std::function<Result<json::Value>(App&, const Invocation&)>;

// The services an application may register, in the order it chooses.
enum class Service { single_instance, window_state, updater, dialogs, notifications, opener };

// A cheap, copyable handle on the running application. Usable from any thread unless a
// function says otherwise.
class App {
 public:
  const Context& context() const;
  access::Rules& access() const;

  // Windows. Building runs on the main thread (the call waits for it from elsewhere).
  Result<Window> build_window(WindowOptions options) const;
  std::optional<Window> window(const std::string& label) const;
  std::vector<Window> windows() const;

  // Replaces the application's menu bar. Main thread or not, it is installed on the main thread.
  Result<void> set_menu(const MenuBar& menu) const;

  // Services (each fails, or does nothing, when the service was not registered).
  MessageDialog message(std::string text) const;
  // Asks the user for a secret and blocks the caller until the dialog is closed: what was
  // typed, or nothing when the user cancelled. The secret is kept nowhere else. Never waits
  // on the main thread: called there, it shows nothing and answers nothing.
  std::optional<SecretText> ask_secret(SecretQuestion question) const;
  // Opens a progress window showing nothing yet; returns at once. Any thread.
  ProgressWindow progress(ProgressContent content) const;
  // Shows `content` in the report window, opening it or, when it is open, replacing what it
  // shows and raising it; returns at once. Any thread.
  void show_report(ReportContent content) const;
  // Posts a system notification at once; the failure text says why it was not shown.
  Result<void> notify(const std::string& title, const std::string& body) const;
  // Hands an address to the user's default application; returns without waiting for it.
  Result<void> open_url(const std::string& url) const;
  // An updater for this program's version and the configuration's updater section, asking
  // `endpoints`. Fails when the service is not registered, or as updater::Updater::create
  // does (an endpoint that is not https). Any thread.
  Result<updater::Updater> updater(std::vector<Url> endpoints, updater::UpdaterOptions options = {}) const;
  // The program's executable as it was found when the application was assembled (links
  // resolved), so that it names the installed program even once an update replaced it.
  Result<std::filesystem::path> executable() const;

  // The per-user configuration directory, where the platform says (on Linux
  // $XDG_CONFIG_HOME, or ~/.config, / identifier). Any thread.
  Result<std::filesystem::path> config_dir() const;
  // The workstation's configuration folder of this application, which only an administrator
  // may change: a fixed path the platform says (on Linux /etc/xdg/<identifier>), never taken
  // from the environment. Any thread.
  std::filesystem::path system_config_dir() const;
  // Where the bundle keeps its program `name` that runs with the administrator's rights,
  // relative to the bundle (on Linux libexec/<name>). Any thread.
  std::filesystem::path bundle_helper(std::string_view name) const;
  // The user's Downloads folder, created when missing; where it is, the platform says (on
  // Linux the XDG download directory, else ~/Downloads). Fails when no home folder is
  // known or the folder cannot be made. Any thread.
  Result<std::filesystem::path> downloads_dir() const;

  // Runs `task` on the main thread; returns at once.
  void run_on_main_thread(std::function<void()> task) const;
  bool is_main_thread() const;
  // Runs `f` on the main thread and returns its result: at once when called there, else
  // waiting for it.
  template <class F>
  auto on_main_thread(F&& f) const -> std::invoke_result_t<F&> {
    return detail::run_there_and_wait(
        is_main_thread(), [this](std::function<void()> task) { run_on_main_thread(std::move(task)); },
        std::forward<F>(f));
  }

  // Ends the event loop: the services do their end-of-program work, then the process
  // exits with `status`.
  void exit(int status) const;
  // Ends like exit(0), then starts the program again from executable(), which an update
  // may have replaced meanwhile.
  void restart() const;

  // State shared by commands, handlers and tasks; one value per type, registered once.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  // The registered value; a missing one is a broken invariant that ends the process.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_any(std::type_index(typeid(T))));
  }

 private:
  friend struct detail::Handles;
  explicit App(std::shared_ptr<detail::AppShared> shared);

  void manage_any(std::type_index type, std::shared_ptr<void> value) const;
  void* state_any(std::type_index type) const;

  std::shared_ptr<detail::AppShared> shared_;
};

class AppBuilder {
 public:
  explicit AppBuilder(Context context);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Services are initialised in the order they are registered.
  // Single instance: a second launch hands its arguments and working directory to the
  // running instance, whose callback runs on a background thread, and exits with 0.
  AppBuilder& single_instance(std::function<void(App&, std::vector<std::string>, std::string)> on_second_launch);
  // Window state: every window's size, position, maximised, visible, decorations and
  // full-screen state saved on the way out and restored when a window of that label is built.
  AppBuilder& window_state();
  // Updater: its settings are the context's updater section, decoded here; a section that
  // does not decode makes run() fail with the decoder's text.
  AppBuilder& updater();
  AppBuilder& dialogs();
  AppBuilder& notifications();
  AppBuilder& opener();

  // A command that runs on the main thread.
  AppBuilder& command(std::string name, Command command);
  // A command that runs on the background runtime and answers when it ends.
  AppBuilder& async_command(std::string name, Command command);
  // Every activation of a custom menu item, on the main thread.
  AppBuilder& on_menu_event(std::function<void(App&, const std::string& id)> listener);
  // Runs on the main thread each time the system's network becomes available again after
  // it was not (as the platform's network monitor tells).
  AppBuilder& on_network_restored(std::function<void(App&)> listener);
  // Asked once as the program starts, before the event loop and before any thread of the
  // platform's, because the web engine's network process takes them when it starts: the
  // origins whose pages may answer an HTTP "Negotiate" challenge with the session's Kerberos
  // ticket (never delegated). None asked, or none answered: no page may, whatever the
  // user's environment says. Runs before the set-up step, also in a second launch.
  AppBuilder& negotiate_origins(std::function<std::vector<Origin>(App&)> origins);
  // Runs once on the main thread when the event loop is ready. A failure ends the
  // program: "Failed to setup app: " and its text on standard error, then abort.
  AppBuilder& setup(std::function<Result<void>(App&)> step);

  // Builds the application and runs its event loop until the program ends; the process
  // exits from within. `argc` and `argv` are main's: a second launch hands them over to the
  // running instance, and a restart starts the program again with them. Returns only when
  // building fails, with the failure's text.
  Failure run(int argc, char** argv) &&;

 private:
  friend struct detail::Handles;

  std::shared_ptr<detail::AppShared> shared_;
};

}  // namespace framework
