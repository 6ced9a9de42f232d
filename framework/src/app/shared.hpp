// Internal: what the portable application layer shares with its backends.
// A backend owns the event loop and the native windows; everything it is asked through
// `Backend` runs on the main thread unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "framework/app.hpp"

namespace framework::detail {

// The native half of one window, made by the backend: what only the platform can do.
// The portable layer keeps the bookkeeping (labels, lookup, "window not found") and calls
// these on the main thread while the window is open.
class NativeWindow {
 public:
  explicit NativeWindow(WindowOptions options) : options_(std::move(options)) {}
  virtual ~NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return options_.label; }
  const WindowOptions& options() const { return options_; }

  // The window's handlers, as every backend applies them to what its web view asks.
  bool navigation_allowed(const Url& url) const { return !options_.on_navigation || options_.on_navigation(url); }
  void new_window_asked(const Url& url) const {
    if (options_.on_new_window) options_.on_new_window(url);
  }
  // False when the window has no handler, and the engine shows what it shows by itself.
  bool handles_load_failures() const { return static_cast<bool>(options_.on_load_failed); }
  bool load_failed(const LoadFailure& failure) const {
    if (!options_.on_load_failed) return false;
    options_.on_load_failed(failure);
    return true;
  }
  void web_process_ended(const WebProcessEnded& end) const {
    if (options_.on_web_process_ended) options_.on_web_process_ended(end);
  }
  // Nothing is granted that no handler grants.
  bool permission_granted(const PermissionRequest& request) const {
    return options_.on_permission_request && options_.on_permission_request(request);
  }

  // Shows the window (unless it was saved hidden) and starts loading its first page; called
  // once, right after the window is registered, so the web view's handlers find it.
  virtual void start() = 0;
  // Loads `url`; the navigation handler still decides, as for a page's own navigation.
  virtual void load(const Url& url) = 0;
  virtual void reload() = 0;
  virtual void print() = 0;
  virtual void eval(const std::string& script) = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  // Brings the window to the front with the keyboard focus.
  virtual void focus() = 0;
  virtual bool is_focused() const = 0;
  // The address the web view shows now.
  virtual std::string url() const = 0;

 private:
  WindowOptions options_;
};

// The application's open windows by label, in creation order. Main thread.
class Windows {
 public:
  NativeWindow* find(std::string_view label) const;
  std::vector<std::string> labels() const;
  const std::vector<std::unique_ptr<NativeWindow>>& all() const { return windows_; }
  // The windows as the backend's own type: a backend makes every window of its run.
  template <class Native>
  std::vector<Native*> of_type() const {
    std::vector<Native*> out;
    for (const auto& w : windows_) out.push_back(static_cast<Native*>(w.get()));
    return out;
  }
  void add(std::unique_ptr<NativeWindow> window) { windows_.push_back(std::move(window)); }
  // Forgets a window that is going (the backend calls it as the native window is taken down).
  void remove(const NativeWindow& window);
  void clear() { windows_.clear(); }

 private:
  std::vector<std::unique_ptr<NativeWindow>> windows_;
};

// The native half of a progress window; destroying it closes the window. Main thread.
class NativeProgress {
 public:
  virtual ~NativeProgress() = default;
  virtual void show(const ProgressState& state) = 0;
};

// What every window operation answers once its window is gone.
Failure window_not_found(const std::string& label);

class Backend {
 public:
  virtual ~Backend() = default;

  // Any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // Runs the event loop to the end of the program. Returns only if building fails.
  virtual Failure run(AppShared& app) = 0;

  // Makes a window, not yet shown. The label is new.
  virtual Result<std::unique_ptr<NativeWindow>> build_window(const WindowOptions& options) = 0;
  virtual Result<void> set_menu(const MenuBar& menu) = 0;
  // Shows a message; `answer` runs on the main thread once the dialog is closed.
  virtual void show_message(const MessageContent& content, std::function<void(bool)> answer) = 0;
  // Opens a progress window above the window `content.parent` names, if open; `cancel`
  // runs on the main thread when the user asks to stop while that is offered.
  virtual std::unique_ptr<NativeProgress> open_progress(const ProgressContent& content,
                                                        std::function<void()> cancel) = 0;
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual void prepare_connection(const Url& url) = 0;
  // Platform paths: this application's per-user configuration folder and the user's
  // Downloads folder (either may not exist yet; each fails when no home folder is known),
  // the running program's executable file, links resolved. Any thread, but the Downloads
  // folder, which the main thread asks (GTK reads it from GLib).
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> downloads_dir() = 0;
  virtual Result<std::filesystem::path> executable() = 0;
  // Ends the program with `status` (once: see AppShared::end), or starts it again.
  virtual void end(int status, bool start_again) = 0;
};

