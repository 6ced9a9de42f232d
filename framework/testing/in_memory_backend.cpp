/*
 * Runs an application's main-thread work from a queue and stores what would have been shown.
 * Posted tasks reach loop(), which runs them one at a time and counts each as an event for
 * wait_for_event. Dialogs and progress windows become vector entries whose index is the number the
 * harness uses to answer or cancel them; their callbacks sit in parallel vectors, so each pair
 * must grow together. The records have no lock: the mutex covers only the queue, the event count
 * and the stop flag, so records belong to tasks on the loop's thread.
 */
#include "in_memory_backend.hpp"

#include "app/message_buttons.hpp"
#include "freedesktop/paths.hpp"

namespace framework::testing {

namespace {

// A custom label wins over the role. The cancel role leaves the switch for the final return, so
// each path yields a string.
std::string shown_label(const detail::DialogButton& button) {
  if (!button.label.empty()) return button.label;
  switch (button.role) {
    case detail::ButtonRole::ok:
      return "OK";
    case detail::ButtonRole::yes:
      return "Yes";
    case detail::ButtonRole::no:
      return "No";
    case detail::ButtonRole::cancel:
      break;
  }
  return "Cancel";
}

}  // namespace

InMemoryBackend::InMemoryBackend(detail::AppShared& app) : app_(app) {
  // config_dir() reads `app_`, which the initialiser list has already bound. The result may be
  // empty, so each use of `window_states` checks it first.
  window_states = detail::WindowStateFile::for_app(app, config_dir());
}

// Repeating an earlier stop() is harmless, as a joined thread is no longer joinable. Destroying a
// joinable std::thread would terminate the program.
InMemoryBackend::~InMemoryBackend() { stop(); }

Result<std::filesystem::path> InMemoryBackend::config_dir() {
  return freedesktop::config_dir(app_.context.identifier);
}
Result<std::filesystem::path> InMemoryBackend::data_dir() { return freedesktop::data_dir(app_.context.identifier); }
Result<std::filesystem::path> InMemoryBackend::cache_dir() { return freedesktop::cache_dir(app_.context.identifier); }
Result<std::filesystem::path> InMemoryBackend::executable() { return freedesktop::executable(); }
std::filesystem::path InMemoryBackend::system_config_dir() {
  return freedesktop::system_config_dir(app_.context.identifier);
}
std::filesystem::path InMemoryBackend::bundle_helper(std::string_view name) { return freedesktop::bundle_helper(name); }

// May be called from any thread, including from a running task. Tasks run in posting order; one
// posted after the loop has returned stays in the queue unrun.
void InMemoryBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void InMemoryBackend::start() {
  thread_ = std::thread([this] {
    // Set by the new thread before it takes its first task, so on_main_thread() already holds
    // inside that task.
    main_thread_ = std::this_thread::get_id();
    loop();
  });
  // Wait until the thread knows it is the main thread.
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  post([&] {
    std::lock_guard lock(m);
    ready = true;
    // Notify with `m` still held: the waiting thread cannot then return and destroy `cv` while it
    // is being notified.
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return ready; });
}

void InMemoryBackend::stop() {
  {
    // Set under the mutex, so the loop cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a stop from within a task only sets the flag.
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

void InMemoryBackend::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Tested instead of `stopping_`, so stopping drains the queue first: with three tasks
      // waiting, all three run, and so do tasks they post, before the loop returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the mutex, which a task needs to be free when it posts another.
    task();
    {
      std::lock_guard lock(mutex_);
      // Counted after the task has finished, so whoever wakes finds its effects in place.
      ++events_;
    }
    event_.notify_all();
  }
}

void InMemoryBackend::wait_for_event(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // Only events counted after this point end the wait. One that finished just before the call goes
  // unnoticed, so callers need a short `until`, as wait_until uses.
  const unsigned long seen = events_;
  event_.wait_until(lock, until, [&] { return events_ != seen; });
}

Failure InMemoryBackend::run(detail::AppShared&) {
  // Tests drive this backend through the Harness, which owns its loop; there is no program to run.
  return fail("the in-memory backend runs under the Harness");
}

std::vector<InMemoryWindow*> InMemoryBackend::open_windows() const { return app_.windows.of_type<InMemoryWindow>(); }

InMemoryWindow* InMemoryBackend::find(const std::string& label) const {
  // The cast relies on build_window, which makes each window of this backend an InMemoryWindow;
  // null stays null.
  return static_cast<InMemoryWindow*>(app_.windows.find(label));
}

Result<std::unique_ptr<detail::NativeWindow>> InMemoryBackend::build_window(const WindowOptions& options) {
  WindowRecord record;
  record.label = options.label;
  record.options = options;
  record.inner_size = options.inner_size;
  // A saved state replaces the geometry from the options, after its frame is fitted to the single
  // 1920 by 1080 screen. Without one, the record keeps its defaults and the requested size.
  if (const detail::WindowState* saved = window_states ? window_states->find(options.label) : nullptr) {
    detail::Rect frame = detail::bring_onto_a_monitor(saved->frame, {{0, 0, kScreen.width, kScreen.height}}, 0);
    record.x = frame.x;
    record.y = frame.y;
    record.inner_size = {frame.width, frame.height};
    record.maximized = saved->maximized;
    record.fullscreen = saved->fullscreen;
    record.decorated = saved->decorated;
    record.visible = saved->visible;
  }
  // A new window takes the focus, unless it was restored hidden.
  if (record.visible) {
    // The new window is not yet among the open ones, so this loop clears only the others.
    for (InMemoryWindow* w : open_windows()) w->record.focused = false;
    record.focused = true;
  }
  return std::unique_ptr<detail::NativeWindow>(std::make_unique<InMemoryWindow>(*this, std::move(record)));
}

// The last history entry is what url() reports, so a refused address must leave the history
// untouched.
bool InMemoryBackend::load_if_allowed(InMemoryWindow& window, const Url& url) {
  if (!window.navigation_allowed(url)) return false;
  window.record.history.push_back(url.href());
  return true;
}

// The first page passes the navigation handler too, as in a web view.
void InMemoryWindow::start() {
  // If the address does not parse or is refused, the history stays empty and so does url().
  if (auto first = Url::parse(options().url.href())) InMemoryBackend::load_if_allowed(*this, *first);
}

void InMemoryWindow::load(const Url& url) { InMemoryBackend::load_if_allowed(*this, url); }

void InMemoryWindow::focus() {
  // As a window manager would, focus only a window the user can see.
  if (record.minimized || !record.visible) return;
  for (InMemoryWindow* other : backend_.open_windows()) other->record.focused = false;
  record.focused = true;
}

Result<void> InMemoryBackend::set_menu(const MenuBar& bar) {
  menu = bar;
  return success();
}

void InMemoryBackend::show_message(const MessageContent& content, std::function<void(bool)> answer) {
  std::vector<std::string> labels;
  for (const auto& button : detail::dialog_buttons(content.buttons)) labels.push_back(shown_label(button));
  // Returns without waiting for an answer. This entry and its callback are pushed in the same call
  // and so share an index, by which answer_dialog finds both.
  dialogs.push_back(ShownDialog{content, std::move(labels), on_main_thread(), std::nullopt});
  dialog_answers.push_back(std::move(answer));
}

namespace {

// A progress window is its record, kept after it closes.
class InMemoryProgress final : public detail::NativeProgress {
 public:
  // Keeps the vector and an index, not a reference to the record: opening another progress window
  // may reallocate the vector and move its elements.
  InMemoryProgress(std::vector<ProgressRecord>& records, std::size_t index) : records_(records), index_(index) {}
  ~InMemoryProgress() override { records_[index_].open = false; }
  void show(const ProgressState& state) override { records_[index_].states.push_back(state); }

