// The GTK 3 + WebKitGTK backend: a GtkApplication on the main thread, one WebKit web
// context shared by every window, and the windows by label. Each concern it hands work to
// has a header of its own: browser_window.hpp, web_context.hpp, downloads.hpp, menu.hpp,
// dialogs.hpp, notifications.hpp.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_shared.hpp"
#include "app/backend.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/downloads.hpp"
#include "gtk/gobject.hpp"
#include "gtk/web_context.hpp"
#include "window_state_file.hpp"

namespace framework::gtk {

class BrowserWindow;

// The user's last choices in the print dialog (printer, paper), shared by every print of
// the run; the margins are set to 0 again before each print.
struct PrintChoices {
  GObjectPtr<GtkPrintSettings> settings;
  GObjectPtr<GtkPageSetup> page_setup;
};

class GtkBackend final : public detail::Backend {
 public:
  explicit GtkBackend(detail::AppShared& app);
  ~GtkBackend() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  Failure run(detail::AppShared& app) override;

  Result<std::unique_ptr<detail::NativeWindow>> build_window(const WindowOptions& options) override;  // browser_window.cpp
  Result<void> set_menu(const MenuBar& menu) override;                                                // menu.cpp
  void show_message(const MessageContent& content, std::function<void(bool)> answer) override;
  void ask_secret(const SecretQuestion& question, std::function<void(std::optional<SecretText>)> answer) override;
  std::unique_ptr<detail::NativeProgress> open_progress(const ProgressContent& content,
                                                        std::function<void()> cancel) override;
  void show_report(const ReportContent& content) override;
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> open_url(const std::string& url) override;  // opener.cpp
  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> cache_dir() override;
  Result<std::filesystem::path> downloads_dir() override;
  Result<std::filesystem::path> executable() override;
  std::filesystem::path system_config_dir() override;
  std::filesystem::path bundle_helper(std::string_view name) override;
  void end(int status, bool start_again) override;

  // For the pieces of this backend (scheme handlers, window signals, menu actions).
  detail::AppShared& app() { return app_; }
  // The open windows, in creation order.
  std::vector<BrowserWindow*> browser_windows() const;
  // The open window of this web view or GTK window, or null once it is gone.
  BrowserWindow* find(WebKitWebView* view) const;
  BrowserWindow* find(GtkWindow* window) const;
  // Posts a notification that a page of window `label` sent; clicking it raises that
  // window. Dropped silently when it cannot be shown.
  void notify_for(const std::string& label, const std::string& title, const std::string& body);
  AboutPanel& about_panel() { return about_; }
  PrintChoices& print_choices() { return print_choices_; }

 private:
  int on_command_line(GApplicationCommandLine* command_line);
  void run_setup();
  void shut_down();
  // Replaces this process by a new run of the program; reports a failure and exits 1.
  [[noreturn]] void start_again(detail::AppShared& app, std::vector<char*>& argv);
  // The window labelled `label`, to put a dialog above; null for none or one that is gone.
  GtkWindow* parent_window(const std::string& label) const;

  detail::AppShared& app_;
  std::thread::id main_thread_;
  GObjectPtr<GtkApplication> application_;
  // Before the web context, so that it outlives the downloads the context still holds
  // when it goes (each tells it as it is freed).
  Downloads downloads_{*this};
  GObjectPtr<WebKitWebContext> web_context_;
  SandboxProbe sandbox_probe_;  // started with the run, used by the web context
  std::optional<detail::WindowStateFile> window_states_;  // set when the service is registered
  bool set_up_ = false;
  int exit_status_ = 0;
  bool start_again_ = false;
  std::vector<std::string> start_environment_;  // as the program received it
  PrintChoices print_choices_;
  AboutPanel about_;
  ReportWindow report_;
};

// A new GtkApplication that also hands a second launch's Wayland activation token
// (XDG_ACTIVATION_TOKEN, removed from the environment here) to the running instance, which
// raises its window with it (launch_token.cpp). Main thread, at start-up, as it changes the
// environment.
GObjectPtr<GtkApplication> new_application(const std::string& identifier, GApplicationFlags flags);

}  // namespace framework::gtk
