/*
 * Passes the command line to demarrer; main then returns 0 implicitly.
 */
#include "demarrage/demarrage.hpp"

int main(int argc, char** argv) { solvane::demarrer(argc, argv); }
