// The event loop, the single-instance hand-over, the end of the program, and the
// backend's answers that other files of this folder carry out.
#include "gtk/backend.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "freedesktop/paths.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "gtk/notifications.hpp"
#include "gtk/window_state.hpp"
#include "negotiate_list.hpp"
#include "renderer_choice.hpp"

extern char** environ;

namespace framework::gtk {
namespace {

// What the machine offers for drawing, from the environment and /dev/dri: the backend's
// platform facts. Never fails (an unreadable /dev/dri counts as no render node).
detail::GraphicsFacts read_graphics_facts() {
  detail::GraphicsFacts facts;
  facts.chosen_by_user = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr;
  if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE")) facts.libgl_always_software = software;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A render node the user may not open (not in its group) is no GPU for Mesa either.
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      facts.render_node_usable = true;
      break;
    }
  }
  return facts;
}

gboolean run_posted(gpointer data) noexcept {
  guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkBackend::GtkBackend(detail::AppShared& app) : app_(app) {}
GtkBackend::~GtkBackend() = default;

void GtkBackend::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

bool GtkBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Failure GtkBackend::run(detail::AppShared& app) {
  main_thread_ = std::this_thread::get_id();
  sandbox_probe_ = start_sandbox_probe();
  // The environment as the program received it, for a restart: what it then sets for itself
  // must not reach the next start as if the user had chosen it.
  for (char** variable = environ; *variable != nullptr; ++variable) start_environment_.emplace_back(*variable);
  // Where Mesa can only draw in software, WebKit's DMA-BUF path costs a third of the
  // start-up and tens of MiB for nothing; with a GPU its default stays. Set before any
  // web process inherits the environment, and before GTK starts threads that read it.
  if (detail::prefer_shared_memory_frames(read_graphics_facts())) {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  // libsoup, in WebKit's network process, reads the addresses it may send the session's
  // Kerberos ticket to from its environment as it starts: the application's list replaces
  // whatever the user's environment held. (Its block list can only narrow it.)
  ::setenv("SOUP_GSSAPI_TRUSTED_URIS", detail::negotiate_trusted_list(app.negotiate_origins).c_str(), 1);
  g_set_prgname(app.context.package.package_name.c_str());
  g_set_application_name(app.context.package.product_name.c_str());

  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!app.has_service(Service::single_instance)) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  application_ = new_application(app.context.identifier, flags);
  g_signal_connect(application_.get(), "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) noexcept -> int {
                     return guarded(0, [&] { return static_cast<GtkBackend*>(self)->on_command_line(line); });
                   }),
                   this);
  g_signal_connect(application_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) noexcept {
                     guarded([&] { static_cast<GtkBackend*>(self)->shut_down(); });
                   }),
                   this);

  // Registering finds out whether another instance of this user already runs.
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "the application could not be registered");
  }
  // The windows' class (WM_CLASS on X11) is the application identifier, like the desktop
  // entry's StartupWMClass, so that docks group them under the application's entry; set
  // after registering, whose GTK initialisation sets its own. On Wayland the GtkApplication
  // gives its windows the same identifier as their app id.
  gdk_set_program_class(app.context.identifier.c_str());

  // The command line main received; a second launch hands it over to the running instance.
  std::vector<std::string> args = app.arguments;
  if (args.empty()) args.push_back(app.context.identifier);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Remote (a second launch): hands the command line over and returns the running
  // instance's answer. Primary: runs the loop until the last window closes or quit.
  const bool second_launch = g_application_get_is_remote(G_APPLICATION(application_.get()));
  g_application_run(G_APPLICATION(application_.get()), static_cast<int>(args.size()), argv.data());
  const int status = second_launch ? 0 : exit_status_;

  std::fflush(stdout);
  std::fflush(stderr);
  if (start_again_) start_again(app, argv);
  // Background tasks may still be running (a check, a sleeping loop): leave without
  // running destructors under their feet.
  std::_Exit(status);
}

void GtkBackend::start_again(detail::AppShared& app, std::vector<char*>& argv) {
  // The new process must become the running instance, not hand over to this one: the
  // name goes back to the bus before the program is replaced.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", app.context.identifier.c_str()),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  // The executable found at start-up: an update has put the new version at that path.
  const std::string program = app.executable ? app.executable->string() : "/proc/self/exe";
  std::vector<char*> environment;
  for (auto& variable : start_environment_) environment.push_back(variable.data());
  environment.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environment.data());
  std::cerr << "the program could not be started again from " << program << ": " << std::strerror(errno)
            << std::endl;
  std::_Exit(1);
}

