// The per-user configuration folder on freedesktop.org systems, where the settings and
// the window states are kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "freedesktop/paths.hpp"

namespace {

// An absolute XDG_CONFIG_HOME wins, even without a home folder. Unset, empty or relative, it gives
// way to .config under the home folder, and with no usable home either the call fails.
TEST(FreedesktopPaths, TheConfigurationFolderFollowsTheXdgRules) {
  struct Case {
    const char* name;
    // nullopt stands for a variable that is not set, "" for one set to nothing.
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // empty = failure
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME set", "/xdg", "/home/user", "/xdg/org.example.app"},
      {"XDG_CONFIG_HOME unset", std::nullopt, "/home/user", "/home/user/.config/org.example.app"},
      {"XDG_CONFIG_HOME empty", "", "/home/user", "/home/user/.config/org.example.app"},
      {"XDG_CONFIG_HOME relative is ignored", "relative", "/home/user", "/home/user/.config/org.example.app"},
      {"XDG_CONFIG_HOME without home", "/xdg", std::nullopt, "/xdg/org.example.app"},
      {"no home", std::nullopt, std::nullopt, ""},
      {"empty home", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are passed in as arguments, so the test leaves the process's environment alone.
    auto folder = framework::freedesktop::config_dir_from("org.example.app", c.xdg, c.home);
    if (c.expected.empty()) {
      ASSERT_FALSE(folder.ok());
      EXPECT_FALSE(folder.error().empty());
    } else {
      // Stops here on failure, because the next line reads a path that a failed result does not
      // hold.
      ASSERT_TRUE(folder.ok()) << folder.error();
      EXPECT_EQ(folder->string(), c.expected);
    }
  }
}

// Paths are compared after dots and extra slashes are resolved: /home/ana/x/.. comes to /home/ana
// and is replaced by Downloads. Whole components count, so /home/anatole, which merely begins with
// the same letters, is kept.
TEST(FreedesktopPaths, ADownloadsFolderDeclaredAsTheHomeFolderCountsAsUndeclared) {
  struct Case {
    std::optional<std::string> declared;  // XDG_DOWNLOAD_DIR as GLib expands it
    std::string expected;
  };
  const Case cases[] = {
      {"/home/ana/Téléchargements", "/home/ana/Téléchargements"},
      {std::nullopt, "/home/ana/Downloads"},
      {"", "/home/ana/Downloads"},
      // Regression: XDG_DOWNLOAD_DIR="$HOME/", the standard way to switch the folder off,
      // sent the server's files among the user's own.
      {"/home/ana/", "/home/ana/Downloads"},
      {"/home/ana", "/home/ana/Downloads"},
      {"/home/ana/.", "/home/ana/Downloads"},
      {"/home/ana//", "/home/ana/Downloads"},
      {"/home/ana/x/..", "/home/ana/Downloads"},
      {"/home/anatole", "/home/anatole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared.value_or("(none)"));
    std::optional<std::filesystem::path> declared;
    // An empty declaration becomes an empty path, not a missing one, so the two cases stay
    // distinct.
    if (c.declared) declared.emplace(*c.declared);
    EXPECT_EQ(framework::freedesktop::downloads_dir_from(declared, "/home/ana").string(), c.expected);
  }
}

}  // namespace
