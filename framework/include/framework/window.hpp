// Browsing windows: one web view filling one native window, addressed by a label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/client_certificate.hpp"
#include "framework/result.hpp"
#include "framework/url.hpp"

namespace framework {

namespace detail {
struct AppShared;
struct Handles;  // makes the handles below; internal to the framework
}

// Where a window starts: a path under the local asset origin, or an absolute URL.
struct WindowUrl {
  static WindowUrl app(std::string path) { return WindowUrl{std::move(path), std::nullopt}; }
  static WindowUrl external(Url url) { return WindowUrl{{}, std::move(url)}; }

  std::string app_path;      // e.g. "index.html"
  std::optional<Url> url;    // set for an external address

  // The full address: the local asset origin and the path, or the URL.
  std::string href() const;
};

// Whether `url` is local content: the asset scheme with its one host. Pure.
bool is_asset_url(const Url& url);

struct Size {
  int width = 0;
  int height = 0;
};

// A download a page starts, before anything is written.
struct DownloadRequest {
  Url url;
  // Where the web view would save it: the Downloads folder and the name the server or the
  // address suggests (no name when there is none). The handler may replace it.
  std::filesystem::path destination;
};

// How a download ended.
struct DownloadFinished {
  Url url;
  std::optional<std::filesystem::path> path;  // where the file is, on success
  bool success = false;
  bool stopped_by_user = false;  // a failure the user chose, from the download's line
};

// The words of a window's find bar, in the application's language.
struct FindTexts {
  std::string entry = "Find in page";       // the search field's name and placeholder
  std::string previous = "Previous";
  std::string next = "Next";
  std::string close = "Close the search";
  std::string matches = "{current} of {total}";  // the count; both placeholders are replaced
  std::string none = "No results";
};

// The words of the line a download shows while it runs, at the bottom of its window.
struct DownloadTexts {
  std::string cancel = "Cancel";
  // How far it has come: bytes received and, when announced, the whole; empty: in bytes.
  std::function<std::string(std::uint64_t received, std::optional<std::uint64_t> total)> amount;
};

// Why the main frame could not load a page, as far as the web engine tells: a
// `certificate`, `timed_out`, `host_not_found`, `connection` or `proxy` failure, or `other`.
// The same kinds as any failure, so that one table tells the user about both.
using LoadError = FailureKind;

struct LoadFailure {
  std::string url;          // the address that failed
  LoadError error = LoadError::other;
  std::string description;  // the engine's own text (English)
  std::string code;         // the engine's error as a short technical code, e.g. "g-io-error-quark 39"
  // Set when the server had asked for a client certificate and the failure follows from it;
  // then `client_certificate_failure` holds the certificate handler's own failure, if any.
  std::optional<ClientCertificateProblem> client_certificate;
  std::string client_certificate_failure;
};

// The dialog asking for the PIN of the token that holds the client certificate.
struct PinTexts {
  std::string title;
  std::string text;
};

// Why the web process behind a window ended.
enum class ProcessEnd { crashed, memory_limit };

struct WebProcessEnded {
  std::string last_url;  // the address the window showed, empty when none
  ProcessEnd reason = ProcessEnd::crashed;
};

// What a page may ask to use beyond plain browsing. `other` stands for any kind the web
// view adds later, which no policy has seen.
enum class Permission {
  notifications,
  geolocation,
  camera,
  microphone,
  screen_capture,
  clipboard_read,
  pointer_lock,
  device_info,     // the list of cameras and microphones
  storage_access,  // a frame's access to its own cookies under another site
  media_keys,      // encrypted media
  other,
};

// A page's request: what it asks for, and the address of the page that asks (the
// window's page; none when it does not parse).
struct PermissionRequest {
  Permission permission = Permission::other;
  std::optional<Url> page;
};

struct WindowOptions {
  std::string label;
  WindowUrl url = WindowUrl::app("index.html");
  std::string title;                      // fixed: never follows the page's title
  Size inner_size{800, 600};              // content size, logical pixels
  std::optional<Size> min_inner_size;
  bool zoom_hotkeys = false;              // Ctrl with -, =, +, 0 and the wheel change the page zoom
  // The page's window.close() closes the window, as the user would (the engine lets only a
  // window opened for a script's request, or holding one page of history, ask). Off: ignored.
  bool page_may_close = false;
  std::vector<std::string> main_frame_scripts;  // run at document start, before the page's own
  FindTexts find_texts;
  DownloadTexts download_texts;

  // Handlers run on the main thread and must answer at once. Each may be empty.
  // Navigation: true lets the web view load the URL (main frame and subframes alike).
  std::function<bool(const Url&)> on_navigation;
  // A page asks for a new window; the web view's own window is always refused.
  std::function<void(const Url&)> on_new_window;
  // A download starts (a link with `download`, an attachment, an answer the view cannot
  // show): true saves it at the request's destination, false cancels it. Empty: saved
  // where the web view proposes. Whatever the destination, a download never replaces a
  // file and leaves nothing under its name unless it arrived whole (all the bytes the
  // server announced). Every saved download then ends with one finished event, even when
  // its window has closed meanwhile.
  std::function<bool(DownloadRequest&)> on_download_requested;
  std::function<void(const DownloadFinished&)> on_download_finished;
  // The main frame failed to load a page. When set, the engine's own error page is not
  // shown: the handler decides what the window shows. A load cancelled (refused by the
  // navigation handler, replaced by another, turned into a download) is no failure.
  std::function<void(const LoadFailure&)> on_load_failed;
  // The web process that drew this window ended (a crash, a kill, its memory limit); the
  // window stays blank until something is loaded in it again.
  std::function<void(const WebProcessEnded&)> on_web_process_ended;
  // Every permission a page asks for: true grants it, false denies it; either answer is
  // given at once, and the user is never asked. Empty: everything is denied. A granted
  // notification permission makes the page's notifications the system notifications of
  // the application; clicking one raises this window.
  std::function<bool(const PermissionRequest&)> on_permission_request;
  // A server of `origin` asks for a client certificate: the one to present, or none (then
  // nothing is presented, and a token's PIN is not asked for either). A failure is the text
  // the load failure that follows carries. Empty: nothing is ever presented. A certificate
  // past its end of validity is not presented.
  std::function<Result<std::optional<ClientCertificate>>(const Origin&)> on_client_certificate;
  // Asked in a dialog with a hidden entry when the token needs its PIN; the PIN goes to the
  // engine and is kept nowhere.
  PinTexts pin_texts;
};

// A handle on a window by label. Operations may be asked from any thread: they are
// carried out on the main thread, and fail with "window not found" once the window is gone.
class Window {
 public:
  const std::string& label() const { return label_; }

  Result<void> navigate(const std::string& url) const;
  Result<void> reload() const;
  // Opens the print dialog on this window for its page, page margins at 0; returns
  // once the dialog is asked for, without waiting for the user.
  Result<void> print() const;
  Result<void> eval(const std::string& script) const;
  Result<void> unminimize() const;
  Result<void> show() const;
  Result<void> set_focus() const;
  Result<bool> is_focused() const;
  // The address the web view shows now.
  Result<std::string> url() const;

 private:
  friend struct detail::Handles;
  Window(std::shared_ptr<detail::AppShared> app, std::string label);

  std::shared_ptr<detail::AppShared> app_;
  std::string label_;
};

}  // namespace framework