int GtkBackend::on_command_line(GApplicationCommandLine* line) {
  if (g_application_command_line_get_is_remote(line)) {
    const GStrvPtr given(g_application_command_line_get_arguments(line, nullptr));
    std::vector<std::string> args;
    for (gchar** a = given.get(); a && *a; ++a) args.emplace_back(*a);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    app_.second_launch(std::move(args), cwd ? cwd : "");
    return 0;
  }
  if (!set_up_) run_setup();
  return 0;
}

void GtkBackend::run_setup() {
  set_up_ = true;
  // Only the instance that runs needs the saved window states: a second launch never reads them.
  window_states_ = detail::WindowStateFile::for_app(app_, config_dir());
  // Only one run of a single-instance program can be downloading: this one, which has not
  // started any download yet.
  if (app_.has_service(Service::single_instance)) downloads_.remove_leftovers();
  use_desktop_proxies();
  web_context_ = make_web_context(*this, std::move(sandbox_probe_));
  downloads_.follow(web_context_.get());
  follow_network(*this);
  add_notification_actions(*this, application_.get());
  if (auto r = app_.run_setup(); !r) {
    std::cerr << "Failed to setup app: " << r.error() << std::endl;
    std::abort();
  }
}

void GtkBackend::shut_down() {
  downloads_.abandon_all();
  if (window_states_) {
    // Windows still open now (quit) are recorded as they are; closed ones were recorded
    // as they closed. A state that cannot be written is lost, silently.
    for (const BrowserWindow* w : browser_windows()) record_window_state(w->window, w->label(), *window_states_);
    (void)window_states_->save();
  }
}

void GtkBackend::end(int status, bool start_again) {
  exit_status_ = status;
  start_again_ = start_again;
  g_application_quit(G_APPLICATION(application_.get()));
}

std::vector<BrowserWindow*> GtkBackend::browser_windows() const { return app_.windows.of_type<BrowserWindow>(); }

BrowserWindow* GtkBackend::find(WebKitWebView* view) const {
  for (BrowserWindow* w : browser_windows()) {
    if (w->view == view) return w;
  }
  return nullptr;
}

BrowserWindow* GtkBackend::find(GtkWindow* window) const {
  for (BrowserWindow* w : browser_windows()) {
    if (w->window == window) return w;
  }
  return nullptr;
}

GtkWindow* GtkBackend::parent_window(const std::string& label) const {
  const auto* window = label.empty() ? nullptr : static_cast<BrowserWindow*>(app_.windows.find(label));
  return window ? window->window : nullptr;
}

void GtkBackend::show_message(const MessageContent& content, std::function<void(bool)> answer) {
  show_message_dialog(content, std::move(answer));
}

void GtkBackend::ask_secret(const SecretQuestion& question, std::function<void(std::optional<SecretText>)> answer) {
  ask_secret_in_dialog(nullptr, question, std::move(answer));
}

std::unique_ptr<detail::NativeProgress> GtkBackend::open_progress(const ProgressContent& content,
                                                                 std::function<void()> cancel) {
  return open_progress_window(content, parent_window(content.parent), std::move(cancel));
}

void GtkBackend::show_report(const ReportContent& content) { report_.show(content, parent_window(content.parent)); }

Result<void> GtkBackend::notify(const std::string& title, const std::string& body) {
  send_notification(G_APPLICATION(application_.get()), title, body, std::nullopt);
  return success();
}

void GtkBackend::notify_for(const std::string& label, const std::string& title, const std::string& body) {
  send_notification(G_APPLICATION(application_.get()), title, body, label);
}

// The platform paths: the freedesktop.org rules, with the Downloads folder as GLib reads it
// from the user's declared folders.
Result<std::filesystem::path> GtkBackend::config_dir() { return freedesktop::config_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::data_dir() { return freedesktop::data_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::cache_dir() { return freedesktop::cache_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::executable() { return freedesktop::executable(); }

Result<std::filesystem::path> GtkBackend::downloads_dir() {
  auto home = freedesktop::home_dir();
  if (!home) return fail("no home directory is known for the current user");
  // GLib reads XDG_DOWNLOAD_DIR from user-dirs.dirs (~/Téléchargements on a French desktop).
  std::optional<std::filesystem::path> declared;
  if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) declared.emplace(folder);
  return freedesktop::downloads_dir_from(declared, *home);
}

std::filesystem::path GtkBackend::system_config_dir() {
  return freedesktop::system_config_dir(app_.context.identifier);
}
std::filesystem::path GtkBackend::bundle_helper(std::string_view name) { return freedesktop::bundle_helper(name); }

}  // namespace framework::gtk

namespace framework::detail {
std::unique_ptr<Backend> make_backend(AppShared& app) { return std::make_unique<gtk::GtkBackend>(app); }
}  // namespace framework::detail
