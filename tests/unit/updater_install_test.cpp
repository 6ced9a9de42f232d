// Installing an update over a bundle, on real folders: only a folder that its list of files
// proves to be the client's own is ever replaced, the exchange leaves one whole bundle
// whatever fails or runs alongside, and the privileged helper, run as root for an ordinary
// user, installs nothing but what the build's own key signed, newer, with clean modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "config/version.hpp"
#include "demarrage/configuration.hpp"
#include "files.hpp"
#include "freedesktop/paths.hpp"
#include "framework/updater/bundle.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/semver.hpp"
#include "mise_a_jour/paquet.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "updater_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = framework::updater;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test_support::read_file;
using test_support::write_file;
using updater_test::TarEntry;

using Files = std::map<std::string, std::string>;  // path below the bundle -> content

// Where the client's bundle keeps its installation helper on this platform.
const std::string& helper_in_bundle() {
  // The text is kept in a function-local static, so it is built once and the returned reference
  // stays valid for the whole run. It is relative to the bundle: the fixture joins it to the
  // bundle folder and also uses it as a key in Files.
  static const std::string path = framework::freedesktop::bundle_helper(solvane::kNomAideInstallation).string();
  return path;
}

// The client's own layout, from its built-in configuration.
const updater::BundleLayout& layout() {
  // The lambda runs on the first call and its result is shared by the later ones. If the
  // configuration cannot be built it throws, the static stays uninitialised and the next call
  // tries again, so the calling test shows the configuration's own error.
  static const updater::BundleLayout made = [] {
    auto context = solvane::materialiser_configuration();
    if (!context) throw std::runtime_error(context.error());
    return solvane::disposition_paquet(context->package.package_name, context->identifier);
  }();
  return made;
}
std::string program_path() { return "bin/" + layout().program; }
// The list's place is relative to the bundle and written with forward slashes, because it is also
// glued behind "solvane/" to name an archive entry.
std::string list_path() { return layout().file_list.generic_string(); }

// One line for each file: digest, two spaces, path, newline. The map keeps the paths sorted, so
// equal files give equal text. The list does not name itself, and it describes the map it is
// given, not the disk; tests make a false list by passing a map that differs from what they pack.
std::string list_of(const Files& files) {
  std::string text;
  for (const auto& [path, content] : files) text += updater::sha256_hex(content) + "  " + path + "\n";
  return text;
}

// Lays out a bundle as the install rules do: its files, executable, and their list.
void lay_out(const fs::path& bundle, const Files& files) {
  // Each file gets mode 0755, the documentation too; the program needs it, since a bundle whose
  // program is not executable is refused. Whatever a test writes into the folder after this call
  // is a file the list does not name.
  for (const auto& [path, content] : files) {
    write_file(bundle / path, content);
    fs::permissions(bundle / path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  }
  write_file(bundle / list_path(), list_of(files));
}

// Both files carry the edition, so a bundle mixing two releases can be told from a whole one. Keep
// the edition at the end of the text: the test of simultaneous installations reads it back from
// there.
Files bundle_files(const std::string& edition) {
  return {{program_path(), "program " + edition}, {"share/doc/lisez-moi", "documentation " + edition}};
}

// A release archive of `files`, listed, under one top folder.
std::string release(const Files& files, std::vector<TarEntry> extra = {}) {
  // The list covers `files` alone. Entries passed in `extra` are packed after it and stay
  // unlisted, which is how the refusal cases slip a stray file, a link or a second top folder into
  // an otherwise valid release.
  std::vector<TarEntry> entries{{"solvane/", TarEntry::Kind::directory, "", ""}};
  for (const auto& [path, content] : files) entries.push_back({"solvane/" + path, TarEntry::Kind::file, content, ""});
  entries.push_back({"solvane/" + list_path(), TarEntry::Kind::file, list_of(files), "", 0644});
  for (auto& entry : extra) entries.push_back(std::move(entry));
  return updater_test::make_tar_gz(entries);
}

// Everything below `root`: path, then digest or link target, owner and mode, so that
// "unchanged" means it.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // The iterator does not descend into linked folders, and `root` itself gets no entry, so a
  // change to its own owner or mode does not show. Keys are relative to `root`, which lets two
  // snapshots of one tree be compared directly.
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // The link itself is examined here and by lstat below, never its target, so a broken link is
    // recorded like any other entry.
    const auto status = it->symlink_status();
    const std::string path = fs::relative(it->path(), root).generic_string();
    struct stat raw {};
    ::lstat(it->path().c_str(), &raw);
    // The mode is the raw st_mode in decimal, file type included: a regular file with 0755 reads
    // 33261. Group and times are left out, so a change to those alone does not count as a
    // difference.
    const std::string owner = " uid " + std::to_string(raw.st_uid) + " mode " + std::to_string(raw.st_mode);
    if (fs::is_symlink(status)) {
      seen[path] = "-> " + fs::read_symlink(it->path()).string() + owner;
    } else if (fs::is_regular_file(status)) {
      seen[path] = updater::sha256_hex(read_file(it->path())) + owner;
    } else {
      seen[path] = "folder" + owner;
    }
  }
  return seen;
}

