// The in-memory backend: a task queue served by one thread that plays the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/app_shared.hpp"
#include "app/backend.hpp"
#include "linux/download_file.hpp"
#include "framework/testing/harness.hpp"
#include "window_state_file.hpp"

namespace framework::testing {

// A download's writing and its window's handlers, kept until it ends.
struct InMemoryDownload {
  std::optional<detail::DownloadFile> file;
  std::filesystem::path proposal;  // as the web view proposed it
  std::function<bool(DownloadRequest&)> on_requested;
  std::function<void(const DownloadFinished&)> on_finished;
};

// $HOME/Downloads (or the user database's home), none when no home is known.
std::optional<std::filesystem::path> default_downloads_folder();

class InMemoryBackend;

// A window is its record: what the tests read and change.
class InMemoryWindow final : public detail::NativeWindow {
 public:
  InMemoryWindow(InMemoryBackend& backend, WindowRecord initial)
      : NativeWindow(initial.options), record(std::move(initial)), backend_(backend) {}

  void start() override;
  void load(const Url& url) override;
  void reload() override { ++record.reloads; }
  void print() override { ++record.prints; }
  void eval(const std::string& script) override { record.scripts.push_back(script); }
  void unminimize() override { record.minimized = false; }
  void show() override { record.visible = true; }
  void focus() override;
  bool is_focused() const override { return record.focused; }
  // Empty while nothing has loaded, as a web view's.
  std::string url() const override { return record.history.empty() ? std::string() : record.history.back(); }

  WindowRecord record;

 private:
  InMemoryBackend& backend_;
};

class InMemoryBackend final : public detail::Backend {
 public:
  explicit InMemoryBackend(detail::AppShared& app);
  ~InMemoryBackend() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  Failure run(detail::AppShared& app) override;

  Result<std::unique_ptr<detail::NativeWindow>> build_window(const WindowOptions& options) override;
  Result<void> set_menu(const MenuBar& menu) override;
  void show_message(const MessageContent& content, std::function<void(bool)> answer) override;
  void ask_secret(const SecretQuestion& question, std::function<void(std::optional<SecretText>)> answer) override {
    secret_questions.push_back(question);
    secret_answers.push_back(std::move(answer));
  }
  std::unique_ptr<detail::NativeProgress> open_progress(const ProgressContent& content,
                                                        std::function<void()> cancel) override;
  void show_report(const ReportContent& content) override { reports.push_back(content); }
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> open_url(const std::string& url) override;
  // The test machine's own rules (freedesktop.org), with the harness's Downloads folder.
  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> cache_dir() override;
  Result<std::filesystem::path> downloads_dir() override;
  Result<std::filesystem::path> executable() override;
  std::filesystem::path system_config_dir() override;
  std::filesystem::path bundle_helper(std::string_view name) override;
  void end(int status, bool start_again) override;

  // Starts the main thread; the harness does, as nothing else runs this backend.
  void start();
  void stop();
  // Blocks until something happens on the main thread or `until` passes.
  void wait_for_event(std::chrono::steady_clock::time_point until);

  // The open windows, in creation order.
  std::vector<InMemoryWindow*> open_windows() const;
  InMemoryWindow* find(const std::string& label) const;
  // Loads `url` in `window` when its navigation handler lets it; says whether it did.
  static bool load_if_allowed(InMemoryWindow& window, const Url& url);
  // Closes a window as the user would; the last one ends the program.
  void close(const std::string& label);
  // What a platform item does here; see Harness::choose_platform_item.
  void platform_item(PlatformItem item);

  // Downloads, as Harness::start_download, finish_download and fail_download describe them.
  std::size_t start_download(const std::string& label, const std::string& url, const std::string& suggested);
  // `body`: what arrived, or none when the web view reports a failure; `stopped_by_user`:
  // that failure is the user's cancelling it from its line.
  void end_download(std::size_t number, const std::optional<std::string>& body,
                    std::optional<std::uintmax_t> announced, bool stopped_by_user = false);

  // Main-thread state, read and written only by tasks on the main thread.
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened_urls;
  std::vector<ShownDialog> dialogs;
  std::vector<std::function<void(bool)>> dialog_answers;
  std::vector<SecretQuestion> secret_questions;
  std::vector<std::function<void(std::optional<SecretText>)>> secret_answers;
  std::vector<ProgressRecord> progress_windows;         // by opening order
  std::vector<std::function<void()>> progress_cancels;  // the same order
  std::vector<ReportContent> reports;
  std::optional<std::string> clipboard;
  std::optional<MenuBar> menu;
  std::optional<int> exit_status;
  std::optional<std::filesystem::path> downloads_folder = default_downloads_folder();  // none: no home
  std::vector<DownloadRecord> downloads;
  std::vector<InMemoryDownload> downloads_under_way;  // by number, as `downloads`
  std::optional<detail::WindowStateFile> window_states;  // set when the service is registered

 private:
  void loop();
  void record_state(const WindowRecord& window);

  detail::AppShared& app_;
  std::thread::id main_thread_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable event_;
  std::deque<std::function<void()>> queue_;
  unsigned long events_ = 0;
  bool stopping_ = false;
};

}  // namespace framework::testing
