// Internal: where an accepted download is written, on every backend. A download never
// replaces a file and never leaves part of itself under its name: its destination is
// reserved at once by an empty file created exclusively, its bytes go to a hidden
// temporary file in the same folder, and only a whole download is moved onto the
// destination.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/result.hpp"

namespace framework::detail {

// Where the web view proposes to save a download: the Downloads folder (the system's
// temporary folder when there is none) and the name the server or the address suggests,
// which a separator cannot split. No file name when nothing was suggested.
std::filesystem::path proposed_destination(const Result<std::filesystem::path>& downloads_dir,
                                           std::string suggested);

class DownloadFile {
 public:
  // Reserves `destination`, which must be absolute, and makes the temporary file beside
  // it. Fails with the system's description of the error, "File exists" when something
  // (a file, a folder, a link, even a broken one) is already there. Any thread.
  static Result<DownloadFile> reserve(const std::filesystem::path& destination);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile();  // abandons a download neither kept nor abandoned

  const std::filesystem::path& destination() const { return destination_; }
  // The hidden temporary file that receives the bytes; its owner may replace it.
  const std::filesystem::path& part() const { return part_; }

  // Moves the received bytes onto the destination when they are all there: the temporary
  // file must hold exactly `announced` bytes, when a length was announced. Otherwise, or
  // when the reservation was taken away meanwhile, abandons and fails.
  Result<void> keep(std::optional<std::uintmax_t> announced);
  // Removes the temporary file and the reservation (unless something else now stands at
  // the destination). Does nothing the second time.
  void abandon();

 private:
  DownloadFile() = default;
  // True while the destination is still the empty file this download created.
  bool still_reserved() const;

  std::filesystem::path destination_;
  std::filesystem::path part_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool open_ = false;
};

}  // namespace framework::detail
