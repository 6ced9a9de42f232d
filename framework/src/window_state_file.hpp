// Internal: the window state service's file and the rules both backends share. The
// backends read and apply the native geometry; everything else is here.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::detail {

struct AppShared;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What is remembered of one window. `frame` is the position and inner size the window
// has when neither maximised nor full screen, so that leaving either state finds it again.
struct WindowState {
  Rect frame;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// What a backend reads of one of its windows now.
struct ObservedWindow {
  Rect frame;                   // position and inner size; the position only when known
  bool position_known = true;   // false where the display does not tell (Wayland)
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  bool visible = true;          // shown, or hidden only with the application
  bool decorated = true;
  bool on_screen = true;        // mapped, and not being taken down
};

// Why a backend reports a window's state.
enum class WindowEvent {
  changed,  // moved, resized, or its state (maximised, full screen, minimised) changed
  closing,  // asked to close
  ending,   // still open as the program ends
};

// The state to record for a window seen as `now`, `previous` being what was recorded for it
// (null: nothing). A maximised, full-screen or minimised window keeps the frame it will come
// back to; a window never seen in its normal state takes what it has. A position the display
// does not tell keeps the one recorded (the same user may start an X11 session next). Pure.
WindowState window_state_after(const WindowState* previous, const ObservedWindow& now);

// The file's name in the configuration directory.
inline constexpr std::string_view kWindowStateFile = ".window-state.json";

// Decodes the file's text: one object keyed by window label. Anything malformed (bad
// JSON, a missing or mistyped field, a size no screen shows) fails the whole text. Pure.
Result<WindowStates> parse_window_states(std::string_view text);
// The text parse_window_states reads back. Pure.
std::string serialise_window_states(const WindowStates& states);

// Where to put a window saved at `frame`: unchanged when it overlaps a monitor,
// otherwise centred on `monitors[primary]` (the first monitor when `primary` is out of
// range). With no monitor known, unchanged. Pure.
Rect bring_onto_a_monitor(Rect frame, const std::vector<Rect>& monitors, std::size_t primary);

// The service for one run: what the file held at start, updated as windows change, and
// written back on the way out. Not thread-safe: the backends use it on the main thread.
class WindowStateFile {
 public:
  // Reads `path` without blocking; a missing, unreadable or malformed file, anything but a
  // regular file, or one too large to be ours, counts as empty.
  explicit WindowStateFile(std::filesystem::path path);

  // The service of `app`, its file in the application's configuration folder; nothing
  // when it is not registered or no such folder is known.
  static std::optional<WindowStateFile> for_app(const AppShared& app,
                                                const Result<std::filesystem::path>& config_dir);

  const WindowState* find(std::string_view label) const;
  void record(const std::string& label, const WindowState& state);
  // Records what a backend saw of window `label`. A change seen while the window is not on
  // screen (hidden, unmapped, being destroyed) says nothing of its state and is ignored;
  // closing and ending always record.
  void observe(const std::string& label, WindowEvent event, const ObservedWindow& now);

  // Writes every label's state, creating the directory when needed; atomic.
  Result<void> save() const;

 private:
  std::filesystem::path path_;
  WindowStates states_;
};

}  // namespace framework::detail
