// The client's privileged installation helper, run as root for an ordinary user the way
// pkexec runs it: it installs nothing but what the build's own key signed, newer, with clean
// modes, whatever the caller crafts. The install rules themselves are the framework's tests.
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
using test_support::read_file;
using test_support::write_file;
using updater_test::TarEntry;

using Files = updater_test::BundleFiles;
using updater_test::beside;
using updater_test::snapshot;

// Where the client's bundle keeps its installation helper on this platform.
const std::string& helper_in_bundle() {
  static const std::string path = framework::freedesktop::bundle_helper(solvane::kNomAideInstallation).string();
  return path;
}

// The client's own layout, from its built-in configuration.
const updater::BundleLayout& layout() {
  static const updater::BundleLayout made = [] {
    auto context = solvane::materialiser_configuration();
    if (!context) throw std::runtime_error(context.error());
    return solvane::disposition_paquet(context->package.package_name, context->identifier);
  }();
  return made;
}
std::string program_path() { return "bin/" + layout().program; }
std::string list_path() { return layout().file_list.generic_string(); }
std::string list_of(const Files& files) { return updater_test::list_of(files); }
void lay_out(const fs::path& bundle, const Files& files) { updater_test::lay_out(bundle, files, list_path()); }

Files bundle_files(const std::string& edition) {
  return {{program_path(), "program " + edition}, {"share/doc/lisez-moi", "documentation " + edition}};
}

// A release archive of `files`, listed, under one top folder.
std::string release(const Files& files, std::vector<TarEntry> extra = {}) {
  return updater_test::release("solvane", files, list_path(), std::move(extra));
}

// The build's own key pair, which the helper carries the public half of; none when the
// build was given the organisation's key.
fs::path development_key_dir() {
#ifdef SOLVANE_DEVELOPMENT_KEY_DIR
  return SOLVANE_DEVELOPMENT_KEY_DIR;
#else
  return {};
#endif
}

// The privileged helper, run as root the way pkexec runs it (a clean environment and
// PKEXEC_UID naming the user who asked), with arguments and files that user crafted.
class PrivilegedHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the helper installs as root: these cases run as root";
    if (development_key_dir().empty()) GTEST_SKIP() << "built with the organisation's key: no secret key to sign with";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    caller_ = nobody->pw_uid;
    caller_group_ = nobody->pw_gid;
    ASSERT_EQ(::chown(caller_dir_.path().c_str(), caller_, caller_group_), 0);
    lay_out(bundle_, installed_files());
    fs::permissions(sandbox_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    auto own = updater::Version::parse(SOLVANE_VERSION_TEXTE);
    ASSERT_TRUE(own.ok());
    own_version_ = own->to_string();
    newer_ = updater::Version{own->major, own->minor, own->patch + 1, {}, {}}.to_string();
  }

  Files installed_files() const {
    Files files = bundle_files("old");
    files[helper_in_bundle()] = read_file(SOLVANE_INSTALL_HELPER);
    return files;
  }

  // A release of `version` (the files' edition), signed by the build's own key for it.
  std::string signed_for(const std::string& archive, const std::string& version) const {
    return build_key_.sign(archive, "timestamp:1\tversion:" + version);
  }

  // A file of the caller's, as the client writes the downloaded archive.
  fs::path caller_file(const std::string& name, const std::string& bytes) const {
    const fs::path path = caller_dir_.path() / name;
    write_file(path, bytes);
    EXPECT_EQ(::chown(path.c_str(), caller_, caller_group_), 0);
    return path;
  }

  test_support::RunResult run_helper(const fs::path& helper, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"env", "-i", "PKEXEC_UID=" + std::to_string(caller_), "PATH=/usr/bin:/bin",
                                  helper.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run(argv);
  }

  test_support::TempDir sandbox_;
  test_support::TempDir caller_dir_;
  test_support::TempDir key_dir_;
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
    EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u);
  }
  EXPECT_EQ(beside(parent_), (std::vector<std::string>{".solvane.lock", "solvane"}));
}

TEST_F(PrivilegedHelper, WhatTheCallerCraftsChangesNothing) {
  const std::string archive = release(bundle_files("new"));
  test_support::TempDir other_key_dir;
  const updater_test::MinisignKey other_key(other_key_dir.path());
  const fs::path secret = sandbox_.path() / "secret";
  write_file(secret, "root's own");
  ::chmod(secret.c_str(), 0600);

  struct Case {
    const char* name;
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
         const std::string linked = release(bundle_files("new"), {{"solvane/share/bin", TarEntry::Kind::symlink, "", "../bin"}});
         return std::vector<std::string>{caller_file("a", linked), signed_for(linked, newer_), newer_};
       },
       nullptr, "share/bin"},
      {"the archive is a link to a file only root may read",
       [&] {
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
         return std::vector<std::string>{caller_file("a", archive), signed_for(archive, newer_), newer_};
       },
       nullptr, "others may change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock file is what any installation leaves beside the bundle, by design.
    auto before = snapshot(parent_);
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

  const auto misused = run_helper(helper_, {caller_file("a", archive).string(), "signature"});
  EXPECT_EQ(misused.status, 2) << misused.output;
}

TEST_F(PrivilegedHelper, TheClientAsksTheHelperWithTheArchiveItsSignatureAndVersionAndReportsARefusal) {
  // The client, as the ordinary user, in front of the root-owned bundle: it writes the
  // archive to a private file and runs the privilege command with the helper, that file,
  // the signature and the version, each one argument; here a stand-in for pkexec notes
  // them and answers as a refused (126) or cancelled (127) prompt would.
  const std::string archive = release(bundle_files("new"));
  const updater::Update offer{newer_, own_version_, *framework::Url::parse("https://example.invalid/a.tar.gz"),
                              "signature ; $(rm -rf ~) 'quoted'", {}, {}};
  const fs::path stand_in = caller_dir_.path() / "pkexec";
  write_file(stand_in, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\ncp \"$2\" \"$(dirname \"$0\")/handed\"\n"
                       "exit $ANSWER\n");
  ::chmod(stand_in.c_str(), 0755);
  ::chmod(caller_dir_.path().c_str(), 0755);
  for (const char* answer : {"126", "127"}) {
    SCOPED_TRACE(answer);
    const auto before = snapshot(parent_);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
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
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(said, "Authentication failed or was cancelled");

    const std::string args = read_file(caller_dir_.path() / "args");
    const std::string handed_path = args.substr(args.find('\n') + 1, args.find('\n', args.find('\n') + 1) - args.find('\n') - 1);
    EXPECT_EQ(args, helper_.string() + "\n" + handed_path + "\n" + offer.signature + "\n" + offer.version + "\n");
    EXPECT_EQ(read_file(caller_dir_.path() / "handed"), archive);
    EXPECT_FALSE(fs::exists(handed_path)) << "the handed archive is removed afterwards";
    EXPECT_EQ(snapshot(parent_), before);
  }
}

}  // namespace
