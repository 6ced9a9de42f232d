// An exFAT volume for tests in other languages: prints the folder where it is mounted, or
// "unavailable: " and why, on one line; unmounts when its standard input ends.
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "exfat_volume.hpp"

int main() {
  const test_support::ExfatVolume volume;
  if (!volume.unavailable().empty()) {
    std::cout << "unavailable: " << volume.unavailable() << std::endl;
  } else {
    std::cout << volume.root().string() << std::endl;
  }
  char ignored[64];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, ignored, sizeof ignored);
    if (n == 0 || (n < 0 && errno != EINTR)) return 0;
  }
}
