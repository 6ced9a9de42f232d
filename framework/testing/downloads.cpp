// Downloads on the in-memory backend: the window's handlers run as the web view would run
// them, and the bytes are written through the same DownloadFile as on the desktop.
#include <fstream>

#include "freedesktop/paths.hpp"
#include "framework/testing/harness.hpp"
#include "in_memory_backend.hpp"

namespace framework::testing {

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
  const std::size_t number = downloads.size();
  downloads.push_back(DownloadRecord{label, url, {}, false, std::nullopt});
  downloads_under_way.emplace_back();
  InMemoryWindow* window = find(label);
  auto parsed = Url::parse(url);
  if (!window || !parsed) return number;

  App app = app_.handle();
  DownloadRequest request{*parsed, detail::proposed_destination(app.downloads_dir(), suggested)};
  const auto& ask = window->options().on_download_requested;
  const bool accepted = !ask || ask(request);
  downloads[number].destination = request.destination;
  if (!accepted) return number;
  auto& under_way = downloads_under_way[number];
  under_way.on_finished = window->options().on_download_finished;
  auto file = detail::DownloadFile::reserve(request.destination);
  if (!file) {
    downloads[number].success = false;
    if (under_way.on_finished) under_way.on_finished(DownloadFinished{*parsed, std::nullopt, false});
    under_way = {};
    return number;
  }
  under_way.file.emplace(std::move(*file));
  downloads[number].saved = true;
  return number;
}

void InMemoryBackend::end_download(std::size_t number, const std::optional<std::string>& body,
                                   std::optional<std::uintmax_t> announced, bool stopped_by_user) {
  if (number >= downloads.size() || !downloads_under_way[number].file) return;
  auto& under_way = downloads_under_way[number];
  bool whole = false;
  if (body) {
    std::ofstream out(under_way.file->part(), std::ios::binary | std::ios::trunc);
    out << *body;
    whole = static_cast<bool>(out.flush());
  }
  whole = whole && under_way.file->keep(announced).ok();
  if (!whole) under_way.file->abandon();
  std::optional<std::filesystem::path> path;
  if (whole) path = under_way.file->destination();
  downloads[number].success = whole;
  auto on_finished = std::move(under_way.on_finished);
  under_way = {};
  if (on_finished) {
    on_finished(DownloadFinished{*Url::parse(downloads[number].url), std::move(path), whole, !whole && stopped_by_user});
  }
}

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

void Harness::stop_download(std::size_t number) {
  run_on_main([&] { backend_->end_download(number, std::nullopt, std::nullopt, true); });
}

void Harness::set_downloads_folder(std::optional<std::filesystem::path> folder) {
  run_on_main([&] { backend_->downloads_folder = std::move(folder); });
}

std::vector<DownloadRecord> Harness::downloads() const {
  std::vector<DownloadRecord> out;
  run_on_main([&] { out = backend_->downloads; });
  return out;
}

}  // namespace framework::testing
