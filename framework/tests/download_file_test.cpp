// The framework's writing of downloads: the bytes in a hidden file while they arrive, a
// whole download published under a name where nothing stands, and nothing that was there
// before ever replaced. Every case runs in a folder on the machine's own file system and
// in one on an exFAT volume, which can neither rename without replacing nor link, as FAT
// sticks and many shares. Mounting it needs root; without it the exFAT cases are skipped,
// except in CI (CI=true), where they fail.
#include "linux/download_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "exfat_volume.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::detail::DownloadFile;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kOwner = "org.example.app";

enum class Place { native, exfat };

// Made for the first case that needs it, and unmounted when the tests end.
const test_support::ExfatVolume& exfat_volume() {
  static const test_support::ExfatVolume volume;
  return volume;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Why the exFAT cases cannot run here, if they cannot.
std::optional<std::string> exfat_missing() {
  if (!exfat_volume().unavailable().empty()) return "no exFAT volume: " + exfat_volume().unavailable();
  return std::nullopt;
}

class DownloadFileIn : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    if (GetParam() != Place::exfat) return;
    if (const std::optional<std::string> why = exfat_missing()) {
      if (in_ci()) FAIL() << *why << ", and CI runs these cases";
      GTEST_SKIP() << *why;
    }
  }

  // A fresh folder for one case, on this place's file system.
  test_support::TempDir fresh_folder() const {
    if (GetParam() == Place::exfat) return test_support::TempDir(exfat_volume().root());
    return test_support::TempDir();
  }
  // exFAT has neither symbolic links nor modes of its own files.
  bool links() const { return GetParam() == Place::native; }
  bool modes() const { return GetParam() == Place::native; }
};

INSTANTIATE_TEST_SUITE_P(Places, DownloadFileIn, ::testing::Values(Place::native, Place::exfat),
                         [](const ::testing::TestParamInfo<Place>& place) {
                           return place.param == Place::exfat ? "exfat" : "native";
                         });

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// What the application's handler does: the first of `candidates` where nothing stands,
// links included.
framework::detail::ChooseDestination first_free(const fs::path& folder, std::vector<std::string> candidates) {
  return [folder, candidates]() -> std::optional<fs::path> {
    for (const std::string& name : candidates) {
      std::error_code error;
      if (fs::symlink_status(folder / name, error).type() == fs::file_type::not_found) return folder / name;
    }
    return std::nullopt;
  };
}

TEST_P(DownloadFileIn, AWholeDownloadAppearsUnderItsNameOnlyAtTheEndWithTheModeOfANewFile) {
  const auto folder = fresh_folder();
  const mode_t before = ::umask(027);
  auto file = DownloadFile::create(folder.path(), kOwner);
  ::umask(before);
  ASSERT_TRUE(file.ok()) << file.error();
  // While the bytes arrive only the hidden file is there: a crash now leaves nothing
  // under a real name.
  EXPECT_EQ(file->part().parent_path(), folder.path());
  EXPECT_TRUE(file->part().filename().string().starts_with(std::string(".") + kOwner + "-"));
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{file->part().filename()});
  write_file(file->part(), "%PDF-1.4");

  auto kept = file->keep(8, first_free(folder.path(), {"rapport.pdf"}));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, folder.path() / "rapport.pdf");
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
  EXPECT_EQ(read_file(folder.path() / "rapport.pdf"), "%PDF-1.4");
  struct stat published {};
  ASSERT_EQ(::stat((folder.path() / "rapport.pdf").c_str(), &published), 0);
  if (modes()) {
    EXPECT_EQ(published.st_mode & 0777, 0640u) << "not the 0600 of a private temporary file";
  }
  // Kept once: abandoning afterwards (or the destructor) removes nothing.
  file->abandon();
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
}