// What lies beside the bundle once an installation has ended: the bundle and its lock.
std::vector<std::string> beside(const fs::path& parent) {
  // Directory order is unspecified, hence the sort before comparing. Hidden names are included, so
  // a working folder left behind by an installation would make the comparison fail.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(parent)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The fourth field is the signature. Installations made with this offer receive the archive as
// bytes and are expected to succeed with this text in it, so they exercise the bundle rules and
// the exchange; signatures are the matter of the PrivilegedHelper cases.
const updater::Update kOffer{"9.9.9", "1.0.0", *framework::Url::parse("https://example.invalid/solvane.tar.gz"),
                             "unused", {}, {}};

// Each case starts from a valid old bundle, then loses its list or gains foreign files before the
// same good release is installed over it. Only the state of the existing folder therefore decides
// the outcome.
TEST(BundleRule, OnlyAFolderHoldingNothingButItsListedFilesIsReplaced) {
  struct Case {
    const char* name;
    Files others;         // files that are not the client's, beside its own in the folder
    bool listed = true;   // the folder carries the client's list
    bool replaced;
  };
  const Case cases[] = {
      {"a bundle laid out with its list", {}, true, true},
      {"a ~/.local-like prefix holding the client's files among other programs'",
       {{"bin/gpg", "another program"},
        {"share/keyrings/login.keyring", "secrets"},
        {"share/" + layout().file_list.parent_path().filename().string() + "/cookies.sqlite", "cookies"}},
       true,
       false},
      {"a /usr/local-like prefix without a list", {{"lib/libautre.so", "library"}, {"bin/autre", "x"}}, false, false},
      {"a bundle with one file its list does not name", {{"share/doc/notes.txt", "mine"}}, true, false},
      {"a bundle without its list", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir sandbox;
    const fs::path folder = sandbox.path() / "prefix";
    lay_out(folder, bundle_files("old"));
    // The list is removed after the layout, so the client's files are all still there: without the
    // list they are not enough to prove the folder is its own.
    if (!c.listed) fs::remove(folder / list_path());
    for (const auto& [path, content] : c.others) write_file(folder / path, content);
    // Taken over the whole sandbox and not just the folder, so that anything created beside the
    // folder by a refused installation shows up as a difference.
    const auto before = snapshot(sandbox.path());

    auto installed = updater::install(release(bundle_files("new")), kOffer, folder, layout());
    if (c.replaced) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(read_file(folder / program_path()), "program new");
      EXPECT_TRUE(updater::check_new_bundle(folder, layout()).ok());
      // The lock is named after the folder it guards: "prefix" gives ".prefix.lock". It remains
      // after a successful installation, while the old bundle and the unpacking folder must be
      // gone.
      EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".prefix.lock", "prefix"}));
    } else {
      ASSERT_FALSE(installed.ok());
      EXPECT_THAT(installed.error(), StartsWith(layout().not_own_bundle));
      EXPECT_EQ(snapshot(sandbox.path()), before);  // not even a lock file
    }
  }
}

