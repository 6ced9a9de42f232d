// Internal: the contract a backend implements. A backend owns the event loop and the
// native windows and makes them on the portable layer's request; everything it is asked
// through `Backend` and `NativeWindow` runs on the main thread unless said otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace framework::detail {

struct AppShared;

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

// The native half of a progress window; destroying it closes the window. Main thread.
class NativeProgress {
 public:
  virtual ~NativeProgress() = default;
  virtual void show(const ProgressState& state) = 0;
};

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
  // Asks for a secret; `answer` runs on the main thread once the dialog is closed, with
  // nothing when the user cancelled.
  virtual void ask_secret(const SecretQuestion& question, std::function<void(std::optional<SecretText>)> answer) = 0;
  // Opens a progress window above the window `content.parent` names, if open; `cancel`
  // runs on the main thread when the user asks to stop while that is offered.
  virtual std::unique_ptr<NativeProgress> open_progress(const ProgressContent& content,
                                                        std::function<void()> cancel) = 0;
  // Opens the report window, or replaces what the open one shows and raises it.
  virtual void show_report(const ReportContent& content) = 0;
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  // The platform's paths, each decided here and nowhere else. This application's per-user
  // folders for its configuration, its data (the web views' store) and its cache, and the
  // user's Downloads folder: any may not exist yet, and each fails when no home folder is
  // known. The running program's executable file, links resolved. Any thread, but the
  // Downloads folder, which the main thread asks (GTK reads it from GLib).
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> data_dir() = 0;
  virtual Result<std::filesystem::path> cache_dir() = 0;
  virtual Result<std::filesystem::path> downloads_dir() = 0;
  virtual Result<std::filesystem::path> executable() = 0;
  // The workstation's configuration folder of this application, which only an administrator
  // may change: a fixed path, never taken from the environment. Any thread.
  virtual std::filesystem::path system_config_dir() = 0;
  // Where a bundle keeps its program `name` that runs with the administrator's rights,
  // relative to the bundle. Any thread.
  virtual std::filesystem::path bundle_helper(std::string_view name) = 0;
  // Ends the program with `status` (once: see AppShared::end), or starts it again.
  virtual void end(int status, bool start_again) = 0;
};

// Made by the backend library that is linked in.
std::unique_ptr<Backend> make_backend(AppShared& app);

}  // namespace framework::detail
