// The GTK 3 + WebKitGTK backend: a GtkApplication on the main thread, one WebKit web
// context shared by every window, and the windows by label.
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
#include "gtk/gobject.hpp"
#include "window_state_file.hpp"

namespace framework::gtk {

class GtkBackend;

// Whether bubblewrap can make the web processes' sandbox here, being found out: the trial
// run, or why it could not even start.
struct SandboxProbe {
  GObjectPtr<GSubprocess> process;
  std::string failure;
};

// A browsing window: a GtkApplicationWindow holding one web view.
class BrowserWindow final : public detail::NativeWindow {
 public:
  BrowserWindow(GtkBackend& backend, WindowOptions options, GtkWindow* native, WebKitWebView* web_view, bool shown)
      : NativeWindow(std::move(options)), window(native), view(web_view), backend_(backend), shown_(shown) {}

  void start() override;
  void load(const Url& url) override;
  void reload() override;
  void print() override;
  void eval(const std::string& script) override;
  void unminimize() override;
  void show() override;
  void focus() override;
  bool is_focused() const override;
  std::string url() const override;

  GtkWindow* const window;  // owned by GTK's list of toplevels until destroyed
  WebKitWebView* const view;
  bool printing = false;  // its print dialog is open

 private:
  GtkBackend& backend_;
  const bool shown_;  // false: restored hidden, as it was saved
};

class GtkBackend final : public detail::Backend {
 public:
  explicit GtkBackend(detail::AppShared& app);
  ~GtkBackend() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  Failure run(detail::AppShared& app) override;

  Result<std::unique_ptr<detail::NativeWindow>> build_window(const WindowOptions& options) override;
  Result<void> set_menu(const MenuBar& menu) override;
  void show_message(const MessageContent& content, std::function<void(bool)> answer) override;
  void ask_secret(const SecretQuestion& question, std::function<void(std::optional<SecretText>)> answer) override;
  std::unique_ptr<detail::NativeProgress> open_progress(const ProgressContent& content,
                                                        std::function<void()> cancel) override;
  void show_report(const ReportContent& content) override;  // in report_window.cpp
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> open_url(const std::string& url) override;
  // In paths.cpp.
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
  // Opens the print dialog for `window`'s page, from the loop.
  void print(BrowserWindow& window);
  void show_about();

 private:
  int on_command_line(GApplicationCommandLine* command_line);
  void run_setup();
  void shut_down();
  // Replaces this process by a new run of the program; reports a failure and exits 1.
  [[noreturn]] void start_again(detail::AppShared& app, std::vector<char*>& argv);