// Makes the public handles on an application, which only the framework may build.
struct Handles {
  static App app(std::shared_ptr<AppShared> shared) { return App(std::move(shared)); }
  static Window window(std::shared_ptr<AppShared> shared, std::string label) {
    return Window(std::move(shared), std::move(label));
  }
  static MessageDialog message(std::shared_ptr<AppShared> shared, std::string text) {
    return MessageDialog(std::move(shared), std::move(text));
  }
  static ProgressWindow progress(std::shared_ptr<ProgressWindow::Shared> shared) {
    return ProgressWindow(std::move(shared));
  }
  static const std::shared_ptr<AppShared>& shared(const App& app) { return app.shared_; }
  // The assembled description, for backends and test harnesses.
  static std::shared_ptr<AppShared> take(AppBuilder&& builder) { return std::move(builder.shared_); }
};

struct CommandEntry {
  Command run;
  bool async = false;
};

struct AppShared : std::enable_shared_from_this<AppShared> {
  // A handle on this application.
  App handle() { return Handles::app(shared_from_this()); }

  Context context;
  std::vector<Service> services;  // in registration order
  std::function<void(App&, std::vector<std::string>, std::string)> on_second_launch;
  std::map<std::string, CommandEntry, std::less<>> commands;
  std::function<void(App&, const std::string&)> menu_listener;
  std::function<void(App&)> network_listener;
  std::function<Result<void>(App&)> setup;
  std::unique_ptr<Backend> backend;
  Windows windows;  // main thread
  // The open progress windows by number. Main thread.
  std::map<std::uint64_t, std::unique_ptr<NativeProgress>> progress_windows;
  std::atomic<std::uint64_t> next_progress = 0;  // any thread
  std::optional<updater::UpdaterConfig> updater_config;  // set when the service is registered
  std::optional<Failure> build_failure;                  // what keeps the application from running
  // Found once the backend is made, before anything runs: an update replaces the file.
  Result<std::filesystem::path> executable = fail("the program's location is not known");

  std::mutex states_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;

  bool has_service(Service s) const;

  // Runs the set-up step, if any. Main thread.
  Result<void> run_setup();
  // A second launch reached this instance: its callback, if any, runs on the runtime.
  void second_launch(std::vector<std::string> args, std::string cwd);
  // An application item of the menu was chosen: the menu listener runs. Main thread.
  void menu_event(const std::string& id);
  // The network came back: the listener, if any, runs. Main thread.
  void network_restored();
  // Ends the program, or starts it again; only the first request counts. Main thread.
  void end(int status, bool start_again = false);
  bool ending() const { return ending_; }

  // Runs `op` on the window `label` on the main thread, or fails with "window not found".
  template <class F>
  auto on_window(const std::string& label, F&& op) -> Result<std::invoke_result_t<F&, NativeWindow&>> {
    return on_main([&]() -> Result<std::invoke_result_t<F&, NativeWindow&>> {
      NativeWindow* window = windows.find(label);
      if (!window) return window_not_found(label);
      if constexpr (std::is_void_v<std::invoke_result_t<F&, NativeWindow&>>) {
        op(*window);
        return success();
      } else {
        return op(*window);
      }
    });
  }

  // Runs `f` on the main thread and returns its result, waiting when called elsewhere.
  template <class F>
  auto on_main(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (backend->on_main_thread()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    backend->post([promise, fn = std::forward<F>(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    });
    return future.get();
  }

  // The bridge's entry point, on the main thread: checks the caller against the access
  // rules before anything runs, then runs the command (on the main thread or the
  // runtime). `reply` is called exactly once, on the main thread.
  void invoke(const std::string& command, json::Value args, const access::Caller& caller,
              std::function<void(Result<json::Value>)> reply);

 private:
  bool ending_ = false;
};

// The full address a window starts on: the local asset origin and the path, or the URL.
std::string start_address(const WindowUrl& url);

// Made by the backend library that is linked in.
std::unique_ptr<Backend> make_backend(AppShared& app);

}  // namespace framework::detail
