// The platform an update is asked for: operating system, processor and package kind.
#pragma once

#include <string>
#include <vector>

namespace framework::updater {

struct Platform {
  std::string target;       // operating system, e.g. "linux"
  std::string arch;         // processor, e.g. "x86_64"
  std::string bundle_type;  // kind of package the program was installed from
};

// The values of this build, fixed by the compiler's target. On Linux the program is
// installed as a folder unpacked from a gzip-compressed tar, so its package kind is
// "tar.gz": the same archive the updater downloads and unpacks.
Platform build_platform();

// The keys looked up in a manifest's `platforms`, in order:
// "{target}-{arch}-{bundle_type}", then "{target}-{arch}".
std::vector<std::string> platform_keys(const Platform& platform);

}  // namespace framework::updater
