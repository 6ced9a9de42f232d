#include "lib/demarrage.hpp"

int main() { solvane::demarrer(); }