// Here the old bundle is valid and the release is at fault. These refusals come after the lock is
// taken, unlike those for a folder that is not the client's, so the lock file is expected beside
// the untouched bundle.
TEST(BundleRule, ANewBundleMustBeWholeAndOnlyWhatItsListNames) {
  Files not_executable = bundle_files("new");
  struct Case {
    const char* name;
    std::string archive;
    const char* failure;
  };
  const std::string list_entry = "solvane/" + list_path();
  const Case cases[] = {
      {"no list", updater_test::make_tar_gz({{"solvane/" + program_path(), TarEntry::Kind::file, "p", ""}}),
       "the new bundle has no list of its files"},
      {"a listed file changed", [&] {
         // The list is made from "program new" while the archive carries "tampered" under that
         // path, so the digests differ although every name matches.
         Files files = bundle_files("new");
         return updater_test::make_tar_gz({{"solvane/" + program_path(), TarEntry::Kind::file, "tampered", ""},
                                           {"solvane/share/doc/lisez-moi", TarEntry::Kind::file, "documentation new", ""},
                                           {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "is not the file its list names"},
      {"a listed file missing", [&] {
         // The extra path goes into the map before list_of reads it: the list names three files
         // and the archive brings two.
         Files files = bundle_files("new");
         files["share/absent"] = "x";
         return updater_test::make_tar_gz({{"solvane/" + program_path(), TarEntry::Kind::file, "program new", ""},
                                           {"solvane/share/doc/lisez-moi", TarEntry::Kind::file, "documentation new", ""},
                                           {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "the new bundle lacks share/absent"},
      {"a file the list does not name", release(bundle_files("new"), {{"solvane/extra", TarEntry::Kind::file, "x", ""}}),
       "extra, which is not one of its files"},
      {"a link", release(bundle_files("new"), {{"solvane/share/etc", TarEntry::Kind::symlink, "", "../bin"}}),
       "share/etc, which is not one of its files"},
      {"the program not executable", [&] {
         // Contents and digests agree; only the mode 0644 on the program is wrong, so the refusal
         // can come from nothing else.
         Files files = bundle_files("new");
         return updater_test::make_tar_gz(
             {{"solvane/" + program_path(), TarEntry::Kind::file, files[program_path()], "", 0644},
              {"solvane/share/doc/lisez-moi", TarEntry::Kind::file, files["share/doc/lisez-moi"], ""},
              {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "is not executable"},
      {"two folders", release(bundle_files("new"), {{"autre/", TarEntry::Kind::directory, "", ""}}),
       "must hold one folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir sandbox;
    const fs::path bundle = sandbox.path() / "solvane";
    lay_out(bundle, bundle_files("old"));
    // Only the bundle is compared, because the lock appears beside it during the attempt; the
    // check of the names beside it covers the rest of the sandbox.
    const auto before = snapshot(bundle);
    auto installed = updater::install(c.archive, kOffer, bundle, layout());
    ASSERT_FALSE(installed.ok());
    EXPECT_THAT(installed.error(), HasSubstr(c.failure));
    EXPECT_EQ(snapshot(bundle), before);
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".solvane.lock", "solvane"}));
  }
}

// The installer's renames go through a replaceable function, which lets each case choose the step
// that fails. EINVAL for the exchange means "not supported here" and leads to two plain renames,
// whereas EIO is a real failure, reported as it is with no second attempt.
TEST(BundleExchange, WithoutTheAtomicExchangeTheOldBundleComesBackWhenTheNewCannotMoveIn) {
  struct Case {
    const char* name;
    int exchange_error;     // errno of RENAME_EXCHANGE; 0 = it works
    bool second_move_fails; // on the two-rename road, moving the new bundle in
    const char* failure;    // nullptr = installed
  };
  const Case cases[] = {
      {"exchange in one step", 0, false, nullptr},
      {"a file system without the exchange", EINVAL, false, nullptr},
      {"the new bundle cannot move in", EINVAL, true, "Failed to move the new app into place"},
      {"the exchange fails outright", EIO, false, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir sandbox;
    const fs::path bundle = sandbox.path() / "solvane";
    lay_out(bundle, bundle_files("old"));
    const auto before = snapshot(bundle);
    updater::InstallOptions options;
    // Stands in for renameat2 and keeps its contract: -1 with the reason in errno. Calls that no
    // case wants to fail reach the real system call, so the folders really move.
    options.rename_at = [&](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
      if ((flags & RENAME_EXCHANGE) != 0 && c.exchange_error != 0) {
        errno = c.exchange_error;
        return -1;
      }
      // Both names are "solvane" only when the unpacked folder, named so by the archive, moves
      // into the bundle's place. The old bundle returning from its temporary name does not match
      // and goes through; if it matched, the restoration would fail too and the final snapshot
      // could not equal the first.
      if (c.second_move_fails && std::string_view(to) == "solvane" && std::string_view(from) == "solvane") {
        errno = ENOSPC;
        return -1;
      }
      return ::renameat2(from_folder, from, to_folder, to, flags);
    };
    auto installed = updater::install(release(bundle_files("new")), kOffer, bundle, layout(), options);
    if (c.failure == nullptr) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(read_file(bundle / program_path()), "program new");
    } else {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), c.failure);
      EXPECT_EQ(snapshot(bundle), before);
    }
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".solvane.lock", "solvane"}));
  }
}

TEST(BundleExchange, InstallationsStartedTogetherLeaveOneWholeBundle) {
  test_support::TempDir sandbox;
  const fs::path bundle = sandbox.path() / "solvane";
  lay_out(bundle, bundle_files("old"));
  const std::vector<std::string> editions = {"a", "b", "c", "d"};
  // Later rounds start from the bundle the previous one left, so an installed release must itself
  // be accepted as a replaceable bundle.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> children;
    for (const auto& edition : editions) {
      const std::string archive = release(bundle_files(edition));
      // Separate processes are used because they wait for one another at the lock, whereas a
      // second installation inside one process is refused at once, as the next test shows.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child must leave through _exit: returning would run the rest of the test a second
      // time, and the destructors of the parent's objects, the sandbox among them.
      if (child == 0) {
        auto installed = updater::install(archive, kOffer, bundle, layout());
        if (!installed) std::fprintf(stderr, "%s\n", installed.error().c_str());
        ::_exit(installed ? 0 : 1);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // each waits its turn, none is refused
    }
    ASSERT_TRUE(updater::check_new_bundle(bundle, layout()).ok());
    const std::string program = read_file(bundle / program_path());
    // Any of the four may finish last, so the expected text is derived from the program found:
    // "program c" gives "c", and the documentation must then read "documentation c".
    EXPECT_EQ(read_file(bundle / "share/doc/lisez-moi"), "documentation " + program.substr(program.size() - 1));
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".solvane.lock", "solvane"}));
  }
}

TEST(BundleExchange, ASecondInstallationOfTheProcessIsToldOneIsUnderWay) {
  test_support::TempDir sandbox;
  const fs::path bundle = sandbox.path() / "solvane";
  lay_out(bundle, bundle_files("old"));
  // The first installation is held at its exchange until the second one has been tried.
  std::promise<void> inside;
  // `inside` tells the test that the first installation has reached its exchange; `go_on` lets
  // that installation continue.
  std::promise<void> go_on;
  updater::InstallOptions held;
  // A promise can be fulfilled only once and gives its future only once, so `waited` limits the
  // handshake to the first rename; a later one goes straight to the system call.
  held.rename_at = [&, waited = false](int from_folder, const char* from, int to_folder, const char* to,
                                       unsigned flags) mutable {
    if (!waited) {
      waited = true;
      inside.set_value();
      go_on.get_future().wait();
    }
    return ::renameat2(from_folder, from, to_folder, to, flags);
  };
  auto first = std::async(std::launch::async, [&] {
    return updater::install(release(bundle_files("first")), kOffer, bundle, layout(), held);
  });
  inside.get_future().wait();
  // This call runs while the first is blocked, and the first is released only afterwards. It must
  // therefore return an error immediately: if it waited for the lock, the test would never end.
  auto second = updater::install(release(bundle_files("second")), kOffer, bundle, layout());
  // Release the first installation before any assertion. An ASSERT that returned earlier would
  // destroy `first`, whose destructor waits for a thread still held at its exchange.
  go_on.set_value();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), updater::kInstallationUnderWay);
  auto done = first.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(bundle / program_path()), "program first");
}

