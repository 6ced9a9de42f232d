// The in-memory backend and the harness that drives it: an application assembled as in
// the real program, run on a main thread of its own, with windows, dialogs,
// notifications and the opener recorded instead of shown. Tests act as the pages, the
// user and the system would.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace framework::testing {

using namespace std::chrono_literals;

struct WindowRecord {
  std::string label;
  WindowOptions options;
  std::vector<std::string> history;  // every address loaded, the current one last
  std::vector<std::string> scripts;  // evaluated scripts, in order
  int prints = 0;
  int reloads = 0;
  bool minimized = false;
  bool visible = true;
  bool focused = false;
  // Geometry, as the window state service saves and restores it. `x`, `y` and
  // `inner_size` are the window's place when neither maximised nor full screen.
  int x = 0;
  int y = 0;
  Size inner_size;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
};

// A download as the harness saw it go.
struct DownloadRecord {
  std::string label;
  std::string url;
  std::filesystem::path destination;  // as the window's handler left it; once kept, where the file is
  bool saved = false;            // accepted by the handler, its temporary file made
  std::optional<bool> success;   // once it has ended
};

// The in-memory backend's screen: one monitor at (0, 0).
inline constexpr Size kScreen{1920, 1080};

struct ShownDialog {
  MessageContent content;
  // Labels as shown: the custom ones, or "OK", "Cancel", "Yes" and "No"; the confirming
  // button first.
  std::vector<std::string> buttons;
  bool shown_on_main_thread = false;
  std::optional<bool> answer;  // set once the test has answered
};

// A progress window as the harness saw it: what it was opened with and every state shown.
struct ProgressRecord {
  ProgressContent content;
  std::vector<ProgressState> states;
  bool open = true;
};

class InMemoryBackend;

class Harness {
 public:
  // Assembles the application on the in-memory backend, starts its main thread and runs
  // the set-up step there. `executable`: where the program says it runs from (an installed
  // bundle, say); by default the test's own executable.
  explicit Harness(AppBuilder builder, std::optional<std::filesystem::path> executable = std::nullopt);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  App app() const;
  const Result<void>& setup_result() const;

  // As a page would: an invocation from a page of `origin` in window `label`, sent to the
  // bridge as the web view sends it, so checked by the access rules as a page's request (the
  // local grant needs the local origin and the local page shown in `label`), answered when
  // the command ends (or a failure after `deadline`). A refusal's or a failure's text is
  // the failure.
  Result<json::Value> invoke(const std::string& label, const std::string& origin, const std::string& command,
                             json::Value args = json::Value::object(), std::chrono::milliseconds deadline = 10s);

  // As the web view would: a navigation or a new-window request in window `label`,
  // answered by the window's handlers on the main thread.
  bool request_navigation(const std::string& label, const std::string& url);
  void request_new_window(const std::string& label, const std::string& url);
  // As the web view would: the main frame of window `label` failed to load a page, or the
  // web process behind it ended; the window's handler runs on the main thread. False when
  // the window has no handler (the engine would show its own page).
  bool fail_load(const std::string& label, const LoadFailure& failure);
  void end_web_process(const std::string& label, ProcessEnd reason);
  // As the platform would: the network has come back.
  void restore_network();
  // As the web view would: the page shown in window `label` asks for `permission`;
  // answers the window's decision.
  bool request_permission(const std::string& label, Permission permission);

  // As the web view would: a page of window `label` starts downloading `url`, the server
  // or the address suggesting the name `suggested` ("" for none). The web view proposes
  // that name in the Downloads folder, the window's handler decides, and a saved download
  // gets its hidden temporary file there. Answers the download's number (from 0, in
  // order). Without a Downloads folder, or when the temporary file cannot be made, the
  // download ends as failed there and then.
  std::size_t start_download(const std::string& label, const std::string& url, const std::string& suggested);
  // Download `number` ends: `body` arrived, while the server announced `announced` bytes
  // (none: no length announced). It is kept only when whole, under the name the handler
  // chose, or chooses again when that was taken meanwhile; the finished handler runs.
  void finish_download(std::size_t number, const std::string& body,
                       std::optional<std::uintmax_t> announced = std::nullopt);
  // Download `number` fails as the web view reports it (network error, cancelled).
  void fail_download(std::size_t number);
  // The user stops download `number` with its line's cancel button: it fails, by their choice.
  void stop_download(std::size_t number);
  // Where the Downloads folder is: by default $HOME/Downloads; none = no home folder known.
  void set_downloads_folder(std::optional<std::filesystem::path> folder);

  // As the user or the system would. Menu items are found in the installed menu bar:
  // false when it has no such item (or no menu is installed).
  bool choose_menu_item(const std::string& id);
  // The application item whose accelerator is `keys` (in the menu's notation, e.g.
  // "CmdOrCtrl+Shift+H").
  bool press_shortcut(const std::string& keys);
  // A platform item: quit, close, hide, show all, minimise, maximise and full screen act
  // as on a desktop (the window items on the focused window); the others change nothing.
  bool choose_platform_item(PlatformItem item);
  void second_launch(std::vector<std::string> args, std::string cwd);
  // Closes the window as its close button would; closing the last one ends the program.
  void close_window(const std::string& label);
  // Moves, resizes or changes the state of a window, as the user or the window manager would.
  void change_window(const std::string& label, const std::function<void(WindowRecord&)>& change);
  // Ends the program as its quit item would: the services do their end-of-program work.
  // The main thread stays up, so what happened can still be looked at.
  void quit();
  void minimize_window(const std::string& label);
  void focus_window(const std::string& label);  // gives it the focus, taking it from the others

  // What happened. Snapshots taken on the main thread.
  std::optional<WindowRecord> window(const std::string& label) const;
  std::vector<std::string> labels() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::vector<ShownDialog> dialogs() const;
  std::vector<ProgressRecord> progress_windows() const;
  // Every content the report window was given, in order; the last is what it shows.
  std::vector<ReportContent> reports() const;
  // What the program put on the clipboard, if anything.
  std::optional<std::string> clipboard() const;
  std::vector<DownloadRecord> downloads() const;
  std::optional<MenuBar> menu() const;
  // The exit status once the program has ended.
  std::optional<int> exit_status() const;

  // Waits until dialog number `index` (from 0, in the order shown) is up, then answers it.
  // Fails the wait after `deadline`.
  bool answer_dialog(std::size_t index, bool answer, std::chrono::milliseconds deadline = 10s);
  // The secrets asked of the user so far, in order.
  std::vector<SecretQuestion> secret_questions() const;
  // Waits until secret question number `index` is up, then answers it as the user would:
  // typing `secret` and pressing OK, or cancelling (nothing). Fails the wait after `deadline`.
  bool answer_secret(std::size_t index, std::optional<std::string> secret, std::chrono::milliseconds deadline = 10s);
  // The same, by pressing the button shown with `label`; false also when there is none.
  bool press_dialog_button(std::size_t index, const std::string& label, std::chrono::milliseconds deadline = 10s);
  // Presses the cancel button of progress window `index` (from 0, in opening order), as
  // the user would: it does something only while the last state offered it.
  void cancel_progress(std::size_t index);
  // Presses the copy button of the report window, which must be open.
  void copy_report();
  // Waits until `condition` holds, checking it on the main thread after every event.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) const;

  // Runs `task` on the main thread and waits for it.
  void run_on_main(const std::function<void()>& task) const;

 private:
  std::shared_ptr<detail::AppShared> shared_;
  InMemoryBackend* backend_;
  Result<void> setup_result_ = success();
};

}  // namespace framework::testing
