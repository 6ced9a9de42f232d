// Downloads on the in-memory backend: the window's handlers run as the web view would run
// them, and the bytes are written through the same DownloadFile as on the desktop.
#include <fstream>
#include <utility>

#include "freedesktop/paths.hpp"
#include "framework/testing/harness.hpp"
#include "in_memory_backend.hpp"

namespace framework::testing {

// Only composes the path; whether the folder exists is not checked.
std::optional<std::filesystem::path> default_downloads_folder() {
  auto home = freedesktop::home_dir();
  if (!home) return std::nullopt;
  return *home / "Downloads";
}

Result<std::filesystem::path> InMemoryBackend::downloads_dir() {
  if (!downloads_folder) return fail("no home directory is known for the current user");
  return *downloads_folder;
}

std::size_t InMemoryBackend::start_download(const std::string& label, const std::string& url,
                                            const std::string& suggested) {
  // The number is the index into both `downloads` and `downloads_under_way`, so the two must grow
  // together and neither may lose an element.
  const std::size_t number = downloads.size();
  downloads.push_back(DownloadRecord{label, url, {}, false, std::nullopt});
  downloads_under_way.emplace_back();
  InMemoryWindow* window = find(label);
  auto parsed = Url::parse(url);
  // An unknown window or an unparsable URL leaves a bare record: no handler runs, and end_download
  // ignores the number because no file was opened.
  if (!window || !parsed) return number;

  App app = app_.handle();
  auto& under_way = downloads_under_way[number];
  // The handlers are copied now, so the end of the download does not need to look the window up
  // again.
  under_way.on_requested = window->options().on_download_requested;
  under_way.on_finished = window->options().on_download_finished;
  const auto failed = [&] {
    downloads[number].success = false;
    // Taken out first, because clearing the entry would destroy the handler; the entry is already
    // empty when the handler runs.
    auto on_finished = std::move(under_way.on_finished);
    under_way = {};
    if (on_finished) on_finished(DownloadFinished{*parsed, std::nullopt, false});
    return number;
  };
  auto folder = app.downloads_dir();
  if (!folder) return failed();
  under_way.proposal = detail::proposed_destination(*folder, suggested);
  DownloadRequest request{*parsed, under_way.proposal};
  // With no handler the download is accepted at the proposed place.
  const bool accepted = !under_way.on_requested || under_way.on_requested(request);
  // Read back from the request, since the handler may have changed it; it is recorded even when
  // the handler refuses.
  downloads[number].destination = request.destination;
  if (!accepted) {
    // A refusal is not a failure: on_finished is not called and `success` stays unset.
    under_way = {};
    return number;
  }
  auto file = detail::DownloadFile::create(*folder, app_.context.identifier);
  if (!file) return failed();
  // From here on the download counts as under way; end_download acts only on entries that hold a
  // file.
  under_way.file.emplace(std::move(*file));
  downloads[number].saved = true;
  return number;
}

// Ends a download once. A missing body means it failed or was stopped; a body is written and kept
// under its final name, and `success` tells whether that worked.
void InMemoryBackend::end_download(std::size_t number, const std::optional<std::string>& body,
                                   std::optional<std::uintmax_t> announced, bool stopped_by_user) {
  // Covers unknown numbers, refused or failed starts and a second end, as the entry is cleared
  // below.
  if (number >= downloads.size() || !downloads_under_way[number].file) return;
  auto& under_way = downloads_under_way[number];
  std::optional<std::filesystem::path> path;
  if (body) {
    std::ofstream out(under_way.file->part(), std::ios::binary | std::ios::trunc);
    out << *body;
    // If the bytes could not be written, `path` stays empty and the download ends as failed.
    if (out.flush()) {
      out.close();
      // Parsing cannot fail here: a file is opened only after this same URL was parsed at the
      // start.
      const Url url = *Url::parse(downloads[number].url);
      // The name chosen at the start, then the handler's choice again.
      bool first = true;
      auto kept = under_way.file->keep(announced, [&]() -> std::optional<std::filesystem::path> {
        // The first call answers with the destination already agreed. Each later call asks the
        // handler again from the original proposal, and a refusal returns nothing.
        if (std::exchange(first, false)) return downloads[number].destination;
        DownloadRequest request{url, under_way.proposal};
        if (under_way.on_requested && !under_way.on_requested(request)) return std::nullopt;
        return request.destination;
      });
      if (kept) path = std::move(*kept);
    }
  }
  under_way.file->abandon();
  const bool whole = path.has_value();
  // The name finally kept may differ from the one recorded at the start.
  if (whole) downloads[number].destination = *path;
  downloads[number].success = whole;
  auto on_finished = std::move(under_way.on_finished);
  // Cleared before the handler is called, as in start_download, so the entry no longer holds a
  // file by then.
  under_way = {};
  if (on_finished) {
    // The last flag is set only if the download did not complete: a user's stop does not mark a
    // whole file as stopped.
    on_finished(DownloadFinished{*Url::parse(downloads[number].url), std::move(path), whole, !whole && stopped_by_user});
  }
}

// The lambda writes to a local by reference, so this relies on run_on_main returning only after it
// has run.
std::size_t Harness::start_download(const std::string& label, const std::string& url, const std::string& suggested) {
  std::size_t number = 0;
  run_on_main([&] { number = backend_->start_download(label, url, suggested); });
  return number;
}

void Harness::finish_download(std::size_t number, const std::string& body, std::optional<std::uintmax_t> announced) {
  run_on_main([&] { backend_->end_download(number, body, announced); });
}

void Harness::fail_download(std::size_t number) {
  run_on_main([&] { backend_->end_download(number, std::nullopt, std::nullopt); });
}

// Differs from fail_download only in the flag that on_finished receives.
void Harness::stop_download(std::size_t number) {
  run_on_main([&] { backend_->end_download(number, std::nullopt, std::nullopt, true); });
}

void Harness::set_downloads_folder(std::optional<std::filesystem::path> folder) {
  run_on_main([&] { backend_->downloads_folder = std::move(folder); });
}

// Copies the records on the main thread, so the caller's list does not change as downloads go on.
std::vector<DownloadRecord> Harness::downloads() const {
  std::vector<DownloadRecord> out;
  run_on_main([&] { out = backend_->downloads; });
  return out;
}

}  // namespace framework::testing