// The build's own key pair, which the helper carries the public half of; none when the
// build was given the organisation's key.
fs::path development_key_dir() {
#ifdef SOLVANE_DEVELOPMENT_KEY_DIR
  return SOLVANE_DEVELOPMENT_KEY_DIR;
#else
  // An empty path means there is no secret key to sign with; SetUp skips the cases on it.
  return {};
#endif
}

// The privileged helper, run as root the way pkexec runs it (a clean environment and
// PKEXEC_UID naming the user who asked), with arguments and files that user crafted.
class PrivilegedHelper : public ::testing::Test {
 protected:
  // Running as root makes the bundle root-owned, as a system-wide installation is, while
  // `caller_dir_` is given to "nobody", who plays the user asking for the update.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the helper installs as root: these cases run as root";
    if (development_key_dir().empty()) GTEST_SKIP() << "built with the organisation's key: no secret key to sign with";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    caller_ = nobody->pw_uid;
    caller_group_ = nobody->pw_gid;
    ASSERT_EQ(::chown(caller_dir_.path().c_str(), caller_, caller_group_), 0);
    lay_out(bundle_, installed_files());
    // Mode 0755 lets the caller reach the bundle without being able to change it. The helper
    // refuses a bundle whose surroundings others may change, so the successful installation
    // depends on this.
    fs::permissions(sandbox_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    auto own = updater::Version::parse(SOLVANE_VERSION_TEXTE);
    ASSERT_TRUE(own.ok());
    own_version_ = own->to_string();
    // One patch higher with nothing after the three numbers: from 1.4.2 it gives 1.4.3, and from a
    // pre-release 1.4.2-rc.1 also 1.4.3, newer in both cases.
    newer_ = updater::Version{own->major, own->minor, own->patch + 1, {}, {}}.to_string();
  }

