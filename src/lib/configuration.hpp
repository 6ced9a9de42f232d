// The built-in configuration, fixed when the program is built: identity, start page and
// its security policy, access rules and the updater's settings.
#pragma once

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace solvane {

// Builds the framework context from the compiled-in texts. Only a broken build can make
// it fail. Any thread.
framework::Result<framework::Context> materialiser_configuration();

}  // namespace solvane
