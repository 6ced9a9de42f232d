#include "demarrage/demarrage.hpp"

int main() { solvane::demarrer(); }