  Files installed_files() const {
    Files files = bundle_files("old");
    // The real helper program is put in the old bundle, and so in its list; otherwise the helper's
    // own presence would make the folder one that holds an unlisted file.
    files[helper_in_bundle()] = read_file(SOLVANE_INSTALL_HELPER);
    return files;
  }

  // A release of `version` (the files' edition), signed by the build's own key for it.
  std::string signed_for(const std::string& archive, const std::string& version) const {
    // The version sits in the comment that is signed with the archive, after a tab. The helper
    // compares it with the version given as its third argument, so a signature made for one
    // version cannot announce another.
    return build_key_.sign(archive, "timestamp:1\tversion:" + version);
  }

  // A file of the caller's, as the client writes the downloaded archive.
  fs::path caller_file(const std::string& name, const std::string& bytes) const {
    const fs::path path = caller_dir_.path() / name;
    write_file(path, bytes);
    // EXPECT and not ASSERT, since ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(::chown(path.c_str(), caller_, caller_group_), 0);
    return path;
  }

  test_support::RunResult run_helper(const fs::path& helper, const std::vector<std::string>& arguments) const {
    // `env -i` empties the environment first, so the helper sees these two variables and nothing
    // inherited from the test run.
    std::vector<std::string> argv{"env", "-i", "PKEXEC_UID=" + std::to_string(caller_), "PATH=/usr/bin:/bin",
                                  helper.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run(argv);
  }

  test_support::TempDir sandbox_;
  test_support::TempDir caller_dir_;
  test_support::TempDir key_dir_;
  // Members are initialised in the order they are declared: `sandbox_` must come before `parent_`,
  // then `bundle_`, then `helper_`, and `key_dir_` before `build_key_`.
  fs::path parent_ = sandbox_.path();
  fs::path bundle_ = parent_ / "solvane";
  fs::path helper_ = bundle_ / helper_in_bundle();
  updater_test::MinisignKey build_key_{key_dir_.path(), development_key_dir() / "minisign.pub",
                                       development_key_dir() / "minisign.key"};
  uid_t caller_ = 0;
  gid_t caller_group_ = 0;
  std::string own_version_;
  std::string newer_;
};

TEST_F(PrivilegedHelper, ASignedNewerReleaseIsInstalledRootOwnedWithCleanModes) {
  Files files = bundle_files("new");
  const std::string list_entry = "solvane/" + list_path();
  // The archive asks for a world-writable folder, a setuid program and a setgid, world-writable
  // document. All its files are listed and correct, so it is installed, but these modes must not
  // reach the disk.
  const std::string archive = updater_test::make_tar_gz(
      {{"solvane/", TarEntry::Kind::directory, "", "", 0777},
       {"solvane/" + program_path(), TarEntry::Kind::file, files[program_path()], "", 04777},
       {"solvane/share/doc/lisez-moi", TarEntry::Kind::file, files["share/doc/lisez-moi"], "", 02666},
       {list_entry, TarEntry::Kind::file, list_of(files), ""}});
  const auto done =
      run_helper(helper_, {caller_file("update.tar.gz", archive).string(), signed_for(archive, newer_), newer_});
  ASSERT_EQ(done.status, 0) << done.output;
  EXPECT_EQ(read_file(bundle_ / program_path()), "program new");
  for (const auto& entry : fs::recursive_directory_iterator(bundle_)) {
    struct stat status {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 0u);
    // The mask is 06022. The archive's 04777 would leave 04022 and its 02666 would leave 02022,
    // whereas a clean 0755 leaves 0.
    EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u);
  }
  EXPECT_EQ(beside(parent_), (std::vector<std::string>{".solvane.lock", "solvane"}));
}

