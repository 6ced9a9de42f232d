// The in-memory backend: a task queue served by one thread that plays the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/shared.hpp"
#include "download_file.hpp"
#include "framework/testing/harness.hpp"
#include "window_state_file.hpp"

namespace framework::testing {

// A download's writing and its window's finished handler, kept until it ends.
struct InMemoryDownload {
  std::optional<detail::DownloadFile> file;
  std::function<void(const DownloadFinished&)> on_finished;
};

// $HOME/Downloads (or the user database's home), none when no home is known.
std::optional<std::filesystem::path> default_downloads_folder();

class InMemoryBackend final : public detail::Backend {
 public:
  explicit InMemoryBackend(detail::AppShared& app)
      : window_states(detail::WindowStateFile::for_app(app)), app_(app) {}
  ~InMemoryBackend() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  Failure run(detail::AppShared& app) override;

  Result<void> build_window(const WindowOptions& options) override;
  std::vector<std::string> window_labels() const override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  Result<void> reload(const std::string& label) override;
  Result<void> print(const std::string& label) override;
  Result<void> eval(const std::string& label, const std::string& script) override;
  Result<void> unminimize(const std::string& label) override;
  Result<void> show(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<bool> is_focused(const std::string& label) override;
  Result<std::string> url(const std::string& label) override;

  Result<void> set_menu(const MenuBar& menu) override;
  void show_message(const MessageContent& content, std::function<void(bool)> answer) override;
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> open_url(const std::string& url) override;
  Result<std::filesystem::path> downloads_dir() override;
  void exit(int status) override;
  void restart() override { exit(0); }

  // Starts the main thread; the harness does, as nothing else runs this backend.
  void start();
  void stop();
  // Blocks until something happens on the main thread or `until` passes.
  void wait_for_event(std::chrono::steady_clock::time_point until);

  WindowRecord* find(const std::string& label);
  // Loads `url` in `window` when its navigation handler lets it; says whether it did.
  bool load_if_allowed(WindowRecord& window, const Url& url);
  // Closes a window as the user would; the last one ends the program.
  void close(const std::string& label);
  // A click on the application item `id`: the menu listener runs.
  void menu_event(const std::string& id);
  // What a platform item does here; see Harness::choose_platform_item.
  void platform_item(PlatformItem item);

  // Downloads, as Harness::start_download, finish_download and fail_download describe them.
  std::size_t start_download(const std::string& label, const std::string& url, const std::string& suggested);
  // `body`: what arrived, or none when the web view reports a failure.
  void end_download(std::size_t number, const std::optional<std::string>& body,
                    std::optional<std::uintmax_t> announced);

  // Main-thread state, read and written only by tasks on the main thread.
  std::vector<WindowRecord> windows;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened_urls;
  std::vector<ShownDialog> dialogs;
  std::vector<std::function<void(bool)>> dialog_answers;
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
