/*
 * Keeps the remembered state of windows in a map by label, filled from a JSON file at construction
 * and written back by save(). Reading is all or nothing: one bad entry discards the whole text and
 * the map stays empty. During the run, observe() merges what a backend sees with the entry already
 * held, so the frame of the normal state survives maximising. Changes stay in memory until save()
 * is called. Placing a saved frame on the present monitors is a separate calculation that does not
 * touch the map.
 */
#include "window_state_file.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "app/app_shared.hpp"
#include "framework/files.hpp"
#include "framework/json.hpp"

namespace framework::detail {
namespace {

// X11 cannot make a window larger than this in either direction.
constexpr std::int64_t kLargestSide = 32767;

// Far more than the few hundred bytes a window takes: a larger file is not ours.
constexpr std::size_t kLargestFile = 1024 * 1024;

// Reads a required integer within [low, high]. `high` must not be negative, since it is compared
// as unsigned below.
Result<int> integer(const json::Value& entry, const char* key, std::int64_t low, std::int64_t high) {
  auto it = entry.find(key);
  if (it == entry.end()) return fail(std::string("missing `") + key + "`");
  std::int64_t n = 0;
  // Checked before the conversion to signed: 18446744073709551615 would otherwise turn into -1 and
  // pass as a valid `x`.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(high)) return fail(std::string("`") + key + "` out of range");
    n = static_cast<std::int64_t>(u);
  } else if (it->is_number_integer()) {
    n = it->get<std::int64_t>();
  } else {
    return fail(std::string("`") + key + "` is not an integer");
  }
  if (n < low || n > high) return fail(std::string("`") + key + "` out of range");
  return static_cast<int>(n);
}

// The value has two layers: the outer one fails when the field cannot be read as a boolean, the
// inner one is empty when the field is absent. Both end as errors here, so no flag falls back to
// its default.
Result<bool> flag(const json::Fields& fields, const char* key) {
  auto value = fields.boolean(key);
  if (!value) return value.failure();
  if (!*value) return fail(std::string("missing `") + key + "`");
  return **value;
}

Result<WindowState> parse_entry(const json::Value& entry) {
  if (!entry.is_object()) return fail("a window's state is not an object");
  constexpr std::int64_t kMinInt = std::numeric_limits<int>::min();
  constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();
  WindowState state;
  int* numbers[] = {&state.frame.x, &state.frame.y, &state.frame.width, &state.frame.height};
  const char* number_keys[] = {"x", "y", "width", "height"};
  // The first two numbers are positions, which may be negative, as on a monitor left of the main
  // one; the last two are sizes and start at 1. Both arrays must keep the same order.
  for (std::size_t i = 0; i < 4; ++i) {
    bool is_size = i >= 2;
    auto n = integer(entry, number_keys[i], is_size ? 1 : kMinInt, is_size ? kLargestSide : kMaxInt);
    if (!n) return n.failure();
    *numbers[i] = *n;
  }
  json::Fields fields(entry);
  bool* flags[] = {&state.maximized, &state.visible, &state.decorated, &state.fullscreen};
  const char* flag_keys[] = {"maximized", "visible", "decorated", "fullscreen"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto b = flag(fields, flag_keys[i]);
    if (!b) return b.failure();
    *flags[i] = *b;
  }
  return state;
}

// Edges that only touch do not count: a window at x = 1920 does not overlap a monitor spanning 0
// to 1920, because 1920 < 1920 is false.
bool overlaps(const Rect& a, const Rect& b) {
  // 64-bit sums: a far-away saved position must not wrap around into view.
  auto right = [](const Rect& r) { return static_cast<std::int64_t>(r.x) + r.width; };
  auto bottom = [](const Rect& r) { return static_cast<std::int64_t>(r.y) + r.height; };
  return a.x < right(b) && b.x < right(a) && a.y < bottom(b) && b.y < bottom(a);
}

}  // namespace

Result<WindowStates> parse_window_states(std::string_view text) {
  auto parsed = json::parse_object(text);
  if (!parsed) return parsed.failure();
  WindowStates states;
  for (const auto& [label, entry] : parsed->items()) {
    auto state = parse_entry(entry);
    // The label goes in front of the reason, as in "main: missing `x`".
    if (!state) return fail(label + ": " + state.error());
    states.emplace(label, *state);
  }
  return states;
}

