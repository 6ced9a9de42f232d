// Progress windows: a small native window that shows a long piece of work as it goes (a
// line saying what happens, a progress bar, a detail line) and, while the work may safely
// stop, a button that asks it to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace framework {

class App;

namespace detail {
struct AppShared;
struct Handles;
}  // namespace detail

struct ProgressContent {
  std::string title;
  std::string parent;  // label of the window it stays above; empty or gone: none
  std::string cancel_label = "Cancel";
};

// What the window shows at one moment.
struct ProgressState {
  std::string text;                 // what happens, e.g. "Downloading…"
  std::string detail;               // e.g. the sizes so far; empty: no detail line
  std::optional<double> fraction;   // 0 to 1; none: a bar that pulses, the amount unknown
  bool cancellable = false;         // the cancel button is offered
};

// A handle on an open progress window. The window closes with close() or when the last
// handle goes. Any thread: what it asks is carried out on the main thread.
class ProgressWindow {
 public:
  // Replaces what the window shows.
  void show(ProgressState state) const;
  // True once the user chose the cancel button (or closed the window while it was
  // offered). The work checks it and stops; the window stays until closed.
  bool cancelled() const;
  // Closes the window now; later calls do nothing.
  void close() const;

 private:
  friend struct detail::Handles;
  friend class App;
  struct Shared;
  explicit ProgressWindow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace framework
