// Installing an update over a bundle on real folders: the new bundle takes the old one's
// place, and a failure at any file step leaves the old bundle working and nothing beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "framework/updater/archive.hpp"
#include "framework/updater/install.hpp"
#include "temp_dir.hpp"
#include "updater_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using framework::updater::bundle_of;
using framework::updater::check_bundle;
using framework::updater::FileSteps;
using framework::updater::InstallOptions;
using framework::updater::replace_bundle;
using test_support::read_file;
using test_support::write_file;
using updater_test::list_tree;
using Kind = updater_test::TarEntry::Kind;

void make_program(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// An installed bundle of "solvane" in its own folder; the tests look at what the folder holds.
struct Installation {
  test_support::TempDir sandbox;
  fs::path parent = sandbox.path() / "opt";
  fs::path bundle = parent / "solvane";
  fs::path incoming = sandbox.path() / "incoming" / "solvane";

  Installation() {
    make_program(bundle / "bin/solvane", "old");
    write_file(bundle / "share/doc", "old doc");
    make_program(incoming / "bin/solvane", "new");
    write_file(incoming / "share/doc", "new doc");
    fs::create_symlink("../bin/solvane", incoming / "share/link");
  }
  std::string program() const { return read_file(bundle / "bin/solvane"); }
  std::vector<std::string> beside() const { return list_tree(parent); }
};

TEST(UpdaterInstall, TheBundleIsTheFolderAboveBin) {
  struct Cas {
    const char* executable;
    const char* bundle;  // "" when there is none
  };
  const Cas cas[] = {
      {"/home/a/.local/opt/solvane/bin/solvane", "/home/a/.local/opt/solvane"},
      {"/opt/solvane/bin/solvane", "/opt/solvane"},
      {"/work/main/build/solvane", ""},  // a build folder is no bundle
      {"/bin/solvane", ""},              // nor is the root folder
      {"bin/solvane", ""},
      {"", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.executable);
    auto bundle = bundle_of(c.executable);
    if (*c.bundle) {
      ASSERT_TRUE(bundle.ok()) << bundle.error();
      EXPECT_EQ(*bundle, fs::path(c.bundle));
    } else {
      ASSERT_FALSE(bundle.ok());
      EXPECT_EQ(bundle.error(), "Failed to determine updater package extract path.");
    }
  }
}

TEST(UpdaterInstall, OnlyAFolderHoldingTheProgramAndNothingOutsideItselfIsABundle) {
  test_support::TempDir sandbox;
  const fs::path good = sandbox.path() / "good";
  make_program(good / "bin/solvane", "x");
  fs::create_symlink("bin/solvane", good / "alias");
  EXPECT_TRUE(check_bundle(good, "solvane").ok());

  struct Cas {
    const char* name;
    void (*make)(const fs::path&);
  };
  const Cas cas[] = {
      {"empty", [](const fs::path& b) { fs::create_directories(b); }},
      {"program of another name", [](const fs::path& b) { make_program(b / "bin/autre", "x"); }},
      {"program not executable", [](const fs::path& b) { write_file(b / "bin/solvane", "x"); }},
      {"program is a link", [](const fs::path& b) {
         make_program(b / "real", "x");
         fs::create_directories(b / "bin");
         fs::create_symlink("../real", b / "bin/solvane");
       }},
      {"link leading outside", [](const fs::path& b) {
         make_program(b / "bin/solvane", "x");
         fs::create_symlink("../../etc", b / "bin/etc");
       }},
      {"a pipe", [](const fs::path& b) {
         make_program(b / "bin/solvane", "x");
         ::mkfifo((b / "pipe").c_str(), 0600);
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.name);
    const fs::path candidate = sandbox.path() / c.name;
    c.make(candidate);
    EXPECT_FALSE(check_bundle(candidate, "solvane").ok());
  }
  EXPECT_FALSE(check_bundle(sandbox.path() / "missing", "solvane").ok());
}

TEST(UpdaterInstall, TheNewBundleTakesThePlaceOfTheOld) {
  Installation i;
  const auto before = fs::last_write_time(i.bundle);
  auto replaced = replace_bundle(i.incoming, i.bundle, "solvane", FileSteps::real());
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(i.program(), "new");
  EXPECT_EQ(read_file(i.bundle / "share/doc"), "new doc");
  EXPECT_EQ(read_file(i.bundle / "share/link"), "new");
  EXPECT_GE(fs::last_write_time(i.bundle), before);
  EXPECT_EQ(i.beside(), std::vector<std::string>({"solvane", "solvane/bin", "solvane/bin/solvane", "solvane/share",
                                                  "solvane/share/doc", "solvane/share/link"}));
}

TEST(UpdaterInstall, AFailureAtAnyStepLeavesTheOldBundleAndNoDebris) {
  // The steps in the order a replacement takes them: bring the new bundle beside the old
  // (a rename here), move the old aside, move the new in.
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("rename number " + std::to_string(failing) + " fails");
    Installation i;
    FileSteps steps = FileSteps::real();
    int calls = 0;
    steps.rename = [&, real = steps.rename](const fs::path& from, const fs::path& to) {
      if (++calls == failing) return std::make_error_code(std::errc::no_space_on_device);
      return real(from, to);
    };
    auto replaced = replace_bundle(i.incoming, i.bundle, "solvane", steps);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), failing == 3 ? "Failed to move the new app into place"
                                             : std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_EQ(i.program(), "old");
    EXPECT_EQ(i.beside(), std::vector<std::string>({"solvane", "solvane/bin", "solvane/bin/solvane", "solvane/share",
                                                    "solvane/share/doc"}));
  }

  // Copying from another file system fails the same way.
  Installation i;
  FileSteps steps = FileSteps::real();
  steps.copy_tree = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::io_error); };
  EXPECT_FALSE(replace_bundle(i.incoming, i.bundle, "solvane", steps, nullptr, /*copy=*/true).ok());
  EXPECT_EQ(i.program(), "old");
  EXPECT_EQ(i.beside().size(), 5u);

  // A new bundle that is not one is refused before anything moves.
  fs::remove(i.incoming / "bin/solvane");
  EXPECT_FALSE(replace_bundle(i.incoming, i.bundle, "solvane", FileSteps::real()).ok());
  EXPECT_EQ(i.program(), "old");
}

