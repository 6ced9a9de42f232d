#include "in_memory_backend.hpp"

#include "app/message_buttons.hpp"

namespace framework::testing {

namespace {
using detail::window_not_found;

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

InMemoryBackend::~InMemoryBackend() { stop(); }

void InMemoryBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void InMemoryBackend::start() {
  thread_ = std::thread([this] {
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
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return ready; });
}

void InMemoryBackend::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

void InMemoryBackend::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    {
      std::lock_guard lock(mutex_);
      ++events_;
    }
    event_.notify_all();
  }
}

void InMemoryBackend::wait_for_event(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  const unsigned long seen = events_;
  event_.wait_until(lock, until, [&] { return events_ != seen; });
}

Failure InMemoryBackend::run(detail::AppShared&) {
  // Tests drive this backend through the Harness, which owns its loop; there is no program to run.
  return fail("the in-memory backend runs under the Harness");
}

WindowRecord* InMemoryBackend::find(const std::string& label) {
  for (auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<void> InMemoryBackend::build_window(const WindowOptions& options) {
  for (auto& w : windows) w.focused = false;
  WindowRecord record;
  record.label = options.label;
  record.options = options;
  record.history.push_back(detail::start_address(options.url));
  record.focused = true;
  record.inner_size = options.inner_size;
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
  windows.push_back(std::move(record));
  return success();
}

std::vector<std::string> InMemoryBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& w : windows) labels.push_back(w.label);
  return labels;
}

Result<void> InMemoryBackend::navigate(const std::string& label, const std::string& url) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  // As in a web view, a navigation asked by the application still passes the policy.
  auto parsed = Url::parse(url);
  if (!parsed) return fail("invalid address: " + url);
  load_if_allowed(*w, *parsed);
  return success();
}

bool InMemoryBackend::load_if_allowed(WindowRecord& window, const Url& url) {
  if (window.options.on_navigation && !window.options.on_navigation(url)) return false;
  window.history.push_back(url.href());
  return true;
}

Result<void> InMemoryBackend::reload(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  ++w->reloads;
  return success();
}

Result<void> InMemoryBackend::print(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  ++w->prints;
  return success();
}

Result<void> InMemoryBackend::eval(const std::string& label, const std::string& script) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  w->scripts.push_back(script);
  return success();
}

Result<void> InMemoryBackend::unminimize(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  w->minimized = false;
  return success();
}

Result<void> InMemoryBackend::show(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  w->visible = true;
  return success();
}

Result<void> InMemoryBackend::set_focus(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  // As a window manager would, focus only a window the user can see.
  if (w->minimized || !w->visible) return success();
  for (auto& other : windows) other.focused = false;
  w->focused = true;
  return success();
}

Result<bool> InMemoryBackend::is_focused(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  return w->focused;
}

Result<std::string> InMemoryBackend::url(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return window_not_found(label);
  return w->history.back();
}

Result<void> InMemoryBackend::set_menu(const MenuBar& bar) {
  menu = bar;
  return success();
}

void InMemoryBackend::show_message(const MessageContent& content, std::function<void(bool)> answer) {
  std::vector<std::string> labels;
  for (const auto& button : detail::dialog_buttons(content.buttons)) labels.push_back(shown_label(button));
  dialogs.push_back(ShownDialog{content, std::move(labels), on_main_thread(), std::nullopt});
  dialog_answers.push_back(std::move(answer));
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
  window_states->record(
      w.label, {{w.x, w.y, w.inner_size.width, w.inner_size.height}, w.maximized, w.visible, w.decorated, w.fullscreen});
}

void InMemoryBackend::close(const std::string& label) {
  WindowRecord* w = find(label);
  if (!w) return;
  record_state(*w);
  std::erase_if(windows, [&](const WindowRecord& r) { return r.label == label; });
  if (windows.empty()) exit(0);
}

void InMemoryBackend::menu_event(const std::string& id) {
  if (!app_.menu_listener) return;
  App app = app_.handle();
  app_.menu_listener(app, id);
}

void InMemoryBackend::platform_item(PlatformItem item) {
  WindowRecord* focused = nullptr;
  for (auto& w : windows) {
    if (w.focused) focused = &w;
  }
  switch (item) {
    case PlatformItem::quit:
      exit(0);
      return;
    case PlatformItem::hide:
    case PlatformItem::show_all:
      for (auto& w : windows) {
        w.visible = item == PlatformItem::show_all;
        if (!w.visible) w.focused = false;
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

void InMemoryBackend::exit(int status) {
  if (exit_status) return;  // the program ends once
  exit_status = status;
  // End-of-program work of the services; a state that cannot be written is lost.
  if (window_states) {
    for (const auto& w : windows) record_state(w);
    (void)window_states->save();
  }
}

}  // namespace framework::testing

namespace framework::detail {
std::unique_ptr<Backend> make_backend(AppShared& app) { return std::make_unique<testing::InMemoryBackend>(app); }
}  // namespace framework::detail
