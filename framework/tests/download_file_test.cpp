// The framework's writing of downloads: a destination reserved at once, bytes kept only
// when whole, and nothing that was there before ever replaced.
#include "download_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::detail::DownloadFile;
using test_support::read_file;
using test_support::write_file;

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DownloadFile, AWholeDownloadEndsUnderItsNameWithTheModeOfANewFile) {
  test_support::TempDir folder;
  const mode_t before = ::umask(027);
  auto file = DownloadFile::reserve(folder.path() / "rapport.pdf");
  ::umask(before);
  ASSERT_TRUE(file.ok()) << file.error();
  // The name is held at once, empty; the bytes go to a hidden file beside it.
  EXPECT_EQ(fs::file_size(folder.path() / "rapport.pdf"), 0u);
  EXPECT_EQ(file->part().parent_path(), folder.path());
  EXPECT_TRUE(file->part().filename().string().starts_with("."));
  write_file(file->part(), "%PDF-1.4");

  ASSERT_TRUE(file->keep(8).ok());
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
  EXPECT_EQ(read_file(folder.path() / "rapport.pdf"), "%PDF-1.4");
  struct stat kept {};
  ASSERT_EQ(::stat((folder.path() / "rapport.pdf").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0640u) << "not the 0600 of a private temporary file";
  // Kept once: abandoning afterwards (or the destructor) removes nothing.
  file->abandon();
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
}

TEST(DownloadFile, WhatIsAlreadyThereIsNeverReplaced) {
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
  };
  for (const Case& c : cases) {
    test_support::TempDir folder;
    const fs::path destination = folder.path() / "rapport.pdf";
    c.make(destination);
    auto file = DownloadFile::reserve(destination);
    ASSERT_FALSE(file.ok()) << c.what;
    EXPECT_EQ(file.error(), "File exists") << c.what;
    EXPECT_TRUE(c.untouched(destination)) << c.what;
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"}) << c.what;
  }
}

TEST(DownloadFile, ADownloadThatIsNotWholeLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(DownloadFile&)> end;
  };
  const Case cases[] = {
      {"fewer bytes than announced", [](DownloadFile& f) { EXPECT_FALSE(f.keep(2000).ok()); }},
      {"more bytes than announced", [](DownloadFile& f) { EXPECT_FALSE(f.keep(3).ok()); }},
      {"abandoned", [](DownloadFile& f) { f.abandon(); }},
      {"dropped", [](DownloadFile& f) { DownloadFile gone = std::move(f); }},
  };
  for (const Case& c : cases) {
    test_support::TempDir folder;
    auto file = DownloadFile::reserve(folder.path() / "rapport.pdf");
    ASSERT_TRUE(file.ok()) << c.what;
    write_file(file->part(), "%PDF-1");
    c.end(*file);
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{}) << c.what;
  }
}

TEST(DownloadFile, AFileThatTookTheReservedNameMeanwhileStays) {
  test_support::TempDir folder;
  const fs::path destination = folder.path() / "rapport.pdf";
  auto file = DownloadFile::reserve(destination);
  ASSERT_TRUE(file.ok());
  write_file(file->part(), "téléchargé");
  fs::remove(destination);
  write_file(destination, "enregistré par quelqu'un d'autre");

  EXPECT_FALSE(file->keep(std::nullopt).ok());
  EXPECT_EQ(read_file(destination), "enregistré par quelqu'un d'autre");
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"rapport.pdf"});
}

TEST(DownloadFile, OnlyAnAbsolutePathToAFileCanBeReserved) {
  for (const char* destination : {"rapport.pdf", "/tmp/"}) {
    EXPECT_FALSE(DownloadFile::reserve(destination).ok()) << destination;
  }
}

}  // namespace