TEST(UpdaterInstall, AnOldBundleThatCannotBePutBackIsKeptRatherThanLost) {
  Installation i;
  FileSteps steps = FileSteps::real();
  int calls = 0;
  steps.rename = [&, real = steps.rename](const fs::path& from, const fs::path& to) {
    ++calls;
    if (calls >= 3) return std::make_error_code(std::errc::io_error);  // moving in, then back
    return real(from, to);
  };
  ASSERT_FALSE(replace_bundle(i.incoming, i.bundle, "solvane", steps).ok());
  bool kept = false;
  for (const auto& entry : fs::recursive_directory_iterator(i.parent)) {
    if (entry.path().filename() == "solvane" && entry.path().parent_path().filename() == "bin" &&
        read_file(entry.path()) == "old") {
      kept = true;
    }
  }
  EXPECT_TRUE(kept);
}

class PrivilegedInstall : public ::testing::Test {
 protected:
  // What the update unpacked, and an installation the user may not change: moving the old
  // bundle aside is refused, as in a folder of the administrator's.
  void SetUp() override {
    auto made = framework::updater::unpack_tar_gz(
        updater_test::make_tar_gz({{"solvane/bin/solvane", Kind::file, "new", ""}}), i.sandbox.path());
    ASSERT_TRUE(made.ok()) << made.error();
    unpacked.emplace(std::move(*made));
    options.helper = SOLVANE_INSTALL_HELPER;
    options.steps.rename = [real = options.steps.rename, bundle = i.bundle](const fs::path& from, const fs::path& to) {
      if (from == bundle) return std::make_error_code(std::errc::permission_denied);
      return real(from, to);
    };
  }

  // A stand-in for pkexec: a script that logs its arguments, then does `action`.
  void privilege_command(const std::string& action) {
    options.privilege_command = i.sandbox.path() / "pkexec";
    write_file(options.privilege_command,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + (i.sandbox.path() / "args").string() +
                   "\n" + action + "\n");
    fs::permissions(options.privilege_command, fs::perms::owner_all);
  }

  Installation i;
  std::optional<framework::updater::UnpackedBundle> unpacked;
  InstallOptions options;
};

TEST_F(PrivilegedInstall, ARefusedPromptChangesNothing) {
  for (const char* refusal : {"exit 126", "exit 127"}) {
    SCOPED_TRACE(refusal);
    privilege_command(refusal);
    auto installed = framework::updater::install(*unpacked, i.bundle, "solvane", options);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "Authentication failed or was cancelled");
    EXPECT_EQ(i.program(), "old");
  }
}

TEST_F(PrivilegedInstall, TheHelperReplacesTheBundleWithEachPathOneArgument) {
  privilege_command("exec \"$@\"");
  auto installed = framework::updater::install(*unpacked, i.bundle, "solvane", options);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(i.program(), "new");
  const std::string args = read_file(i.sandbox.path() / "args");
  EXPECT_EQ(args, std::string(SOLVANE_INSTALL_HELPER) + "\nsolvane\n" + (unpacked->directory() / "solvane").string() +
                      "\n" + i.bundle.string() + "\n");
  EXPECT_EQ(i.beside().front(), "solvane");
  EXPECT_EQ(i.beside().size(), 3u);  // solvane, bin, bin/solvane: nothing else beside it
}

TEST_F(PrivilegedInstall, TheHelperReplacesOnlyABundleOfTheProgram) {
  privilege_command("exec \"$@\"");
  fs::remove_all(i.bundle / "bin");
  write_file(i.bundle / "precious", "keep");
  auto installed = framework::updater::install(*unpacked, i.bundle, "solvane", options);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error(), ::testing::HasSubstr("not a bundle of solvane"));
  EXPECT_EQ(read_file(i.bundle / "precious"), "keep");
}

}  // namespace
