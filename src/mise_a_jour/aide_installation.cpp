// The helper that replaces an installed bundle the user may not write (a bundle installed for
// every user), run with the administrator's rights by the update, with each path one
// argument: solvane-installation PROGRAM NEW_BUNDLE BUNDLE.
#include "framework/updater/install.hpp"

int main(int argc, char** argv) { return framework::updater::run_install_helper(argc, argv); }
