// Internal: where an accepted download is written, on every backend. The bytes go to a
// hidden temporary file in the Downloads folder, and only a whole download is published
// under its name, at the end, in one step that never replaces anything: no name is held
// while the bytes arrive, so a crash leaves no file under a real name, only the hidden
// one, which the next start removes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::detail {

// Where the web view proposes to save a download: `downloads_dir` and the name the server
// or the address suggests, made safe (files::safe_file_name). No file name when nothing
// usable was suggested. Pure.
std::filesystem::path proposed_destination(const std::filesystem::path& downloads_dir, std::string suggested);

// Asked for the name to publish a download under; asked again when the name it gave was
// taken by the time the download ended. Nothing: give up.
using ChooseDestination = std::function<std::optional<std::filesystem::path>()>;

// How a download is published on a file system that can neither rename without replacing
// nor link (FAT, exFAT, some shares), on its own for the tests: the name `to` is reserved
// by making an empty file there, which fails with EEXIST where anything stands, and `from`
// is renamed over that file only while it still is the one made (`meanwhile` runs between
// the two, where another program could replace it). Answers 0 or errno, EEXIST when the
// name is taken or was taken meanwhile; on failure the reservation goes if it still is
// ours, and nothing else is removed. Between the last check and the rename another
// program could still put something there: without an exclusive rename no call closes
// that window, and the check keeps it to two calls.
int publish_over_reservation(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::function<void()>& meanwhile);

class DownloadFile {
 public:
  // Makes the hidden temporary file in `folder`, which must be absolute, named after
  // `owner` (the application's identifier) so that remove_leftover_parts knows it.
  // Fails with the system's description of the error. Any thread.
  static Result<DownloadFile> create(const std::filesystem::path& folder, std::string_view owner);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile();  // abandons a download neither kept nor abandoned

  const std::filesystem::path& folder() const { return folder_; }
  // The hidden temporary file that receives the bytes; its owner may replace it.
  const std::filesystem::path& part() const { return part_; }

  // Publishes the received bytes when they are all there (exactly `announced` bytes, when
  // a length was announced) under the name `choose` gives, which must be in the folder:
  // atomically, and only where nothing at all (not even a broken link) stands, asking
  // `choose` again, a few times at most, when the name was taken meanwhile. Answers where
  // the file now is. On failure abandons, and the text says why.
  Result<std::filesystem::path> keep(std::optional<std::uintmax_t> announced, const ChooseDestination& choose);
  // Removes the temporary file. Does nothing the second time.
  void abandon();

 private:
  DownloadFile() = default;

  std::filesystem::path folder_;
  std::filesystem::path part_;
  bool open_ = false;
};

// Removes from `folder` the temporary files of `owner`'s downloads that a run which
// crashed left there: only regular files of this user named as create() names them, or
// as the web engine names its own file beside one (the name and a further extension).
// Call only while no other run of the program can be writing one. Any thread.
void remove_leftover_parts(const std::filesystem::path& folder, std::string_view owner);

}  // namespace framework::detail
