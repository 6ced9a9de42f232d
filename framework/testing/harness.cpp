/*
 * Plays the user, the web view and the system for an application whose windows and dialogs exist
 * only as records. The constructor puts a backend into the shared application state, starts its
 * thread and runs set-up there. From then on run_on_main is the way to the backend's records: a
 * task on that thread reads or changes them and leaves its outcome in the caller's locals. Calls
 * that depend on something appearing later, such as answering a dialog, first poll with
 * wait_until.
 */
#include "framework/testing/harness.hpp"

#include <future>
#include <utility>

#include "framework/json.hpp"
#include "framework/testing/bridge.hpp"

#include "app/message_buttons.hpp"
#include "in_memory_backend.hpp"

namespace framework::testing {

Harness::Harness(AppBuilder builder, std::optional<std::filesystem::path> executable)
    : shared_(detail::Handles::take(std::move(builder))) {
  auto backend = std::make_unique<InMemoryBackend>(*shared_);
  // The plain pointer outlives the move below because `shared_` owns the backend and the harness
  // holds `shared_` as long as it lives.
  backend_ = backend.get();
  shared_->backend = std::move(backend);
  // A given path is wrapped as a success; without one the backend's own lookup is stored as it is,
  // even when that is a failure.
  shared_->executable = executable ? Result<std::filesystem::path>(std::move(*executable)) : backend_->executable();
  // The thread starts even when the build failed, so run_on_main and the snapshot calls still have
  // a loop to serve them.
  backend_->start();
  if (shared_->build_failure) {
    setup_result_ = *shared_->build_failure;  // as the program would, it stops before set-up
    return;
  }
  run_on_main([&] {
    // Both steps share one task, so nothing else in the queue can run between them.
    shared_->ask_negotiate_origins();
    setup_result_ = shared_->run_setup();
  });
}

Harness::~Harness() {
  // Must come first: it runs what is still queued and joins the thread. The containers below
  // belong to main-thread tasks and may be cleared from here only once that thread has ended.
  backend_->stop();
  // Window handlers and dialog completions hold handles on the application, which owns
  // them: a cycle the real program ends by exiting. Break it here. Managed state stays, as
  // in the program: a background task still running (a check, the update loop) may read it,
  // and it goes with the application when the last handle does.
  shared_->windows.clear();
  backend_->dialog_answers.clear();
  backend_->secret_answers.clear();
  backend_->downloads_under_way.clear();
}

App Harness::app() const { return shared_->handle(); }
const Result<void>& Harness::setup_result() const { return setup_result_; }

// Callers pass lambdas that capture their locals by reference, which works only because this does
// not return before the task has run.
void Harness::run_on_main(const std::function<void()>& task) const { shared_->on_main([&] { task(); }); }

Result<json::Value> Harness::invoke(const std::string& label, const std::string& origin, const std::string& command,
                                    json::Value args, std::chrono::milliseconds deadline) {
  // A request to the real bridge, from the page window `label` shows now: the local grant
  // is checked as for a page, on the origin and on what the web view shows.
  BridgeCall call;
  call.url = "ipc://localhost/" + command;
  call.origin = origin;
  call.window = label;
  run_on_main([&] {
    InMemoryWindow* w = backend_->find(label);
    // An unknown label does not stop the request: it goes out with an empty page address, and the
    // bridge decides the answer.
    call.page_url = w ? w->url() : std::string();
  });
  call.body = args.dump();
  auto reply = send_to_bridge(*this, call, deadline);
  if (!reply) return reply.failure();
  // Only a 200 body is parsed as JSON; with another status the body is the failure's text.
  if (reply->status != 200) return fail(reply->body);
  return json::parse(reply->body);
}

// False covers three cases alike: no such window, an address that does not parse, and a refusal by
// the window.
bool Harness::request_navigation(const std::string& label, const std::string& url) {
  bool allowed = false;
  run_on_main([&] {
    InMemoryWindow* w = backend_->find(label);
    auto parsed = Url::parse(url);
    if (w && parsed) allowed = InMemoryBackend::load_if_allowed(*w, *parsed);
  });
  return allowed;
}

// Nothing is reported back: with an unknown label or an address that does not parse, the window is
// simply not asked.
void Harness::request_new_window(const std::string& label, const std::string& url) {
  run_on_main([&] {
    InMemoryWindow* w = backend_->find(label);
    auto parsed = Url::parse(url);
    if (w && parsed) w->new_window_asked(*parsed);
  });
}

bool Harness::fail_load(const std::string& label, const LoadFailure& failure) {
  bool handled = false;
  run_on_main([&] {
    if (InMemoryWindow* w = backend_->find(label)) handled = w->load_failed(failure);
  });
  return handled;
}

void Harness::end_web_process(const std::string& label, ProcessEnd reason) {
  run_on_main([&] {
    if (InMemoryWindow* w = backend_->find(label)) w->web_process_ended(WebProcessEnded{w->url(), reason});
  });
}

void Harness::restore_network() {
  run_on_main([&] { shared_->network_restored(); });
}

bool Harness::request_permission(const std::string& label, Permission permission) {
  bool granted = false;
  run_on_main([&] {
    if (InMemoryWindow* w = backend_->find(label)) {
      // Stays empty when nothing has loaded or the last address does not parse; the window then
      // decides without knowing the page.
      std::optional<Url> page;
      if (!w->record.history.empty()) {
        if (auto parsed = Url::parse(w->record.history.back())) page = std::move(*parsed);
      }
      granted = w->permission_granted(PermissionRequest{permission, std::move(page)});
    }
  });
  return granted;
}

namespace {

// The installed menu's first item that `matches`, or null.
const MenuItem* find_item(const std::optional<MenuBar>& menu, const std::function<bool(const MenuItem&)>& matches) {
  if (!menu) return nullptr;
  for (const Submenu& submenu : menu->submenus) {
    for (const MenuItem& item : submenu.items) {
      if (matches(item)) return &item;
    }
  }
  return nullptr;
}

}  // namespace

bool Harness::choose_menu_item(const std::string& id) {
  bool found = false;
  run_on_main([&] {
    found = find_item(backend_->menu, [&](const MenuItem& item) {
      return item.kind == MenuItem::Kind::custom && item.id == id;
    }) != nullptr;
  });
  // The listener runs as a menu event does: on the main thread, after the click.
  if (found) run_on_main([&] { shared_->menu_event(id); });
  return found;
}

// Compares parsed accelerators rather than text, so two spellings that parse to equal values
// match. Items with no accelerator, or one that does not parse, are passed over, and the first
// match in menu order wins.
bool Harness::press_shortcut(const std::string& keys) {
  auto pressed = parse_accelerator(keys);
  if (!pressed) return false;
  std::optional<std::string> id;
  run_on_main([&] {
    const MenuItem* item = find_item(backend_->menu, [&](const MenuItem& candidate) {
      if (candidate.kind != MenuItem::Kind::custom || !candidate.accelerator) return false;
      auto accelerator = parse_accelerator(*candidate.accelerator);
      return accelerator && *accelerator == *pressed;
    });
    // Copy the id, not the pointer: the listener runs in a later task, by which time the menu may
    // have been replaced.
    if (item) id = item->id;
  });
  if (id) run_on_main([&] { shared_->menu_event(*id); });
  return id.has_value();
}

// True means that the menu has the item, not that something changed: with no window focused, a
// minimize item is found and still does nothing.
bool Harness::choose_platform_item(PlatformItem item) {
  bool found = false;
  run_on_main([&] {
    found = find_item(backend_->menu, [&](const MenuItem& candidate) {
      return candidate.kind == MenuItem::Kind::platform && candidate.platform_item == item;
    }) != nullptr;
    if (found) backend_->platform_item(item);
  });
  return found;
}

// Runs on the caller's thread, unlike the neighbouring calls, which go through run_on_main.
void Harness::second_launch(std::vector<std::string> args, std::string cwd) {
  shared_->second_launch(std::move(args), std::move(cwd));
}

void Harness::close_window(const std::string& label) {
  run_on_main([&] { backend_->close(label); });
}

// Edits the live record in place and calls no handler. New geometry reaches the saved window state
// when the window closes or the program ends.
void Harness::change_window(const std::string& label, const std::function<void(WindowRecord&)>& change) {
  run_on_main([&] {
    if (InMemoryWindow* w = backend_->find(label)) change(w->record);
  });
}

void Harness::quit() {
  run_on_main([&] { shared_->end(0); });
}

std::optional<int> Harness::exit_status() const {
  std::optional<int> out;
  run_on_main([&] { out = backend_->exit_status; });
  return out;
}

// No other window receives the focus in exchange, so the menu's window items have no target until
// one is focused.
void Harness::minimize_window(const std::string& label) {
  run_on_main([&] {
    if (InMemoryWindow* w = backend_->find(label)) {
      w->record.minimized = true;
      w->record.focused = false;
    }
  });
}

// Writes the flag of each open window, so an unknown label leaves none focused. Unlike
// InMemoryWindow::focus, it does not check whether the window is minimised or hidden.
void Harness::focus_window(const std::string& label) {
  run_on_main([&] {
    for (InMemoryWindow* w : backend_->open_windows()) w->record.focused = w->label() == label;
  });
}

// The copy does not follow later changes; it is empty when no open window has this label.
std::optional<WindowRecord> Harness::window(const std::string& label) const {
  std::optional<WindowRecord> copy;
  run_on_main([&] {
    if (const InMemoryWindow* w = backend_->find(label)) copy = w->record;
  });
  return copy;
}

std::vector<std::string> Harness::labels() const {
  std::vector<std::string> out;
  run_on_main([&] { out = shared_->windows.labels(); });
  return out;
}

std::vector<std::pair<std::string, std::string>> Harness::notifications() const {
  std::vector<std::pair<std::string, std::string>> out;
  run_on_main([&] { out = backend_->notifications; });
  return out;
}

std::vector<std::string> Harness::opened_urls() const {
  std::vector<std::string> out;
  run_on_main([&] { out = backend_->opened_urls; });
  return out;
}

std::vector<ShownDialog> Harness::dialogs() const {
  std::vector<ShownDialog> out;
  run_on_main([&] { out = backend_->dialogs; });
  return out;
}

std::optional<MenuBar> Harness::menu() const {
  std::optional<MenuBar> out;
  run_on_main([&] { out = backend_->menu; });
  return out;
}

std::vector<ProgressRecord> Harness::progress_windows() const {
  std::vector<ProgressRecord> out;
  run_on_main([&] { out = backend_->progress_windows; });
  return out;
}

std::vector<ReportContent> Harness::reports() const {
  std::vector<ReportContent> out;
  run_on_main([&] { out = backend_->reports; });
  return out;
}

std::optional<std::string> Harness::clipboard() const {
  std::optional<std::string> out;
  run_on_main([&] { out = backend_->clipboard; });
  return out;
}

void Harness::copy_report() {
  run_on_main([&] {
    if (backend_->reports.empty()) std::abort();  // no report window to press in
    backend_->clipboard = backend_->reports.back().text;
  });
}

void Harness::cancel_progress(std::size_t index) {
  run_on_main([&] {
    if (index >= backend_->progress_windows.size()) return;
    const auto& record = backend_->progress_windows[index];
    // Only the latest state counts: after one cancellable state and then one that is not, the
    // press is ignored. `progress_cancels` shares its index with `progress_windows`.
    if (record.open && !record.states.empty() && record.states.back().cancellable) backend_->progress_cancels[index]();
  });
}

bool Harness::answer_dialog(std::size_t index, bool answer, std::chrono::milliseconds deadline) {
  // Dialogs are numbered from 0, so number 0 needs a size of at least 1.
  if (!wait_until([&] { return backend_->dialogs.size() > index; }, deadline)) return false;
  bool answered = false;
  run_on_main([&] {
    auto& shown = backend_->dialogs[index];
    // A dialog takes one answer; a second attempt changes nothing and returns false.
    if (shown.answer) return;
    shown.answer = answer;
    backend_->dialog_answers[index](answer);
    answered = true;
  });
  return answered;
}

std::vector<SecretQuestion> Harness::secret_questions() const {
  std::vector<SecretQuestion> out;
  run_on_main([&] { out = backend_->secret_questions; });
  return out;
}

bool Harness::answer_secret(std::size_t index, std::optional<std::string> secret,
                            std::chrono::milliseconds deadline) {
  if (!wait_until([&] { return backend_->secret_questions.size() > index; }, deadline)) return false;
  bool answered = false;
  run_on_main([&] {
    // Taking the callback out leaves null in its slot, so a second answer returns false. It also
    // keeps the callback alive in a local while it runs, even if `secret_answers` grows meanwhile.
    if (auto answer = std::exchange(backend_->secret_answers[index], nullptr)) {
      // Cancelling passes an empty optional, which differs from typing nothing and pressing OK:
      // that passes a SecretText holding an empty string.
      answer(secret ? std::optional<SecretText>(SecretText(*secret)) : std::nullopt);
      answered = true;
    }
  });
  return answered;
}

bool Harness::press_dialog_button(std::size_t index, const std::string& label, std::chrono::milliseconds deadline) {
  if (!wait_until([&] { return backend_->dialogs.size() > index; }, deadline)) return false;
  std::optional<bool> answer;
  run_on_main([&] {
    const auto& shown = backend_->dialogs[index];
    // show_message made the shown labels from this same list, so position i means the same button
    // in both: a match on the second label reads buttons[1].role. If two labels are equal, the
    // first decides.
    auto buttons = detail::dialog_buttons(shown.content.buttons);
    for (std::size_t i = 0; i < shown.buttons.size() && i < buttons.size(); ++i) {
      if (shown.buttons[i] == label) {
        answer = detail::confirms(buttons[i].role);
        break;
      }
    }
  });
  // The deadline starts afresh, but dialogs are only appended, so this wait succeeds at its first
  // check. A label that matches no button leaves the dialog unanswered.
  return answer && answer_dialog(index, *answer, deadline);
}

// The condition is tested before the clock, so even a zero deadline gives it one test. With 50 ms,
// the sleeps last at most 20 ms each and the last is cut to what remains. Call this off the main
// thread: there the sleep would hold up the very loop that produces the events.
bool Harness::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) const {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    bool holds = false;
    run_on_main([&] { holds = condition(); });
    if (holds) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // Woken by the next main-thread event; background work that changes no window is
    // re-checked at least every 20 ms.
    backend_->wait_for_event(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  }
}

}  // namespace framework::testing
