// Installing an update: the new bundle takes the place of the one the program runs from.
// A bundle is the folder that holds the program as "bin/<program>" (as a macOS bundle
// holds it in "Contents/MacOS"); everything else the program needs is inside it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/result.hpp"
#include "framework/updater/archive.hpp"

namespace framework::updater {

// The bundle that holds `executable`: the folder above the "bin" folder it lies in. Fails
// with "Failed to determine updater package extract path." when it lies in no "bin" folder.
Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Where to unpack an update of `bundle`: beside it when its folder is writable, so that the
// new bundle is renamed into place on the same file system; else nothing (the system's
// temporary folder will do, and the privileged road copies the bundle over).
std::optional<std::filesystem::path> unpack_parent_for(const std::filesystem::path& bundle);

// The file-system steps of a replacement. The defaults act on the real file system; tests
// make one of them fail to see that a failure at any step leaves the old bundle working.
struct FileSteps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> copy_tree;
  std::function<std::error_code(const std::filesystem::path& path)> touch;

  static FileSteps real();
};

struct InstallOptions {
  // Runs a program with the administrator's rights after asking for them; exits 126 or 127
  // when the prompt is refused or cancelled.
  std::filesystem::path privilege_command = "/usr/bin/pkexec";
  // The program that replaces a bundle with those rights (see run_install_helper); an empty
  // path leaves a bundle the user may not replace as it is.
  std::filesystem::path helper;
  FileSteps steps = FileSteps::real();
};

// Checks that `candidate` is a bundle of `program`: a directory holding "bin/<program>", an
// executable regular file, and no symbolic link that leads outside the bundle. Fails with a
// text saying what is wrong. Blocks; any thread.
Result<void> check_bundle(const std::filesystem::path& candidate, std::string_view program);

// Replaces `bundle` with `new_bundle`, a bundle of `program`: checks the new bundle, brings
// it beside the old one (renamed when on the same file system, else copied; always copied
// when `copy`, so that its files become the caller's), moves the old bundle aside, renames
// the new one into its place (putting the old one back should that fail), refreshes the
// bundle's time and removes the old one. Fails with the system's message, "Failed to move
// the new app into place" or "failed to create temporary directory"; a failure at any step
// leaves the old bundle in place and nothing beside it. Sets `*denied` when the failure is
// that the user may not move the old bundle. Blocks.
Result<void> replace_bundle(const std::filesystem::path& new_bundle, const std::filesystem::path& bundle,
                            std::string_view program, const FileSteps& steps, bool* denied = nullptr,
                            bool copy = false);

// Installs the one bundle folder that `unpacked` holds over `bundle`, a bundle of `program`,
// through the privileged helper when the user may not replace the bundle; a refused or
// cancelled prompt fails with "Authentication failed or was cancelled". Blocks; background
// thread.
Result<void> install(const UnpackedBundle& unpacked, const std::filesystem::path& bundle, std::string_view program,
                     const InstallOptions& options = {});

// The privileged helper's whole work: `<helper> PROGRAM NEW_BUNDLE BUNDLE`, run by the
// privilege command. BUNDLE must already be a bundle of PROGRAM; the new one is copied in.
// Answers the exit status: 0 done, 1 failed (the reason on standard error), 2 misused.
int run_install_helper(int argc, char** argv);

}  // namespace framework::updater
