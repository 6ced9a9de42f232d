// Progress windows: the handle's side. The native window lives in the application's
// table on the main thread, so that it is never touched, nor destroyed, from elsewhere.
#include "framework/progress.hpp"

#include "app/app_shared.hpp"

namespace framework {

struct ProgressWindow::Shared {
  std::shared_ptr<detail::AppShared> app;
  std::uint64_t number = 0;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> closed = false;

  void close() {
    if (closed.exchange(true)) return;
    app->backend->post([app = app, number = number] { app->progress_windows.erase(number); });
  }
  ~Shared() { close(); }
};

ProgressWindow App::progress(ProgressContent content) const {
  auto shared = std::make_shared<ProgressWindow::Shared>();
  shared->app = shared_;
  // Numbered here, so that the calls that follow find their window in the order made.
  shared->number = shared_->next_progress++;
  shared_->backend->post([app = shared_, number = shared->number, content = std::move(content),
                          cancelled = shared->cancelled] {
    app->progress_windows[number] = app->backend->open_progress(content, [cancelled] { *cancelled = true; });
  });
  return detail::Handles::progress(std::move(shared));
}

void ProgressWindow::show(ProgressState state) const {
  if (shared_->closed) return;
  shared_->app->backend->post([app = shared_->app, number = shared_->number, state = std::move(state)] {
    if (auto it = app->progress_windows.find(number); it != app->progress_windows.end() && it->second) {
      it->second->show(state);
    }
  });
}

bool ProgressWindow::cancelled() const { return *shared_->cancelled; }

void ProgressWindow::close() const { shared_->close(); }

}  // namespace framework