TEST_P(DownloadFileIn, ANameTakenMeanwhileIsNeverReplacedTheNextOneIsTaken) {
  struct Case {
    const char* what;
    bool link;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> untouched;
  };
  const Case cases[] = {
      {"a file", false, [](const fs::path& p) { write_file(p, "ancien"); },
       [](const fs::path& p) { return read_file(p) == "ancien"; }},
      {"an empty file", false, [](const fs::path& p) { write_file(p, ""); },
       [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; }},
      {"a folder", false, [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(p); }},
      {"a broken link", true, [](const fs::path& p) { fs::create_symlink(p.parent_path() / "ailleurs", p); },
       [](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(p.parent_path() / "ailleurs"); }},
      {"a loop of links", true, [](const fs::path& p) { fs::create_symlink(p, p); },
       [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == p; }},
      {"a link to a file elsewhere", true,
       [](const fs::path& p) {
         write_file(p.parent_path() / "sub" / "cible", "cible");
         fs::create_symlink(p.parent_path() / "sub" / "cible", p);
       },
       [](const fs::path& p) { return fs::is_symlink(p) && read_file(p.parent_path() / "sub" / "cible") == "cible"; }},
  };
  for (const Case& c : cases) {
    if (c.link && !links()) continue;
    SCOPED_TRACE(c.what);
    const auto folder = fresh_folder();
    const fs::path taken = folder.path() / "rapport.pdf";
    auto file = DownloadFile::create(folder.path(), kOwner);
    ASSERT_TRUE(file.ok());
    write_file(file->part(), "téléchargé");
    c.make(taken);  // after the download started, before it ended
    // The handler's first answer, chosen when the download started, is now taken.
    int asked = 0;
    auto kept = file->keep(std::nullopt, [&]() -> std::optional<fs::path> {
      return ++asked == 1 ? taken : folder.path() / "rapport (2).pdf";
    });
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(*kept, folder.path() / "rapport (2).pdf");
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(c.untouched(taken));
    EXPECT_EQ(read_file(folder.path() / "rapport (2).pdf"), "téléchargé");
  }
}

// The road of file systems that can neither rename without replacing nor link, on its
// own, with another program at work between the reservation and the rename.
TEST_P(DownloadFileIn, TheReservedNameIsWrittenOverOnlyWhileItIsStillTheEmptyFileMadeThere) {
  struct Case {
    const char* what;
    bool link;
    std::function<void(const fs::path& part, const fs::path& name)> meanwhile;
    int answer;
    std::function<bool(const fs::path& name)> left;  // what the name holds afterwards
    bool part_left;
  };
  const auto nothing = [](const fs::path& p) { return !fs::exists(fs::symlink_status(p)); };
  const Case cases[] = {
      {"nothing happens", false, [](const fs::path&, const fs::path&) {}, 0,
       [](const fs::path& p) { return read_file(p) == "téléchargé"; }, false},
      {"the name was taken before", false, nullptr, EEXIST, [](const fs::path& p) { return read_file(p) == "ancien"; },
       true},
      {"a file put in its place", false,
       [](const fs::path&, const fs::path& name) {
         fs::remove(name);
         write_file(name, "autre");
       },
       EEXIST, [](const fs::path& p) { return read_file(p) == "autre"; }, true},
      {"another empty file put in its place", false,
       [](const fs::path&, const fs::path& name) {
         fs::remove(name);
         write_file(name, "");
       },
       EEXIST, [](const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)) && fs::file_size(p) == 0; },
       true},
      {"a folder put in its place", false,
       [](const fs::path&, const fs::path& name) {
         fs::remove(name);
         fs::create_directory(name);
       },
       EEXIST, [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }, true},
      {"bytes written into it", false, [](const fs::path&, const fs::path& name) { write_file(name, "écrit"); }, EEXIST,
       [](const fs::path& p) { return read_file(p) == "écrit"; }, true},
      {"a link put in its place", true,
       [](const fs::path& part, const fs::path& name) {
         fs::remove(name);
         fs::create_symlink(part, name);
       },
       EEXIST, [](const fs::path& p) { return fs::is_symlink(p); }, true},
      // The rename fails: the empty file made goes, and only it.
      {"the part file gone", false, [](const fs::path& part, const fs::path&) { fs::remove(part); }, ENOENT, nothing,
       false},
  };
  for (const Case& c : cases) {
    if (c.link && !links()) continue;
    SCOPED_TRACE(c.what);
    const auto folder = fresh_folder();
    const fs::path part = folder.path() / ".x.part";
    const fs::path name = folder.path() / "rapport.pdf";
    write_file(part, "téléchargé");
    if (!c.meanwhile) write_file(name, "ancien");
    bool ran = false;
    const int answer = framework::detail::publish_over_reservation(part, name, [&] {
      ran = true;
      // Reserved: an empty regular file of this process, and the part file untouched.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
      EXPECT_EQ(fs::file_size(name), 0u);
      EXPECT_EQ(read_file(part), "téléchargé");
      c.meanwhile(part, name);
    });
    EXPECT_EQ(answer, c.answer) << std::error_code(answer, std::generic_category()).message();
    EXPECT_EQ(ran, c.meanwhile != nullptr);
    EXPECT_TRUE(c.left(name));
    if (c.part_left) {
      EXPECT_EQ(read_file(part), "téléchargé");
    } else {
      EXPECT_TRUE(nothing(part));
    }
  }
}

