// Each download of the web context from its start to its end (downloads.hpp).
#include "gtk/downloads.hpp"

#include <memory>
#include <string>
#include <utility>

#include "framework/runtime.hpp"
#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "gtk/download_line.hpp"
#include "linux/download_file.hpp"

namespace framework::gtk {

struct Downloads::Download {
  Download(Downloads& all, Url address) : downloads(all), backend(all.backend()), url(std::move(address)) {}

  Downloads& downloads;
  GtkBackend& backend;
  Url url;
  // The window's handlers, copied: a download outlives the window that started it.
  std::function<bool(DownloadRequest&)> on_requested;
  std::function<void(const DownloadFinished&)> on_finished;
  std::filesystem::path proposal{};     // the Downloads folder and the suggested name
  std::filesystem::path destination{};  // the handler's choice when the download started
  std::optional<detail::DownloadFile> file{};
  bool ended = false;  // reported, refused or cancelled: later signals change nothing
  // Its line in the window it started from, once it has lasted a moment.
  WebKitDownload* download = nullptr;  // the one this belongs to
  GObjectPtr<GtkWindow> window;
  DownloadTexts texts;
  std::unique_ptr<DownloadLine> line;
  guint line_timer = 0;
  bool stopped_by_user = false;

  ~Download() {
    if (line_timer != 0) g_source_remove(line_timer);
  }
};

namespace {

using Download = Downloads::Download;

constexpr char kDownloadKey[] = "framework-download";
// A download that ends sooner shows no line: most are over before the user could read it.
constexpr guint kLineDelayMilliseconds = 500;

void end(Download& d, std::optional<std::filesystem::path> path) {
  if (d.ended) return;
  d.ended = true;
  d.downloads.over(&d);
  d.line.reset();
  const bool whole = path.has_value();
  if (d.on_finished) d.on_finished(DownloadFinished{d.url, std::move(path), whole, !whole && d.stopped_by_user});
}

// The name to publish a whole download under: the one chosen when it started, then, if
// that was taken meanwhile, the handler's choice as the folder is now.
detail::ChooseDestination choose_destination(Download& d) {
  return [&d, first = true]() mutable -> std::optional<std::filesystem::path> {
    if (std::exchange(first, false)) return d.destination;
    DownloadRequest request{d.url, d.proposal};
    if (d.on_requested && !d.on_requested(request)) return std::nullopt;
    return request.destination;
  };
}

// What the server said it would send, when the bytes written can be compared with it: a
// length the server announced, for a body sent without a content coding (the file holds
// the decoded bytes).
std::optional<std::uintmax_t> announced_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  const guint64 length = webkit_uri_response_get_content_length(response);
  if (length == 0) return std::nullopt;  // unknown
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  }
  return static_cast<std::uintmax_t>(length);
}

// The name the line shows: the one chosen for the file, once placed, else the address's
// last segment.
std::string shown_name(const Download& d) {
  if (!d.destination.empty()) return d.destination.filename().string();
  const std::string path = d.url.pathname();
  return path.substr(path.rfind('/') + 1);
}

void show_progress(Download& d) {
  if (d.line) {
    d.line->update(webkit_download_get_received_data_length(d.download), announced_length(d.download));
  }
}

gboolean show_line(gpointer data) noexcept {
  guarded([&] {
    auto& d = *static_cast<Download*>(data);
    d.line_timer = 0;
    // Its window may have closed meanwhile: the download goes on without a line.
    if (d.ended || !d.backend.find(d.window.get())) return;
    d.line = std::make_unique<DownloadLine>(d.window.get(), shown_name(d), d.texts, [&d] {
      // Stopped from its line: a failure the user asked for.
      d.stopped_by_user = true;
      webkit_download_cancel(d.download);
    });
    show_progress(d);
  });
  return G_SOURCE_REMOVE;
}

