// A file system of another kind than the machine's own, on the real kernel: an exFAT image
// in a fresh folder, on a loop device, mounted there with exfat-fuse. It can neither rename
// without replacing nor make links, as FAT sticks and many shares. Needs root, /dev/fuse,
// loop devices and Debian's exfatprogs and exfat-fuse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace test_support {

class ExfatVolume {
 public:
  // Makes and mounts a volume of `mebibytes`. When the machine cannot, unavailable() says
  // why, and nothing made is left.
  explicit ExfatVolume(std::uintmax_t mebibytes = 64);
  // Unmounts, detaches the loop device and removes the folder. A watcher process started
  // with the folder does it, once this process closes its pipe: also when the process dies
  // (a crash, a test's timeout), so that no mount or loop device outlives the tests.
  ~ExfatVolume();
  ExfatVolume(const ExfatVolume&) = delete;
  ExfatVolume& operator=(const ExfatVolume&) = delete;

  // Why the volume could not be made; empty when it is mounted.
  const std::string& unavailable() const { return unavailable_; }
  // Where it is mounted.
  const std::filesystem::path& root() const { return root_; }

 private:
  void mount(std::uintmax_t mebibytes);
  void start_watcher();

  std::string unavailable_;
  std::filesystem::path folder_;  // the image and the mount point
  std::filesystem::path root_;
  int watcher_in_ = -1;   // closed: the watcher cleans up
  int watcher_out_ = -1;  // at its end: the watcher is done
};

}  // namespace test_support
