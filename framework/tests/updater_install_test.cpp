// Installing an update over a bundle, on real folders: only a folder that its list of files
// proves to be the application's own is ever replaced, and the exchange leaves one whole
// bundle whatever fails or runs alongside.
#include "framework/updater/install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.hpp"
#include "framework/updater/bundle.hpp"
#include "temp_dir.hpp"
#include "updater_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = framework::updater;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test_support::read_file;
using test_support::write_file;
using updater_test::beside;
using updater_test::snapshot;
using updater_test::TarEntry;

using Files = updater_test::BundleFiles;

// A bundle layout of the tests' own: its program, the list of its files, and what the user
// is told when a folder is not a bundle of its own.
const updater::BundleLayout& layout() {
  // Given by position: the program's name, the path of the list below the bundle, and the message.
  // Being a local static, it is built at the first call and does not depend on the order in which
  // globals are set up.
  static const updater::BundleLayout made{"app", "share/org.example.app/files", "not a bundle of its own"};
  return made;
}
std::string program_path() { return "bin/" + layout().program; }
// With the layout above this is "share/org.example.app/files", written with forward slashes as
// archive paths need.
std::string list_path() { return layout().file_list.generic_string(); }
std::string list_of(const Files& files) { return updater_test::list_of(files); }
void lay_out(const fs::path& bundle, const Files& files) { updater_test::lay_out(bundle, files, list_path()); }

Files bundle_files(const std::string& edition) {
  // Both files carry the edition, so a bundle mixed from two editions can be recognised by
  // comparing them.
  return {{program_path(), "program " + edition}, {"share/doc/readme", "documentation " + edition}};
}

// A release archive of `files`, listed, under one top folder.
std::string release(const Files& files, std::vector<TarEntry> extra = {}) {
  // The top folder is "app", the same name most tests give the installed bundle.
  return updater_test::release("app", files, list_path(), std::move(extra));
}

// The tests hand the archive to install directly, and it succeeds with "unused" as the signature,
// so nothing at this step depends on a valid one.
const updater::Update kOffer{"9.9.9", "1.0.0", *framework::Url::parse("https://example.invalid/app.tar.gz"),
                             "unused", {}, {}};

TEST(BundleRule, OnlyAFolderHoldingNothingButItsListedFilesIsReplaced) {
  struct Case {
    const char* name;
    Files others;         // files that are not the client's, beside its own in the folder
    bool listed = true;   // the folder carries the client's list
    bool replaced;
  };
  // The cookies file lands in share/org.example.app, right beside the list, so a folder with the
  // application's own name is no proof that its content belongs to the application.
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
    // The folder is laid out with its list first and the list removed afterwards, so the unlisted
    // cases differ from the others only in that.
    if (!c.listed) fs::remove(folder / list_path());
    // Added after the list was written, so the list does not name them.
    for (const auto& [path, content] : c.others) write_file(folder / path, content);
    // Taken of the parent, not only of the folder, so anything left beside the bundle would count
    // as a change.
    const auto before = snapshot(sandbox.path());

    auto installed = updater::install(release(bundle_files("new")), kOffer, folder, layout());
    if (c.replaced) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(read_file(folder / program_path()), "program new");
      EXPECT_TRUE(updater::check_new_bundle(folder, layout()).ok());
      // The lock file takes its name from the folder and stays. No unpacked archive and no old
      // bundle may remain next to it.
      EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".prefix.lock", "prefix"}));
    } else {
      ASSERT_FALSE(installed.ok());
      EXPECT_THAT(installed.error(), StartsWith(layout().not_own_bundle));
      EXPECT_EQ(snapshot(sandbox.path()), before);  // not even a lock file
    }
  }
}