void received_data(WebKitDownload*, guint64, gpointer data) noexcept {
  guarded([&] { show_progress(*static_cast<Download*>(data)); });
}

// Always answers that the destination is decided: WebKit's own choice could replace a
// file. A download this cannot place (no Downloads folder, the handler refused, or
// anything failed) is cancelled; one that was not refused is reported as failed.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) noexcept {
  const bool placed = guarded(false, [&] {
    auto& d = *static_cast<Download*>(data);
    App app = d.backend.app().handle();
    // Without its folder a download has nowhere to go: never another folder instead.
    auto folder = app.downloads_dir();
    if (!folder) {
      end(d, std::nullopt);
      return false;
    }
    d.proposal = detail::proposed_destination(*folder, suggested ? suggested : "");
    DownloadRequest request{d.url, d.proposal};
    if (d.on_requested && !d.on_requested(request)) {
      d.ended = true;  // refused: nothing to report
      d.downloads.over(&d);
      return false;
    }
    d.destination = request.destination;
    auto file = detail::DownloadFile::create(*folder, d.backend.app().context.identifier);
    if (!file) {
      end(d, std::nullopt);
      return false;
    }
    d.file.emplace(std::move(*file));
    // WebKit writes to the temporary file, which exists already (we made it, so that
    // its name is ours): replacing that one is allowed, and it is the only file WebKit
    // is given.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, d.file->part().c_str());
    return true;
  });
  if (!placed) webkit_download_cancel(download);
  return TRUE;
}

// WebKit follows a failure with "finished"; only the first says how it ended.
void download_failed(WebKitDownload*, GError*, gpointer data) noexcept {
  guarded([&] {
    auto& d = *static_cast<Download*>(data);
    if (d.ended) return;
    if (d.file) d.file->abandon();
    end(d, std::nullopt);
  });
}

// WebKit also reports a body the server cut short as finished: it is whole only when
// the file holds what was announced.
void download_finished(WebKitDownload* download, gpointer data) noexcept {
  guarded([&] {
    auto& d = *static_cast<Download*>(data);
    if (d.ended) return;
    std::optional<std::filesystem::path> kept;
    if (d.file) {
      if (auto path = d.file->keep(announced_length(download), choose_destination(d))) kept = std::move(*path);
    }
    end(d, std::move(kept));
  });
}

// The WebKitDownload is gone: so is what we kept of it.
void forget_download(gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  d->downloads.over(d);
  delete d;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept {
  guarded([&] {
    auto& downloads = *static_cast<Downloads*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    BrowserWindow* window = view ? downloads.backend().find(view) : nullptr;
    auto url = Url::parse(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    // Only a page of one of our windows may save a file, and only from an address that parses.
    if (!window || !url) {
      webkit_download_cancel(download);
      return;
    }
    auto owned = std::make_unique<Download>(downloads, *url);
    Download* d = owned.get();
    d->on_requested = window->options().on_download_requested;
    d->on_finished = window->options().on_download_finished;
    d->download = download;
    d->window = GObjectPtr<GtkWindow>::ref(window->window);
    d->texts = window->options().download_texts;
    d->line_timer = g_timeout_add(kLineDelayMilliseconds, show_line, d);
    downloads.started(d);
    g_object_set_data_full(G_OBJECT(download), kDownloadKey, owned.release(), forget_download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), d);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), d);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), d);
    g_signal_connect(download, "received-data", G_CALLBACK(received_data), d);
  });
}

}  // namespace

void Downloads::follow(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(download_started), this);
}

void Downloads::abandon_all() {
  for (Download* d : under_way_) {
    if (d->file) d->file->abandon();
  }
}

void Downloads::remove_leftovers() {
  auto folder = backend_.downloads_dir();
  if (!folder) return;
  runtime::spawn([folder = std::move(*folder), owner = backend_.app().context.identifier] {
    detail::remove_leftover_parts(folder, owner);
  });
}

}  // namespace framework::gtk
