// The framework's writing of downloads: the bytes in a hidden file while they arrive, a
// whole download published under a name where nothing stands, and nothing that was there
// before ever replaced.
#include "download_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::detail::DownloadFile;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kOwner = "org.example.app";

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

TEST(DownloadFile, AWholeDownloadAppearsUnderItsNameOnlyAtTheEndWithTheModeOfANewFile) {
  test_support::TempDir folder;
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
  EXPECT_EQ(published.st_mode & 0777, 0640u) << "not the 0600 of a private temporary file";
  // Kept once: abandoning afterwards (or the destructor) removes nothing.
  file->abandon();
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
}

TEST(DownloadFile, ANameTakenMeanwhileIsNeverReplacedTheNextOneIsTaken) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> untouched;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& p) { write_file(p, "ancien"); },
       [](const fs::path& p) { return read_file(p) == "ancien"; }},
      {"an empty file", [](const fs::path& p) { write_file(p, ""); },
       [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, [](const fs::path& p) { return fs::is_directory(p); }},
      {"a broken link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "ailleurs", p); },
       [](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(p.parent_path() / "ailleurs"); }},
      {"a loop of links", [](const fs::path& p) { fs::create_symlink(p, p); },
       [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == p; }},
      {"a link to a file elsewhere",
       [](const fs::path& p) {
         write_file(p.parent_path() / "sub" / "cible", "cible");
         fs::create_symlink(p.parent_path() / "sub" / "cible", p);
       },
       [](const fs::path& p) { return fs::is_symlink(p) && read_file(p.parent_path() / "sub" / "cible") == "cible"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir folder;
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

TEST(DownloadFile, ADownloadThatCannotBePublishedLeavesNothingBehind) {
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
    test_support::TempDir folder;
    fs::create_directory(folder.path() / "sub");
    auto file = DownloadFile::create(folder.path(), kOwner);
    ASSERT_TRUE(file.ok());
    write_file(file->part(), "%PDF-1");
    c.end(*file, folder.path());
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(folder.path() / "sub"));
  }
}

TEST(DownloadFile, TwoDownloadsOfOneNameEndingTogetherGetTwoNames) {
  for (int round = 0; round < 50; ++round) {
    test_support::TempDir folder;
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

TEST(DownloadFile, OnlyTheProgramsOwnLeftoverTemporaryFilesAreRemoved) {
  test_support::TempDir folder;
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
  fs::create_symlink(d / "sub" / "cible", d / ".org.example.app-bbbbbbbbbbbb.part");  // a link named like ours

  framework::detail::remove_leftover_parts(d, kOwner);

  std::vector<std::string> expected = others;
  expected.push_back(".org.example.app-aaaaaaaaaaaa.part");
  expected.push_back(".org.example.app-bbbbbbbbbbbb.part");
  expected.push_back("sub");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(d), expected);
  EXPECT_EQ(read_file(d / "sub" / "cible"), "à garder");
}

TEST(DownloadFile, TheTemporaryFileNeedsAnAbsoluteFolderThatExists) {
  EXPECT_FALSE(DownloadFile::create("Downloads", kOwner).ok());
  test_support::TempDir folder;
  EXPECT_FALSE(DownloadFile::create(folder.path() / "absent", kOwner).ok());
}

}  // namespace
