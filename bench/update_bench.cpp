// Times one verification and unpacking of an update archive, as the updater does them after
// a download: the archive is read into memory, its signature checked, then it is unpacked.
// Prints two figures in milliseconds: loading the file into memory, then verification
// and unpacking; the removal of the unpacked folder is left out.
//   update_bench ARCHIVE PUBKEY_BASE64_FILE SIGNATURE_BASE64_FILE VERSION PARENT_DIR
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "framework/updater/archive.hpp"
#include "framework/updater/signature.hpp"

namespace {

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s ARCHIVE PUBKEY_B64 SIGNATURE_B64 VERSION PARENT_DIR\n", argv[0]);
    return 2;
  }
  const auto pubkey = read_file(argv[2]);
  const auto signature = read_file(argv[3]);
  if (!pubkey || !signature) {
    std::fprintf(stderr, "cannot read the key or the signature\n");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const auto start = Clock::now();
  const auto archive = read_file(argv[1]);
  if (!archive) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const auto loaded = Clock::now();
  auto verified = framework::updater::verify_update(*archive, trimmed(*pubkey), trimmed(*signature), argv[4], true);
  if (!verified) {
    std::fprintf(stderr, "verification failed: %s\n", verified.error().c_str());
    return 1;
  }
  auto bundle = framework::updater::unpack_tar_gz(*archive, argv[5]);
  if (!bundle) {
    std::fprintf(stderr, "unpacking failed: %s\n", bundle.error().c_str());
    return 1;
  }
  const auto done = Clock::now();
  // Loading stands for the download, which leaves the archive in memory; it is shown apart.
  std::printf("%.1f %.1f\n", milliseconds(loaded - start), milliseconds(done - loaded));
  return 0;
}