TEST_F(PrivilegedHelper, WhatTheCallerCraftsChangesNothing) {
  const std::string archive = release(bundle_files("new"));
  test_support::TempDir other_key_dir;
  const updater_test::MinisignKey other_key(other_key_dir.path());
  // It lies in the bundle's parent folder, so the snapshots also prove that no refused request
  // altered it.
  const fs::path secret = sandbox_.path() / "secret";
  write_file(secret, "root's own");
  ::chmod(secret.c_str(), 0600);

  struct Case {
    const char* name;
    // Arguments are built by a function because several cases change the disk as they prepare:
    // they must run inside the loop, after the snapshot is taken, and not when the table is made.
    std::function<std::vector<std::string>()> arguments;
    std::function<fs::path()> helper;  // nullptr = the bundle's own helper
    const char* reason;                // a piece of what the helper says on standard error
  };
  const std::string older = updater::Version{}.to_string();  // 0.0.0
  const Case cases[] = {
      {"an archive signed by another key",
       [&] { return std::vector<std::string>{caller_file("a", archive), other_key.sign(archive, "version:" + newer_), newer_}; },
       nullptr, "different key"},
      {"a signature of other bytes",
       [&] { return std::vector<std::string>{caller_file("a", archive), signed_for(release(bundle_files("x")), newer_), newer_}; },
       nullptr, "verification failed"},
      {"the signature's version is not the announced one",
       [&] { return std::vector<std::string>{caller_file("a", archive), signed_for(archive, newer_ + "1"), newer_}; },
       nullptr, "was signed for version"},
      {"the same version, signed",
       [&] { return std::vector<std::string>{caller_file("a", archive), signed_for(archive, own_version_), own_version_}; },
       nullptr, "not newer"},
      {"an older version, signed",
       [&] { return std::vector<std::string>{caller_file("a", archive), signed_for(archive, older), older}; },
       nullptr, "not newer"},
      {"a signed release holding a link",
       [&] {
         // A valid signature does not exempt a release from the bundle rules: the link is refused
         // because it is not a listed file.
         const std::string linked = release(bundle_files("new"), {{"solvane/share/bin", TarEntry::Kind::symlink, "", "../bin"}});
         return std::vector<std::string>{caller_file("a", linked), signed_for(linked, newer_), newer_};
       },
       nullptr, "share/bin"},
      {"the archive is a link to a file only root may read",
       [&] {
         // Root could follow this link and read the secret. The helper opens the archive with the
         // rights of the user named by PKEXEC_UID, and so fails just as that user would.
         const fs::path link = caller_dir_.path() / "lien";
         fs::create_symlink(secret, link);
         return std::vector<std::string>{link.string(), signed_for(archive, newer_), newer_};
       },
       nullptr, "could not be read with the rights of the user"},
      {"the archive is a file only root may read",
       [&] { return std::vector<std::string>{secret.string(), signed_for(archive, newer_), newer_}; }, nullptr,
       "could not be read with the rights of the user"},
      {"a copy of the helper in a bundle the caller owns",
       [&] { return std::vector<std::string>{caller_file("a", archive), signed_for(archive, newer_), newer_}; },
       [&] {
         // The copy is complete and listed, so only its ownership is at fault. Files are laid out
         // as root and then handed to the caller, links themselves included, with the top folder
         // last.
         const fs::path own = caller_dir_.path() / "copie";
         lay_out(own, installed_files());
         for (const auto& entry : fs::recursive_directory_iterator(own)) ::lchown(entry.path().c_str(), caller_, caller_group_);
         ::chown(own.c_str(), caller_, caller_group_);
         return own / helper_in_bundle();
       },
       "others may change"},
      {"the bundle's folder is one the caller may change",
       [&] {
         ::chown(parent_.c_str(), caller_, caller_group_);
         // The parent folder now belongs to the caller, who could rename the bundle away during
         // the work. The loop gives it back to root after the helper has answered, so the
         // following snapshot can be compared.
         return std::vector<std::string>{caller_file("a", archive), signed_for(archive, newer_), newer_};
       },
       nullptr, "others may change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock file is what any installation leaves beside the bundle, by design.
    auto before = snapshot(parent_);
    // Some refusals come before the lock is taken and others after, so its entry is dropped from
    // both snapshots.
    before.erase(".solvane.lock");
    const auto arguments = c.arguments();
    const fs::path helper = c.helper ? c.helper() : helper_;
    const auto refused = run_helper(helper, arguments);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr(c.reason));
    ::chown(parent_.c_str(), 0, 0);
    auto after = snapshot(parent_);
    after.erase(".solvane.lock");
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_file(bundle_ / program_path()), "program old");
  }

  // Two arguments where three are needed: a misuse ends with status 2, distinct from the status 1
  // of a refused installation.
  const auto misused = run_helper(helper_, {caller_file("a", archive).string(), "signature"});
  EXPECT_EQ(misused.status, 2) << misused.output;
}