TEST_P(DownloadFileIn, ADownloadThatCannotBePublishedLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(DownloadFile&, const fs::path& folder)> end;
  };
  const Case cases[] = {
      {"fewer bytes than announced",
       [](DownloadFile& f, const fs::path& d) { EXPECT_FALSE(f.keep(2000, first_free(d, {"r.pdf"})).ok()); }},
      {"more bytes than announced",
       [](DownloadFile& f, const fs::path& d) { EXPECT_FALSE(f.keep(3, first_free(d, {"r.pdf"})).ok()); }},
      {"the handler gives up", [](DownloadFile& f, const fs::path&) {
         EXPECT_FALSE(f.keep(std::nullopt, [] { return std::optional<fs::path>(); }).ok());
       }},
      {"a name outside the folder",
       [](DownloadFile& f, const fs::path& d) {
         EXPECT_FALSE(f.keep(std::nullopt, [d] { return std::optional<fs::path>(d / "sub" / "r.pdf"); }).ok());
       }},
      {"the parent folder", [](DownloadFile& f, const fs::path& d) {
         EXPECT_FALSE(f.keep(std::nullopt, [d] { return std::optional<fs::path>(d / ".."); }).ok());
       }},
      {"always a taken name", [](DownloadFile& f, const fs::path& d) {
         EXPECT_FALSE(f.keep(std::nullopt, [d] { return std::optional<fs::path>(d / "sub"); }).ok());
       }},
      {"abandoned", [](DownloadFile& f, const fs::path&) { f.abandon(); }},
      {"dropped", [](DownloadFile& f, const fs::path&) { DownloadFile gone = std::move(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = fresh_folder();
    fs::create_directory(folder.path() / "sub");
    auto file = DownloadFile::create(folder.path(), kOwner);
    ASSERT_TRUE(file.ok());
    write_file(file->part(), "%PDF-1");
    c.end(*file, folder.path());
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(folder.path() / "sub"));
  }
}

// What makes the exFAT cases worth running: there, publishing must take the third road.
TEST(ExfatVolume, CanNeitherRenameWithoutReplacingNorLink) {
  if (const std::optional<std::string> why = exfat_missing()) {
    if (in_ci()) FAIL() << *why << ", and CI runs these cases";
    GTEST_SKIP() << *why;
  }
  const test_support::TempDir folder(exfat_volume().root());
  const fs::path file = folder.path() / "a";
  write_file(file, "a");
  EXPECT_NE(::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, (folder.path() / "b").c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_NE(::link(file.c_str(), (folder.path() / "c").c_str()), 0);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"a"});
}

