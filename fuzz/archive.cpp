// The update archive's checker, on tar.gz archives generated from the input: whatever the
// entries, nothing is ever written outside the update folder, every link left in an
// accepted bundle leads inside it, and the temporary folder goes away.
//
// The names are built from a small alphabet so that even a checker that let an entry
// escape could only write inside this run's own scratch area (names climb at most three
// folders, and the only absolute name lies inside it too).
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/updater/archive.hpp"

namespace fs = std::filesystem;

namespace {

// <scratch>/a/b/sandbox: three levels of room above the sandbox, all of them ours.
struct Scratch {
  fs::path root;
  fs::path sandbox;
  Scratch() {
    root = fs::path("/dev/shm") / ("solvane-fuzz-archive-" + std::to_string(::getpid()));
    sandbox = root / "a" / "b" / "sandbox";
    fs::create_directories(sandbox);
  }
};

const Scratch& scratch() {
  static const Scratch* instance = new Scratch;
  return *instance;
}

// Reads the input as a sequence of small decisions.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string path_from(Reader& in, int max_parents) {
  static constexpr const char* kParts[] = {"a", "b", "c", "..", ".", "Contents", "lib"};
  std::string path;
  const int count = 1 + in.byte() % 5;
  int parents = 0;
  for (int i = 0; i < count; ++i) {
    std::string part = kParts[in.byte() % std::size(kParts)];
    if (part == ".." && ++parents > max_parents) part = "a";
    if (!path.empty()) path += '/';
    path += part;
  }
  if (in.byte() % 8 == 0) path += '/';
  return path;
}

struct Entry {
  std::string name;
  unsigned type;
  std::string target;  // links
  std::string content;
};

std::vector<Entry> entries_from(Reader& in) {
  std::vector<Entry> entries;
  while (!in.done() && entries.size() < 24) {
    Entry e;
    const std::uint8_t kind = in.byte() % 6;
    e.name = path_from(in, 3);
    if (in.byte() % 16 == 0) e.name = (scratch().root / "planted").string();
    switch (kind) {
      case 0:
      case 1:
        e.type = AE_IFREG;
        e.content.assign(in.byte() % 8, 'x');
        break;
      case 2:
        e.type = AE_IFDIR;
        break;
      case 3:
      case 4:
        e.type = AE_IFLNK;
        e.target = in.byte() % 16 == 0 ? "/" : path_from(in, 8);
        break;
      default:
        e.type = 0;  // a hard link
        e.target = path_from(in, 3);
        break;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char byte : bytes) c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// gzip of `data` in stored (uncompressed) deflate blocks: a valid stream, without the cost
// of compressing at every run.
std::string gzip_stored(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);  // BFINAL, stored
    put_le(out, static_cast<std::uint32_t>(n), 2);
    put_le(out, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  put_le(out, crc32(data), 4);
  put_le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

std::string tar_gz(const std::vector<Entry>& entries) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_none(writer.get());
  // Kept from run to run: clearing a fresh megabyte each time cost more than the rest.
  static std::vector<char>& buffer = *new std::vector<char>(1 << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK) std::abort();
  for (const Entry& e : entries) {
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                 archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), 0755);
    if (e.type == 0) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_hardlink(entry.get(), e.target.c_str());
    } else {
      archive_entry_set_filetype(entry.get(), e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.target.c_str());
      if (e.type == AE_IFREG) archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) continue;
    if (e.type == AE_IFREG && !e.content.empty()) {
      archive_write_data(writer.get(), e.content.data(), e.content.size());
    }
  }
  archive_write_close(writer.get());
  return gzip_stored(std::string_view(buffer.data(), used));
}

bool inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Everything under the scratch area but the sandbox's own folders must stay as it was:
// nothing.
void check_nothing_outside() {
  const Scratch& s = scratch();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(s.root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) std::abort();
    const fs::path& p = it->path();
    if (p == s.root / "a" || p == s.root / "a" / "b" || inside(p, s.sandbox) || p == s.sandbox) continue;
    __builtin_trap();  // written outside the update folder
  }
}

void check_links_stay_inside(const fs::path& bundle) {
  std::error_code error;
  const fs::path top = fs::canonical(bundle);
  for (auto it = fs::recursive_directory_iterator(bundle, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) std::abort();
    if (!it->is_symlink(error)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (error) continue;  // a name that leads nowhere (through a file, say) leads nowhere outside either
    if (resolved != top && !inside(resolved, top)) __builtin_trap();
  }
}

}  // namespace

// Each run allocates and frees libarchive's buffers afresh; a large quarantine of freed
// memory would make every run fault in new pages (five times slower). A small one still
// catches a use after free within the same run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::string bytes = tar_gz(entries_from(in));
  {
    auto bundle = framework::updater::unpack_tar_gz(bytes, scratch().sandbox);
    if (bundle) check_links_stay_inside(bundle->directory());
    check_nothing_outside();
  }
  std::error_code error;
  if (!fs::is_empty(scratch().sandbox, error) || error) __builtin_trap();  // the temporary folder went away
  return 0;
}
