// Unpacking update archives built by the test, good and hostile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "framework/updater/archive.hpp"
#include "temp_dir.hpp"
#include "updater_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using framework::updater::unpack_tar_gz;
using updater_test::list_tree;
using updater_test::make_tar_gz;
using updater_test::TarEntry;
using Kind = TarEntry::Kind;

// The bundle owns its temporary folder and removes it when destroyed. The inner braces end its
// life early, so that the last checks can see the folder gone.
TEST(UpdaterArchive, GoodBundleIsUnpackedIntoAFreshFolderThatGoesAway) {
  test_support::TempDir sandbox;
  // Fields are name, kind, content and link target. A symbolic link's target counts from the
  // folder holding the link, a hard link's from the top of the archive: hence ../bin/app for one
  // and app/bin/app for the other.
  const std::vector<TarEntry> entries = {
      {"app/", Kind::directory, "", ""},
      {"app/bin/app", Kind::file, "#!/bin/sh\necho new\n", ""},
      {"./app/lib/libpart.so.1", Kind::file, "library", ""},
      {"app/lib/libpart.so", Kind::symlink, "", "libpart.so.1"},
      {"app/lib/alias", Kind::symlink, "", "../bin/app"},
      {"app/bin/again", Kind::hardlink, "", "app/bin/app"},
      // Links through links that stay inside, as in a framework's Versions/Current.
      {"app/Versions/A/data", Kind::file, "versioned", ""},
      {"app/Versions/Current", Kind::symlink, "", "A"},
      {"app/data", Kind::symlink, "", "Versions/Current/data"},
      {"app/top", Kind::symlink, "", "Versions/Current/../.."},
      {"app/empty", Kind::file, "", ""},
  };
  // Declared outside the block because the path is needed after the bundle is gone.
  fs::path temporary;
  {
    auto bundle = unpack_tar_gz(make_tar_gz(entries), sandbox.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    temporary = bundle->temporary_directory();
    // The folder is made directly under the given parent. The sandbox path is resolved first, as
    // the temporary folder is expected in its resolved form.
    EXPECT_EQ(temporary.parent_path(), fs::canonical(sandbox.path()));
    const fs::path root = bundle->directory() / "app";
    // The exact list shows that ./app and app are one folder, that folders without an entry of
    // their own, such as app/bin, are created, and that links are listed without being followed.
    EXPECT_THAT(list_tree(bundle->directory()),
                ::testing::ElementsAre("app", "app/Versions", "app/Versions/A", "app/Versions/A/data",
                                       "app/Versions/Current", "app/bin", "app/bin/again",
                                       "app/bin/app", "app/data", "app/empty", "app/lib",
                                       "app/lib/alias", "app/lib/libpart.so", "app/lib/libpart.so.1",
                                       "app/top"));
    // Passes two links: data leads to Versions/Current/data, and Current leads to A, which ends at
    // app/Versions/A/data.
    EXPECT_EQ(test_support::read_file(root / "data"), "versioned");
    EXPECT_EQ(test_support::read_file(root / "bin/app"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(test_support::read_file(root / "bin/again"), "#!/bin/sh\necho new\n");
    // Reads the stored target itself, so a link replaced by a copy or rewritten as an absolute
    // path would fail here.
    EXPECT_EQ(fs::read_symlink(root / "lib/libpart.so"), "libpart.so.1");
    EXPECT_EQ(test_support::read_file(root / "lib/alias"), "#!/bin/sh\necho new\n");
    EXPECT_NE(fs::status(root / "bin/app").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_regular_file(root / "empty"));
  }
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(list_tree(sandbox.path()).empty());
}

// Deleting a file needs write permission on the folder holding it. With mode 0500 on locked, an
// ordinary user's plain recursive delete would fail on locked/file and leave the temporary folder
// behind.
TEST(UpdaterArchive, ReadOnlyFoldersInTheArchiveAreStillRemoved) {
  test_support::TempDir sandbox;
  // The folder's own entry comes after the file in it, so the folder already exists when its entry
  // is reached.
  const std::string archive = make_tar_gz({{"locked/file", Kind::file, "x", ""}, {"locked/", Kind::directory, "", ""}});
  {
    auto bundle = unpack_tar_gz(archive, sandbox.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    ::chmod((bundle->directory() / "locked").c_str(), 0500);
  }
  EXPECT_TRUE(list_tree(sandbox.path()).empty());
}

// Every archive below must fail as a whole and leave nothing anywhere: not in the sandbox
// that holds the update's temporary folder, not at the absolute path it names.
TEST(UpdaterArchive, HostileEntriesFailTheWholeUpdateAndWriteNothing) {
  test_support::TempDir sandbox;
  // Lies inside the sandbox, so that a file wrongly written there would also go away with it.
  const fs::path absolute = fs::canonical(sandbox.path()) / "planted";
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    // The whole message is compared, including the entry it names. That is the entry that
    // completes the problem, not always the one leading out.
    std::string failure;
  };
  // In the earlier-link case, a/up leads to the top folder, so a/up/.. is one level above it,
  // although its text alone reads as a. In the later-link case, sub/l points to ../y/.., which is
  // harmless until y becomes a link to the top; y is therefore the entry refused.
  const Case cases[] = {
      {"parent components",
       {{"ok", Kind::file, "fine", ""}, {"../../escaped", Kind::file, "evil", ""}},
       "refused archive entry `../../escaped`: path leads outside the update folder"},
      {"parent components after a folder",
       {{"app/../../../escaped", Kind::file, "evil", ""}},
       "refused archive entry `app/../../../escaped`: path leads outside the update folder"},
      {"absolute path",
       {{absolute.string(), Kind::file, "evil", ""}},
       "refused archive entry `" + absolute.string() + "`: absolute path"},
      {"symbolic link to a parent folder, then a file through it",
       {{"link", Kind::symlink, "", "../.."}, {"link/escaped", Kind::file, "evil", ""}},
       "refused archive entry `link`: symbolic link leads outside the update folder"},
      {"symbolic link climbing out from a subfolder",
       {{"a/b/link", Kind::symlink, "", "../../../escaped"}},
       "refused archive entry `a/b/link`: symbolic link leads outside the update folder"},
      {"symbolic link to an absolute path",
       {{"link", Kind::symlink, "", "/etc"}},
       "refused archive entry `link`: symbolic link leads outside the update folder"},
      {"writing through a link that stays inside",
       {{"dir/", Kind::directory, "", ""}, {"link", Kind::symlink, "", "dir"}, {"link/file", Kind::file, "x", ""}},
       "refused archive entry `link/file`: path goes through a symbolic link"},
      // Regression: each link was judged alone, by its text, so a target running through an
      // earlier link (or made to by a later one) could end outside.
      {"symbolic link through an earlier link to the top folder",
       {{"a/b/", Kind::directory, "", ""}, {"a/up", Kind::symlink, "", ".."}, {"escape", Kind::symlink, "", "a/up/.."}},
       "refused archive entry `escape`: symbolic link leads outside the update folder"},
      {"chain of links, each short",
       {{"here", Kind::symlink, "", "."}, {"d/", Kind::directory, "", ""}, {"d/back", Kind::symlink, "", "../here/.."}},
       "refused archive entry `d/back`: symbolic link leads outside the update folder"},
      {"a later link turns an earlier one outward",
       {{"sub/", Kind::directory, "", ""}, {"sub/l", Kind::symlink, "", "../y/.."}, {"y", Kind::symlink, "", "."}},
       "refused archive entry `y`: symbolic link `sub/l` then leads outside the update folder"},
      {"links in a loop",
       {{"a", Kind::symlink, "", "b/x"}, {"b", Kind::symlink, "", "a/y"}},
       "refused archive entry `b`: symbolic links form a loop"},
      {"hard link to a file outside",
       {{"stolen", Kind::hardlink, "", "../../outside"}},
       "refused archive entry `stolen`: hard link leads outside the update folder"},
      {"named pipe",
       {{"pipe", Kind::fifo, "", ""}},
       "refused archive entry `pipe`: not a file, a directory or a link"},
  };
  // All cases share one sandbox, and each must leave it empty for the next. The first case puts a
  // good file before the bad entry, so files already unpacked have to be removed as well.
  for (const auto& c : cases) {
    auto bundle = unpack_tar_gz(make_tar_gz(c.entries), sandbox.path());
    ASSERT_FALSE(bundle.ok()) << c.name;
    EXPECT_EQ(bundle.error(), c.failure) << c.name;
    EXPECT_THAT(list_tree(sandbox.path()), ::testing::IsEmpty()) << c.name;
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(absolute))) << c.name;
  }
}

TEST(UpdaterArchive, DamagedArchivesFailWithTheReadersMessage) {
  test_support::TempDir sandbox;
  // Pseudo-random, so that the compressed stream is as long as the data and a cut loses some.
  std::string content(200000, '\0');
  // A fixed seed gives the same bytes, and so the same damage, on every run.
  std::uint32_t state = 12345;
  for (char& c : content) {
    state = state * 1664525u + 1013904223u;
    // Takes the top eight bits, because the low bits of such a generator repeat after very few
    // steps; the lowest one simply alternates.
    c = static_cast<char>(state >> 24);
  }
  const std::string good = make_tar_gz({{"app/data", Kind::file, content, ""}});
  // Each damaged archive starts from a fresh copy of the good one, so that it has a single fault.
  std::string bad_header = good;
  // Byte 3 of a gzip header holds the flags, and 0xE0 sets its top three bits.
  bad_header[3] = static_cast<char>(0xE0);  // reserved gzip flag bits
  std::string bad_body = good;
  // Inverts forty bytes beyond the ten of a plain gzip header, so the format is still recognised
  // and the failure comes from decompression.
  for (std::size_t i = 20; i < 60; ++i) bad_body[i] = static_cast<char>(~bad_body[i]);
  // libarchive's own words; only gzip and tar are enabled, so a bad gzip header is no format at all.
  const struct {
    const char* name;
    std::string bytes;
    const char* failure;
  } cases[] = {
      {"gzip header", bad_header, "Unrecognized archive format"},
      {"compressed data", bad_body, "gzip decompression failed"},
      {"cut short", good.substr(0, good.size() / 2), "truncated gzip input"},
      {"not an archive", "just some text, neither gzip nor tar", "Unrecognized archive format"},
      {"empty", "", "Unrecognized archive format"},
  };
  for (const auto& c : cases) {
    auto bundle = unpack_tar_gz(c.bytes, sandbox.path());
    ASSERT_FALSE(bundle.ok()) << c.name;
    EXPECT_EQ(bundle.error(), c.failure) << c.name;
    EXPECT_THAT(list_tree(sandbox.path()), ::testing::IsEmpty()) << c.name << ": " << bundle.error();
  }
}

// The parent folder is expected to exist already: unpacking does not create it, and a valid
// archive fails before anything is written.
TEST(UpdaterArchive, MissingParentFolderFailsWithTheTemporaryFolderText) {
  test_support::TempDir sandbox;
  auto bundle = unpack_tar_gz(make_tar_gz({{"f", Kind::file, "x", ""}}), sandbox.path() / "absent");
  ASSERT_FALSE(bundle.ok());
  EXPECT_EQ(bundle.error(), "failed to create temporary directory");
}

}  // namespace