 private:
  std::vector<ProgressRecord>& records_;
  std::size_t index_;
};

}  // namespace

std::unique_ptr<detail::NativeProgress> InMemoryBackend::open_progress(const ProgressContent& content,
                                                                       std::function<void()> cancel) {
  progress_windows.push_back(ProgressRecord{content, {}, true});
  progress_cancels.push_back(std::move(cancel));
  // The index is that of the record just pushed: the first window makes the size 1 and gets 0.
  return std::make_unique<InMemoryProgress>(progress_windows, progress_windows.size() - 1);
}

Result<void> InMemoryBackend::notify(const std::string& title, const std::string& body) {
  notifications.emplace_back(title, body);
  return success();
}

Result<void> InMemoryBackend::open_url(const std::string& url) {
  opened_urls.push_back(url);
  return success();
}

void InMemoryBackend::record_state(const WindowRecord& w) {
  if (!window_states) return;
  // The values are positional: the frame as x, y, width, height, then maximized, visible,
  // decorated and fullscreen. Minimised and focused are not saved.
  window_states->record(
      w.label, {{w.x, w.y, w.inner_size.width, w.inner_size.height}, w.maximized, w.visible, w.decorated, w.fullscreen});
}

void InMemoryBackend::close(const std::string& label) {
  InMemoryWindow* w = find(label);
  if (!w) return;
  // Record before removing: end() records only windows that are still open. `label` may also
  // belong to this window's own record, as when platform_item passes it, so it must not be read
  // after the removal.
  record_state(w->record);
  app_.windows.remove(*w);
  if (app_.windows.all().empty()) app_.end(0);
}

void InMemoryBackend::platform_item(PlatformItem item) {
  // Items that concern the whole program are handled first and need no focused window; the second
  // switch acts on the focused one and is skipped when there is none.
  WindowRecord* focused = nullptr;
  for (InMemoryWindow* w : open_windows()) {
    if (w->record.focused) focused = &w->record;
  }
  switch (item) {
    case PlatformItem::quit:
      app_.end(0);
      return;
    case PlatformItem::hide:
    case PlatformItem::show_all:
      for (InMemoryWindow* w : open_windows()) {
        // Showing all does not give the focus back: after hide and then show_all, the windows are
        // visible but a minimize item does nothing until one is focused.
        w->record.visible = item == PlatformItem::show_all;
        if (!w->record.visible) w->record.focused = false;
      }
      return;
    default:
      break;
  }
  if (!focused) return;
  switch (item) {
    case PlatformItem::close_window:
      close(focused->label);
      break;
    case PlatformItem::minimize:
      focused->minimized = true;
      focused->focused = false;
      break;
    case PlatformItem::maximize:
      focused->maximized = !focused->maximized;
      break;
    case PlatformItem::fullscreen:
      focused->fullscreen = !focused->fullscreen;
      break;
    default:
      break;  // the about panel and the editing items change nothing the tests read
  }
}

// Ends the program only on record: the loop keeps serving tasks until stop(), so the harness can
// still read the results.
void InMemoryBackend::end(int status, bool) {
  exit_status = status;  // a start again ends this run with 0 as well
  // End-of-program work of the services; a state that cannot be written is lost.
  if (window_states) {
    for (const InMemoryWindow* w : open_windows()) record_state(w->record);
    (void)window_states->save();
  }
}

}  // namespace framework::testing

namespace framework::detail {
// The Harness does not come through here: it builds the backend itself to keep the concrete
// pointer. The thread is not started here, so posted tasks wait until start().
std::unique_ptr<Backend> make_backend(AppShared& app) { return std::make_unique<testing::InMemoryBackend>(app); }
}  // namespace framework::detail