  detail::AppShared& app_;
  std::thread::id main_thread_;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> web_context_;
  SandboxProbe sandbox_probe_;  // started with the run, used by the web context
  std::optional<detail::WindowStateFile> window_states_;  // set when the service is registered
  bool set_up_ = false;
  int exit_status_ = 0;
  bool start_again_ = false;
  std::vector<std::string> start_environment_;  // as the program received it
  // Shared by every print of the run: the user's last choices in the print dialog
  // (printer, paper); the margins are set to 0 again before each print.
  GObjectPtr<GtkPrintSettings> print_settings_;
  GObjectPtr<GtkPageSetup> page_setup_;
  GtkWidget* about_ = nullptr;         // the about panel while it is open
  std::string about_title_;            // the label of the menu's about item
  // The report window while it is open, with its text view and copy button.
  GtkWidget* report_window_ = nullptr;
  GtkWidget* report_view_ = nullptr;
  GtkWidget* report_copy_ = nullptr;
};

// The one web context: persistent data store, the local asset scheme and the bridge scheme,
// sandboxed as `sandbox` found possible.
GObjectPtr<WebKitWebContext> make_web_context(GtkBackend& backend, SandboxProbe sandbox);

// Loads the spell checker's dictionaries at the user's first click, key or touch in `view`
// (or in any other view of the web context), unless that has already happened.
void load_spelling_on_first_input(WebKitWebView* view);

// The bridge's page script with this backend's transport, a fetch to the ipc scheme that
// make_web_context registers.
const std::string& bridge_page_script();

// Starts the trial; returns at once. Any thread.
SandboxProbe start_sandbox_probe();
// Waits for the trial; says why the sandbox cannot be made, or nothing when it can. Any thread.
std::optional<std::string> sandbox_failure(SandboxProbe probe);
// Waits for the trial, then starts `context`'s web processes in WebKit's bubblewrap sandbox
// when it succeeded; otherwise leaves them unsandboxed and says so once on standard error.
// Before the context starts any process. Main thread.
void enable_sandbox(WebKitWebContext* context, SandboxProbe probe);

// Answers every permission request of `view`'s pages through its window's handler, at
// once and without asking the user, and shows the notifications of pages granted them as
// the application's. Main thread.
void follow_permissions(GtkBackend& backend, WebKitWebView* view);
// The application action that raises the window labelled by its string parameter, for
// the notifications of pages; and its detailed name. Main thread.
void add_notification_actions(GtkBackend& backend, GtkApplication* application);
std::string raise_window_action();

// Hands the main frame's failed loads and the end of the view's web process to the
// window's handlers. Main thread.
void follow_load_failures(GtkBackend& backend, WebKitWebView* view);

// A modal dialog asking for a secret above `parent` (none: centred on the screen), its entry
// hiding what is typed (message_dialog.cpp). `answer` runs once on the main thread: with
// what was typed on OK, with nothing when cancelled or closed.
void ask_secret_in_dialog(GtkWindow* parent, const SecretQuestion& question,
                          std::function<void(std::optional<SecretText>)> answer);

// What became of the last client certificate a view's server asked for (client_certificates.cpp).
struct ClientCertificateReport {
  bool asked = false;
  bool presented = false;
  std::optional<ClientCertificateProblem> local;  // why it was not presented
  std::string failure;                             // the window handler's failure text
};
void follow_client_certificate_requests(GtkBackend& backend, WebKitWebView* view);
// Takes the report of `view`'s last request, if its server asked since the last take (and,
// with `unpresented_only`, only if the certificate could not be presented).
std::optional<ClientCertificateReport> take_client_certificate_report(WebKitWebView* view,
                                                                      bool unpresented_only = false);

// A new GtkApplication that also hands a second launch's Wayland activation token
// (XDG_ACTIVATION_TOKEN, removed from the environment here) to the running instance, which
// raises its window with it. Main thread, at start-up, as it changes the environment.
GObjectPtr<GtkApplication> new_application(const std::string& identifier, GApplicationFlags flags);

// Tells the application each time the system's network comes back. Once per run. Main thread.
void follow_network(GtkBackend& backend);

// Makes GIO's default proxy resolver, which the web views follow, answer for every HTTP
// client of the framework too. Once per run, before any request. Main thread.
void use_desktop_proxies();

// Gives a window the actions of the menu's window items (close, editing, full screen,
// minimise, maximise), acting on that window and its web view.
void add_window_actions(GtkApplicationWindow* window);

// The web view of a browsing window (null for any other window). Main thread.
WebKitWebView* web_view_of(GtkWindow* window);

// Builds the find bar of `window`, searching `view`, to be packed below it; the window's
// "find" action opens it while the page is not a local one. Main thread.
GtkWidget* make_find_bar(GtkWindow* window, WebKitWebView* view, const FindTexts& texts);
// Shows the find bar of `window` with the focus in its field, unless its page is local.
void open_find_bar(GtkWindow* window);

// Hands every download of `context` to the handlers of the window that started it, and
// writes it so that it replaces no file and leaves nothing partial under its name. Once
// per context (later calls do nothing). Main thread.
void follow_downloads(GtkBackend& backend, WebKitWebContext* context);

// Removes, off the main thread, the temporary files that downloads of a run which crashed
// left in the Downloads folder. Only while no other run can be downloading. Main thread.
void remove_leftover_downloads(GtkBackend& backend);

}  // namespace framework::gtk