TEST(BundleRule, ANewBundleMustBeWholeAndOnlyWhatItsListNames) {
  Files not_executable = bundle_files("new");
  struct Case {
    const char* name;
    std::string archive;
    const char* failure;
  };
  const std::string list_entry = "app/" + list_path();
  // Most of the faulty archives are put together by hand, because release() writes a list that
  // matches its files. Each has one fault, so the message can be tied to it.
  const Case cases[] = {
      {"no list", updater_test::make_tar_gz({{"app/" + program_path(), TarEntry::Kind::file, "p", ""}}),
       "the new bundle has no list of its files"},
      {"a listed file changed", [&] {
         Files files = bundle_files("new");
         // The list is computed from the untouched files, so the digest of "tampered" cannot match
         // its line.
         return updater_test::make_tar_gz({{"app/" + program_path(), TarEntry::Kind::file, "tampered", ""},
                                           {"app/share/doc/readme", TarEntry::Kind::file, "documentation new", ""},
                                           {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "is not the file its list names"},
      {"a listed file missing", [&] {
         Files files = bundle_files("new");
         // Added to the map only, so the list names the file while the archive has no entry for
         // it.
         files["share/absent"] = "x";
         return updater_test::make_tar_gz({{"app/" + program_path(), TarEntry::Kind::file, "program new", ""},
                                           {"app/share/doc/readme", TarEntry::Kind::file, "documentation new", ""},
                                           {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "the new bundle lacks share/absent"},
      {"a file the list does not name", release(bundle_files("new"), {{"app/extra", TarEntry::Kind::file, "x", ""}}),
       "extra, which is not one of its files"},
      {"a link", release(bundle_files("new"), {{"app/share/etc", TarEntry::Kind::symlink, "", "../bin"}}),
       "share/etc, which is not one of its files"},
      {"the program not executable", [&] {
         Files files = bundle_files("new");
         // Content and list agree here; the mode 0644 on the program is the only fault.
         return updater_test::make_tar_gz(
             {{"app/" + program_path(), TarEntry::Kind::file, files[program_path()], "", 0644},
              {"app/share/doc/readme", TarEntry::Kind::file, files["share/doc/readme"], ""},
              {list_entry, TarEntry::Kind::file, list_of(files), ""}});
       }(),
       "is not executable"},
      {"two folders", release(bundle_files("new"), {{"other/", TarEntry::Kind::directory, "", ""}}),
       "must hold one folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir sandbox;
    const fs::path bundle = sandbox.path() / "app";
    lay_out(bundle, bundle_files("old"));
    // Only the bundle is recorded, since the attempt leaves a lock file beside it.
    const auto before = snapshot(bundle);
    auto installed = updater::install(c.archive, kOffer, bundle, layout());
    ASSERT_FALSE(installed.ok());
    EXPECT_THAT(installed.error(), HasSubstr(c.failure));
    EXPECT_EQ(snapshot(bundle), before);
    // The lock file exists although nothing was installed, so these archives are refused after the
    // lock is taken, unlike a folder that is not a bundle, which leaves no lock at all.
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".app.lock", "app"}));
  }
}

TEST(BundleExchange, WithoutTheAtomicExchangeTheOldBundleComesBackWhenTheNewCannotMoveIn) {
  struct Case {
    const char* name;
    int exchange_error;     // errno of RENAME_EXCHANGE; 0 = it works
    bool second_move_fails; // on the two-rename road, moving the new bundle in
    const char* failure;    // nullptr = installed
  };
  // EINVAL is how renameat2 reports a file system that does not support the flag, and install then
  // has to manage with two plain renames. EIO is a real error: it is reported and no second way is
  // tried.
  const Case cases[] = {
      {"exchange in one step", 0, false, nullptr},
      {"a file system without the exchange", EINVAL, false, nullptr},
      {"the new bundle cannot move in", EINVAL, true, "Failed to move the new app into place"},
      {"the exchange fails outright", EIO, false, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir sandbox;
    const fs::path bundle = sandbox.path() / "app";
    lay_out(bundle, bundle_files("old"));
    const auto before = snapshot(bundle);
    updater::InstallOptions options;
    // Stands in for renameat2 and fails on request, so the rarer paths can be tried on an ordinary
    // file system.
    options.rename_at = [&](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
      if ((flags & RENAME_EXCHANGE) != 0 && c.exchange_error != 0) {
        // Set by hand because a failing system call reports its reason through errno, and the
        // expected results depend on which reason it is.
        errno = c.exchange_error;
        return -1;
      }
      // Only a move named "app" at both ends fails, which is the new bundle going from the
      // archive's top folder to its final name. A move with another name at either end still goes
      // through, so the old bundle can be put back.
      if (c.second_move_fails && std::string_view(to) == "app" && std::string_view(from) == "app") {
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
      // Digests, owners and modes are compared, so the old bundle must be back whole and not
      // merely present.
      EXPECT_EQ(snapshot(bundle), before);
    }
    // Checked for success and failure alike: neither may leave a second bundle behind.
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".app.lock", "app"}));
  }
}

TEST(BundleExchange, InstallationsStartedTogetherLeaveOneWholeBundle) {
  test_support::TempDir sandbox;
  const fs::path bundle = sandbox.path() / "app";
  lay_out(bundle, bundle_files("old"));
  const std::vector<std::string> editions = {"a", "b", "c", "d"};
  // Each round starts from the bundle the previous one left, so installed releases are replaced as
  // well as the first layout.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> children;
    for (const auto& edition : editions) {
      const std::string archive = release(bundle_files(edition));
      // Separate processes are needed, because a second installation within one process is refused
      // instead of waiting, as the next test shows.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child leaves through _exit, so it runs no destructors and no gtest code on its copy of
      // the parent's state; the sandbox stays the parent's to remove.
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
    // Which edition ends up last is open, so it is read from the program: "program c" ends in "c"
    // and calls for "documentation c".
    EXPECT_EQ(read_file(bundle / "share/doc/readme"), "documentation " + program.substr(program.size() - 1));
    EXPECT_EQ(beside(sandbox.path()), (std::vector<std::string>{".app.lock", "app"}));
  }
}

TEST(BundleExchange, ASecondInstallationOfTheProcessIsToldOneIsUnderWay) {
  test_support::TempDir sandbox;
  const fs::path bundle = sandbox.path() / "app";
  lay_out(bundle, bundle_files("old"));
  // The first installation is held at its exchange until the second one has been tried.
  std::promise<void> inside;
  std::promise<void> go_on;
  updater::InstallOptions held;
  // Only the first call waits. A promise can be set, and its future taken, just once, so a later
  // rename going the same way would throw.
  held.rename_at = [&, waited = false](int from_folder, const char* from, int to_folder, const char* to,
                                       unsigned flags) mutable {
    if (!waited) {
      waited = true;
      inside.set_value();
      go_on.get_future().wait();
    }
    return ::renameat2(from_folder, from, to_folder, to, flags);
  };
  // The async policy forces a thread of its own. A deferred call would not start before get(), and
  // the wait below would never end.
  auto first = std::async(std::launch::async, [&] {
    return updater::install(release(bundle_files("first")), kOffer, bundle, layout(), held);
  });
  // Once this returns, the first installation is inside its exchange, so the second is certain to
  // overlap it.
  inside.get_future().wait();
  auto second = updater::install(release(bundle_files("second")), kOffer, bundle, layout());
  // Comes before the assertions: a failed ASSERT leaves the test, and the destructor of `first`
  // would then wait for an installation that nobody lets go on.
  go_on.set_value();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), updater::kInstallationUnderWay);
  auto done = first.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(bundle / program_path()), "program first");
}

}  // namespace