// The keys must match those parse_entry reads, and all eight must be written, since it rejects an
// entry that lacks one.
std::string serialise_window_states(const WindowStates& states) {
  json::Value out = json::Value::object();
  for (const auto& [label, s] : states) {
    out[label] = json::Value{{"x", s.frame.x},         {"y", s.frame.y},
                             {"width", s.frame.width}, {"height", s.frame.height},
                             {"maximized", s.maximized}, {"visible", s.visible},
                             {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
  }
  return out.dump(2) + "\n";
}

// The flags always follow the window; only the frame is held back. A window recorded at 800x600
// and now maximised at 1920x1080 keeps 800x600 with `maximized` set, and takes a new size once it
// is normal again.
WindowState window_state_after(const WindowState* previous, const ObservedWindow& now) {
  WindowState state = previous ? *previous : WindowState{};
  state.maximized = now.maximized;
  state.fullscreen = now.fullscreen;
  state.visible = now.visible;
  state.decorated = now.decorated;
  const bool normal = !now.maximized && !now.fullscreen && !now.minimized;
  // A default Rect has sides of 0 and the file cannot supply one below 1, so a non-positive side
  // marks a frame with no usable size yet; even a maximised window's size is then taken.
  if (normal || state.frame.width <= 0 || state.frame.height <= 0) {
    if (now.position_known) {
      state.frame.x = now.frame.x;
      state.frame.y = now.frame.y;
    }
    state.frame.width = now.frame.width;
    state.frame.height = now.frame.height;
  }
  return state;
}

Rect bring_onto_a_monitor(Rect frame, const std::vector<Rect>& monitors, std::size_t primary) {
  if (monitors.empty()) return frame;
  for (const Rect& m : monitors) {
    if (overlaps(frame, m)) return frame;
  }
  const Rect& target = monitors[primary < monitors.size() ? primary : 0];
  // An 800x600 window on a 1920x1080 monitor at 0,0 goes to 560,240. A window larger than the
  // monitor would get a negative offset; the 0 keeps its top left corner on the monitor instead.
  // The size is not changed.
  frame.x = target.x + std::max(0, (target.width - frame.width) / 2);
  frame.y = target.y + std::max(0, (target.height - frame.height) / 2);
  return frame;
}

WindowStateFile::WindowStateFile(std::filesystem::path path) : path_(std::move(path)) {
  // Read at start-up on the main thread: whatever stands at the path (a FIFO, a device,
  // a huge file) must not hold the program, and is then ignored.
  auto text = files::read_small_regular_file(path_, kLargestFile);
  if (!text) return;
  // A parse failure is dropped and states_ stays empty, so the next successful save() replaces the
  // malformed file.
  if (auto states = parse_window_states(*text)) states_ = std::move(*states);
}

std::optional<WindowStateFile> WindowStateFile::for_app(const AppShared& app,
                                                       const Result<std::filesystem::path>& config_dir) {
  if (!app.has_service(Service::window_state) || !config_dir) return std::nullopt;
  return WindowStateFile(*config_dir / kWindowStateFile);
}

// The pointer leads into the map: a later record() for the same label changes what it points to.
const WindowState* WindowStateFile::find(std::string_view label) const {
  auto it = states_.find(label);
  return it == states_.end() ? nullptr : &it->second;
}

void WindowStateFile::record(const std::string& label, const WindowState& state) { states_[label] = state; }

void WindowStateFile::observe(const std::string& label, WindowEvent event, const ObservedWindow& now) {
  // Only `changed` is filtered, so a window already off screen when it closes is still recorded.
  if (event == WindowEvent::changed && !now.on_screen) return;
  // The new state is built as a separate value before record() overwrites the entry that find()
  // pointed to.
  record(label, window_state_after(find(label), now));
}

// Entries are never erased, so labels read from the file but not opened in this run are written
// back too.
Result<void> WindowStateFile::save() const {
  std::error_code error;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) return fail(error.message());
  return files::replace_atomically(path_, serialise_window_states(states_));
}

}  // namespace framework::detail
