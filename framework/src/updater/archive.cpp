#include "framework/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "temporary_directory.hpp"

namespace framework::updater {
namespace fs = std::filesystem;
namespace {

struct ReadDeleter {
  void operator()(struct archive* a) const noexcept { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(struct archive* a) const noexcept { archive_write_free(a); }
};
using ReadHandle = std::unique_ptr<struct archive, ReadDeleter>;
using WriteHandle = std::unique_ptr<struct archive, WriteDeleter>;

// Writing keeps libarchive's own guards on, as a second line behind the checks below.
// Its guard against absolute paths cannot be used: every path it receives is absolute once
// placed under the destination, so that check is made on the archive's own names instead.
constexpr int kWriteFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

std::string reader_message(struct archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

Failure refuse(std::string_view name, std::string_view why) {
  return fail("refused archive entry `" + std::string(name) + "`: " + std::string(why));
}

// Splits a relative path into its components, dropping empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += '/';
    out += parts[i];
  }
  return out;
}

class EntryChecker {
 public:
  // The entry's path below the destination, or why it may not be written.
  Result<std::string> place(std::string_view name) const {
    if (name.empty()) return refuse(name, "empty path");
    if (name.front() == '/') return refuse(name, "absolute path");
    const auto parts = components(name);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] == "..") return refuse(name, "path leads outside the update folder");
      // Writing at or below a link made by an earlier entry could land wherever it points.
      if (symlinks_.contains(join(parts, i + 1))) return refuse(name, "path goes through a symbolic link");
    }
    return join(parts, parts.size());
  }

  // A symbolic link's target, read from the folder that holds the link and followed
  // through the links made so far, must stay inside. A new link can also change where an
  // earlier one leads (when that one runs through its path), so every link is followed again.
  Result<void> check_symlink(std::string_view name, const std::string& placed, std::string_view target) {
    symlinks_[placed] = std::string(target);
    const auto refused = [&](Failure failure) {
      symlinks_.erase(placed);
      return failure;
    };
    if (auto own = follow(placed); own != Ends::inside) return refused(refuse(name, why(own)));
    for (const auto& [link, ignored] : symlinks_) {
      if (link == placed) continue;
      if (follow(link) != Ends::inside) {
        return refused(refuse(name, "symbolic link `" + link + "` then leads outside the update folder"));
      }
    }
    return success();
  }

 private:
  enum class Ends { inside, outside, loop };

  static std::string why(Ends end) {
    return end == Ends::loop ? "symbolic links form a loop" : "symbolic link leads outside the update folder";
  }

  // Resolves the link at `placed` as the system would, one component at a time.
  Ends follow(const std::string& placed) const {
    // As the system's own limit on links followed in one path.
    constexpr int kMaxLinks = 40;
    std::vector<std::string> where;  // the folder reached, from the top of the update folder
    for (const auto part : components(placed)) where.emplace_back(part);
    if (where.empty()) return Ends::outside;  // a link in place of the top folder itself
    std::deque<std::string> ahead = {where.back()};
    where.pop_back();
    int links = 0;
    while (!ahead.empty()) {
      std::string part = std::move(ahead.front());
      ahead.pop_front();
      if (part == "..") {
        if (where.empty()) return Ends::outside;
        where.pop_back();
        continue;
      }
      where.push_back(std::move(part));
      auto link = symlinks_.find(join_all(where));
      if (link == symlinks_.end()) continue;
      if (++links > kMaxLinks) return Ends::loop;
      where.pop_back();
      const std::string& target = link->second;
      if (target.empty() || target.front() == '/') return Ends::outside;
      const auto parts = components(target);
      ahead.insert(ahead.begin(), parts.begin(), parts.end());
    }
    return Ends::inside;
  }

  static std::string join_all(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
      if (!out.empty()) out += '/';
      out += part;
    }
    return out;
  }

  std::map<std::string, std::string, std::less<>> symlinks_;  // placed path -> target
};

Result<void> copy_data(struct archive* reader, struct archive* writer) {
  while (true) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return success();
    if (status < ARCHIVE_WARN) return fail(reader_message(reader, "failed to read the archive"));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return fail(reader_message(writer, "failed to write an archive entry"));
    }
  }
}

Result<void> extract(std::string_view bytes, const fs::path& destination) {
  ReadHandle reader(archive_read_new());
  WriteHandle writer(archive_write_disk_new());
  if (!reader || !writer) return fail("failed to set up the archive reader");
  // Only what an update archive is: tar, compressed with gzip.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Relative names are resolved from the working directory; none may leave it.
  archive_write_disk_set_options(writer.get(), destination.is_absolute() ? kWriteFlags
                                                                         : kWriteFlags | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(reader_message(reader.get(), "failed to open the archive"));
  }

  EntryChecker checker;
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return fail(reader_message(reader.get(), "failed to read the archive"));

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    auto placed = checker.place(name);
    if (!placed) return placed.failure();

    if (const char* hardlink = archive_entry_hardlink(entry)) {
      auto target = checker.place(hardlink);
      if (!target) return refuse(name, "hard link leads outside the update folder");
      archive_entry_copy_hardlink(entry, (destination / *target).c_str());
    } else {
      switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
          break;
        case AE_IFLNK: {
          const char* target = archive_entry_symlink(entry);
          if (auto checked = checker.check_symlink(name, *placed, target != nullptr ? target : ""); !checked) {
            return checked.failure();
          }
          break;
        }
        default:
          return refuse(name, "not a file, a directory or a link");
      }
    }

    archive_entry_copy_pathname(entry, (destination / *placed).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(reader_message(writer.get(), "failed to write an archive entry"));
    }
    if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail(reader_message(writer.get(), "failed to write an archive entry"));
    }
  }
  // Directory times and modes are applied at the end, once their content is written.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail(reader_message(writer.get(), "failed to finish unpacking"));
  }
  return success();
}

}  // namespace

UnpackedBundle::UnpackedBundle(std::unique_ptr<detail::TemporaryDirectory> temporary, fs::path directory)
    : temporary_(std::move(temporary)), directory_(std::move(directory)) {}
UnpackedBundle::UnpackedBundle(UnpackedBundle&&) noexcept = default;
UnpackedBundle& UnpackedBundle::operator=(UnpackedBundle&&) noexcept = default;
UnpackedBundle::~UnpackedBundle() = default;

const fs::path& UnpackedBundle::temporary_directory() const { return temporary_->path(); }

Result<UnpackedBundle> unpack_tar_gz(std::string_view archive_bytes, const fs::path& parent) {
  auto temporary = detail::TemporaryDirectory::create(parent);
  if (!temporary) return temporary.failure();
  auto owned = std::make_unique<detail::TemporaryDirectory>(std::move(*temporary));
  const fs::path destination = owned->path() / "bundle";
  std::error_code error;
  if (!fs::create_directory(destination, error)) return fail(error ? error.message() : "failed to create the bundle folder");
  if (auto extracted = extract(archive_bytes, destination); !extracted) return extracted.failure();
  return UnpackedBundle(std::move(owned), destination);
}

Result<void> unpack_tar_gz_into(std::string_view archive_bytes, const fs::path& folder) {
  return extract(archive_bytes, folder);
}

}  // namespace framework::updater
