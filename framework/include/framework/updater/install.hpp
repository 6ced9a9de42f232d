// Installing an update: the new bundle takes the place of the one the program runs from.
// A bundle is the folder that holds the program as "bin/<program>" (as a macOS bundle
// holds it in "Contents/MacOS") and the list of its own files (bundle.hpp); nothing else
// is ever replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/updater/bundle.hpp"
#include "framework/updater/updater.hpp"

namespace framework::updater {

// The bundle that holds `executable`: the folder above the "bin" folder it lies in. Fails
// with "Failed to determine updater package extract path." when it lies in no "bin" folder.
Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Whether replacing `bundle` takes the administrator's rights (the helper, through the
// privilege command): the user may not change the folder or the one that holds it. Fails
// when the folder that holds it cannot be opened. Any thread.
Result<bool> needs_administrator(const std::filesystem::path& bundle);

// renameat2(2), which tests replace to make one step fail.
using RenameAt = std::function<int(int from_folder, const char* from, int to_folder, const char* to, unsigned flags)>;

struct InstallOptions {
  // Runs a program with the administrator's rights after asking for them; exits 126 or 127
  // when the prompt is refused or cancelled.
  std::filesystem::path privilege_command = "/usr/bin/pkexec";
  // Below the bundle, the program that installs with those rights (run_install_helper);
  // empty: a bundle the user may not replace stays as it is.
  std::filesystem::path helper;
  // Where the archive handed to that program is written; empty: the system's temporary folder.
  std::filesystem::path handover_folder;
  RenameAt rename_at;  // empty: the system's
};

// The failure of an installation asked while another one of this process runs.
extern const std::string_view kInstallationUnderWay;

// Installs `archive`, the verified bytes of `update` (Updater::download), over `bundle`, a
// bundle of `layout`. Nothing is touched unless `bundle` passes check_installed_bundle.
// One installation at a time: in this process, and for the bundle across processes and
// users (a lock file beside it). When the user may change the bundle's folder, the archive
// is unpacked beside it, checked (check_new_bundle) and exchanged with the bundle in one
// step where the file system allows it (else two renames, the old bundle put back if the
// second fails); the old bundle is then removed. Otherwise the helper does the same with
// the administrator's rights, after checking everything again itself; a refused or
// cancelled prompt fails with "Authentication failed or was cancelled". Other failures: the
// system's message, "Failed to move the new app into place", a bundle check's text.
// Blocks; background thread.
Result<void> install(std::string_view archive, const Update& update, const std::filesystem::path& bundle,
                     const BundleLayout& layout, const InstallOptions& options = {});

// What the privileged helper knows of itself, built into it: never taken from its caller.
struct HelperIdentity {
  BundleLayout layout;
  std::string pubkey;          // base64 of the minisign public key, as in the updater section
  std::string version;         // the helper's own version: only newer ones are installed
  std::size_t max_archive_bytes = 0;
};

// The privileged helper's whole work: `<helper> ARCHIVE SIGNATURE VERSION`, run as root by
// the privilege command. The bundle is the folder above the helper's own "libexec" folder,
// which only the administrator may change. The archive is read once, with the rights of
// the user who asked (PKEXEC_UID), into memory; its signature is checked with the built-in
// key and must name VERSION, newer than the helper's own; it is unpacked into a private
// folder beside the bundle, made root's with no setuid, setgid or group/other write,
// checked, and exchanged with the bundle as `install` does. Answers the exit status: 0
// done, 1 failed (the reason on standard error), 2 misused.
int run_install_helper(const HelperIdentity& identity, int argc, char** argv);

}  // namespace framework::updater