TEST_F(PrivilegedHelper, TheClientAsksTheHelperWithTheArchiveItsSignatureAndVersionAndReportsARefusal) {
  // The client, as the ordinary user, in front of the root-owned bundle: it writes the
  // archive to a private file and runs the privilege command with the helper, that file,
  // the signature and the version, each one argument; here a stand-in for pkexec notes
  // them and answers as a refused (126) or cancelled (127) prompt would.
  const std::string archive = release(bundle_files("new"));
  // The signature contains a semicolon, a command substitution and quotes. It must arrive
  // unchanged as a single argument, which shows that no shell interprets the command.
  const updater::Update offer{newer_, own_version_, *framework::Url::parse("https://example.invalid/a.tar.gz"),
                              "signature ; $(rm -rf ~) 'quoted'", {}, {}};
  const fs::path stand_in = caller_dir_.path() / "pkexec";
  // The script writes its arguments one per line, then copies the second, the archive's path, to
  // "handed": the client deletes its private file once the command ends, so the test needs its own
  // copy to compare.
  write_file(stand_in, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\ncp \"$2\" \"$(dirname \"$0\")/handed\"\n"
                       "exit $ANSWER\n");
  ::chmod(stand_in.c_str(), 0755);
  ::chmod(caller_dir_.path().c_str(), 0755);
  for (const char* answer : {"126", "127"}) {
    SCOPED_TRACE(answer);
    const auto before = snapshot(parent_);
    // The installation runs in a child that has given up root, and its memory is not shared with
    // the test, so the resulting message comes back through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group changes first: once the user is no longer root, the process may not change its
      // group.
      if (::setgid(caller_group_) != 0 || ::setuid(caller_) != 0) ::_exit(3);
      ::setenv("ANSWER", answer, 1);
      updater::InstallOptions options;
      options.privilege_command = stand_in;
      options.helper = helper_in_bundle();
      options.handover_folder = caller_dir_.path();
      auto installed = updater::install(archive, offer, bundle_, layout(), options);
      const std::string said = installed ? "installed" : installed.error();
      (void)!::write(pipe_fds[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buffer[256];
    // The read returns 0 only when no write end is left open. The parent has just closed its own,
    // so the loop ends when the child exits; otherwise it would wait forever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(said, "Authentication failed or was cancelled");

    const std::string args = read_file(caller_dir_.path() / "args");
    // The private file's name is chosen by the client, so it is read from the second line. With
    // newlines at 5 and 12, the text starts at 6 and is 12 - 5 - 1 = 6 characters long. The
    // comparison that follows then fixes the order and number of the arguments.
    const std::string handed_path = args.substr(args.find('\n') + 1, args.find('\n', args.find('\n') + 1) - args.find('\n') - 1);
    EXPECT_EQ(args, helper_.string() + "\n" + handed_path + "\n" + offer.signature + "\n" + offer.version + "\n");
    EXPECT_EQ(read_file(caller_dir_.path() / "handed"), archive);
    EXPECT_FALSE(fs::exists(handed_path)) << "the handed archive is removed afterwards";
    EXPECT_EQ(snapshot(parent_), before);
  }
}

}  // namespace
