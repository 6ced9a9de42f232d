#include "exfat_volume.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "process.hpp"

namespace test_support {
namespace {

constexpr const char* kImage = "exfat.img";
constexpr const char* kMountPoint = "volume";

// Run by the watcher, given the folder, the image and the mount point, once its input
// ends: whatever of the volume is still there goes, and the folder only when nothing is
// mounted in it any more. The loop devices are found by their image, never by a name that
// another test may have been given since.
constexpr const char* kCleanUp = R"sh(
cat >/dev/null
if mountpoint -q "$3"; then umount "$3" || umount -l "$3"; fi
for device in $(losetup --noheadings --output NAME --associated "$2"); do losetup --detach "$device"; done
mountpoint -q "$3" || rm -rf -- "$1"
)sh";

std::string described(const std::string& what, const RunResult& result) {
  return what + " failed (status " + std::to_string(result.status) + "): " + result.output;
}

}  // namespace

ExfatVolume::ExfatVolume(std::uintmax_t mebibytes) {
  if (::geteuid() != 0) {
    unavailable_ = "mounting a file system needs root";
  } else if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    unavailable_ = "/dev/fuse is not available";
  } else if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
    unavailable_ = "there are no loop devices (/dev/loop-control)";
  } else {
    try {
      mount(mebibytes);
    } catch (const std::exception& e) {
      unavailable_ = e.what();
    }
  }
}

void ExfatVolume::mount(std::uintmax_t mebibytes) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/exfat-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  folder_ = pattern;
  start_watcher();

  const std::filesystem::path image = folder_ / kImage;
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(mebibytes << 20)) == 0;
  if (fd >= 0) ::close(fd);
  if (!sized) throw std::runtime_error("cannot make the image " + image.string());
  if (RunResult made = run({"mkfs.exfat", image.string()}); made.status != 0) {
    throw std::runtime_error(described("mkfs.exfat", made));
  }
  // exfat-fuse wants a block device: mount's own loop option is refused.
  RunResult attached = run({"losetup", "--find", "--show", image.string()});
  if (attached.status != 0) throw std::runtime_error(described("losetup", attached));
  const std::string device = attached.output.substr(0, attached.output.find('\n'));

  const std::filesystem::path point = folder_ / kMountPoint;
  std::filesystem::create_directory(point);
  if (RunResult mounted = run({"mount.exfat-fuse", device, point.string()}); mounted.status != 0) {
    throw std::runtime_error(described("mount.exfat-fuse", mounted));
  }
  struct stat inside {}, outside {};
  if (::stat(point.c_str(), &inside) != 0 || ::stat(folder_.c_str(), &outside) != 0 || inside.st_dev == outside.st_dev) {
    throw std::runtime_error("mount.exfat-fuse succeeded but nothing is mounted on " + point.string());
  }
  root_ = point;
}

void ExfatVolume::start_watcher() {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  const std::string folder = folder_.string();
  const std::string image = (folder_ / kImage).string();
  const std::string point = (folder_ / kMountPoint).string();
  const char* argv[] = {"/bin/sh", "-c", kCleanUp, "sh", folder.c_str(), image.c_str(), point.c_str(), nullptr};
  // Twice forked, in a session of its own: not a child of this process, so that whatever
  // ends this process and its children (a test runner's timeout) leaves the watcher to
  // clean up. Only async-signal-safe calls between fork and exec.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  const int error = errno;
  ::close(in[0]);
  ::close(out[1]);
  if (middle < 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  watcher_in_ = in[1];
  watcher_out_ = out[0];
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

ExfatVolume::~ExfatVolume() {
  if (watcher_in_ < 0) {
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
    return;
  }
  ::close(watcher_in_);
  // The watcher's output ends when it does, and with it every command it ran.
  std::array<char, 256> buffer;
  for (;;) {
    const ssize_t n = ::read(watcher_out_, buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(watcher_out_);
}

}  // namespace test_support
