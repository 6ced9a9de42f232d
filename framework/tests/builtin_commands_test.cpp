// The framework's own commands: what the page bridge offers has a handler behind it, and
// every core module with a default set has a command in it.
#include "app/builtin_commands.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::detail::builtin_command;
using framework::detail::builtin_commands;
using framework::detail::bridge_script;
using framework::detail::core_modules;

TEST(BuiltinCommands, EveryOfferedCommandHasAHandlerAndAMethodOnThePage) {
  const std::string script = bridge_script("null");
  for (const auto& command : builtin_commands()) {
    const std::string name(command.name);
    const auto* entry = builtin_command(command.name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(static_cast<bool>(entry->run)) << name;
    EXPECT_NE(script.find('"' + name + '"'), std::string::npos) << name;
  }
  EXPECT_EQ(builtin_command("core.unknown"), nullptr);
}

TEST(BuiltinCommands, EveryCoreModuleHasACommand) {
  for (std::string_view module : core_modules()) {
    bool found = false;
    for (const auto& command : builtin_commands()) found = found || (command.core && command.group == module);
    EXPECT_TRUE(found) << module;
  }
}

}  // namespace
