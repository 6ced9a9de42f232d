// Internal: the application's shared state, which the handles (App, Window, dialogs)
// point to and the backend serves: the assembled description, the open windows and the
// managed state.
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

#include "app/backend.hpp"
#include "framework/app.hpp"

namespace framework::detail {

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

// What every window operation answers once its window is gone.
Failure window_not_found(const std::string& label);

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
  std::vector<std::string> arguments;  // the program's command line, as main received it
  std::vector<Service> services;  // in registration order
  std::function<void(App&, std::vector<std::string>, std::string)> on_second_launch;
  std::map<std::string, CommandEntry, std::less<>> commands;
  std::function<void(App&, const std::string&)> menu_listener;
  std::function<void(App&)> network_listener;
  std::function<Result<void>(App&)> setup;
  std::function<std::vector<Origin>(App&)> negotiate_source;
  // What `negotiate_source` answered, asked once the backend is made and before it runs.
  std::vector<Origin> negotiate_origins;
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

  // Asks the application for the origins trusted with the session's ticket, if it says.
  void ask_negotiate_origins();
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
    return run_there_and_wait(
        backend->on_main_thread(), [this](std::function<void()> task) { backend->post(std::move(task)); },
        std::forward<F>(f));
  }

  // The bridge's entry point, on the main thread: checks the caller against the access
  // rules before anything runs, then runs the command (on the main thread or the
  // runtime). `reply` is called exactly once, on the main thread.
  void invoke(const std::string& command, json::Value args, const access::Caller& caller,
              std::function<void(Result<json::Value>)> reply);

 private:
  bool ending_ = false;
};

}  // namespace framework::detail
