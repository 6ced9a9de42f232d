// The program's entry point and the assembly of the application.
#pragma once

#include "framework/app.hpp"
#include "framework/context.hpp"

namespace solvane {

// Materialises the built-in configuration, assembles the application and runs its
// event loop. Does not return: the process ends from within the loop, or aborts with
// its failure text on standard error.
[[noreturn]] void demarrer();

// The application with its services, commands, menu-event listener and set-up step, in
// the order the framework initialises them. Tests run it on the in-memory backend.
framework::AppBuilder assembler(framework::Context context);

}  // namespace solvane
