// The client with its workstation settings file taken from the command line, so that a
// test can impose a server without touching the machine's real file. The installed
// client has no such way in.
#include <iostream>

#include "demarrage/demarrage.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: solvane_poste WORKSTATION_SETTINGS_FILE\n";
    return 2;
  }
  solvane::OptionsDemarrage options;
  options.reglages_du_poste = argv[1];
  solvane::demarrer(argc, argv, options);
}