TEST_P(DownloadFileIn, TwoDownloadsOfOneNameEndingTogetherGetTwoNames) {
  for (int round = 0; round < 50; ++round) {
    const auto folder = fresh_folder();
    std::vector<DownloadFile> files;
    for (const char* body : {"premier", "second"}) {
      auto file = DownloadFile::create(folder.path(), kOwner);
      ASSERT_TRUE(file.ok());
      write_file(file->part(), body);
      files.push_back(std::move(*file));
    }
    // Both chose "rapport.pdf" when they started, and the handler numbers a taken name.
    std::vector<std::optional<fs::path>> kept(2);
    std::vector<std::thread> endings;
    for (std::size_t i = 0; i < 2; ++i) {
      endings.emplace_back([&, i] {
        bool first = true;
        auto next = first_free(folder.path(), {"rapport.pdf", "rapport (2).pdf", "rapport (3).pdf"});
        auto r = files[i].keep(std::nullopt, [&]() -> std::optional<fs::path> {
          if (std::exchange(first, false)) return folder.path() / "rapport.pdf";
          return next();
        });
        if (r) kept[i] = *r;
      });
    }
    for (auto& t : endings) t.join();
    ASSERT_TRUE(kept[0] && kept[1]);
    EXPECT_NE(*kept[0], *kept[1]);
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"rapport (2).pdf", "rapport.pdf"}));
    EXPECT_EQ(read_file(*kept[0]), "premier");
    EXPECT_EQ(read_file(*kept[1]), "second");
  }
}

TEST_P(DownloadFileIn, OnlyTheProgramsOwnLeftoverTemporaryFilesAreRemoved) {
  const auto folder = fresh_folder();
  const fs::path d = folder.path();
  // What a run that crashed left: temporary files under the names downloads give them.
  for (int i = 0; i < 2; ++i) {
    auto file = DownloadFile::create(d, kOwner);
    ASSERT_TRUE(file.ok());
    const fs::path part = file->part();
    file->abandon();
    write_file(part, "à moitié");
    write_file(part.string() + ".wkdownload", "à moitié, chez le moteur web");  // the engine's own, beside it
  }
  ASSERT_EQ(names(d).size(), 4u);
  const std::vector<std::string> others = {
      "rapport.pdf",
      ".org.example.app-0123456789ab.partie",    // not one of ours: not .part
      ".org.example.other-0123456789ab.part",    // another program's
      ".org.example.app-0123456789AB.part",      // not digits we write
      ".org.example.app-0123.part",
      ".download-0123456789ab.part",
  };
  for (const auto& name : others) write_file(d / name, "à garder");
  fs::create_directory(d / ".org.example.app-aaaaaaaaaaaa.part");  // a folder named like ours
  write_file(d / "sub" / "cible", "à garder");
  if (links()) fs::create_symlink(d / "sub" / "cible", d / ".org.example.app-bbbbbbbbbbbb.part");  // a link named like ours

  framework::detail::remove_leftover_parts(d, kOwner);

  std::vector<std::string> expected = others;
  expected.push_back(".org.example.app-aaaaaaaaaaaa.part");
  if (links()) expected.push_back(".org.example.app-bbbbbbbbbbbb.part");
  expected.push_back("sub");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(d), expected);
  EXPECT_EQ(read_file(d / "sub" / "cible"), "à garder");
}

TEST_P(DownloadFileIn, TheTemporaryFileNeedsAnAbsoluteFolderThatExists) {
  EXPECT_FALSE(DownloadFile::create("Downloads", kOwner).ok());
  const auto folder = fresh_folder();
  EXPECT_FALSE(DownloadFile::create(folder.path() / "absent", kOwner).ok());
}

}  // namespace
