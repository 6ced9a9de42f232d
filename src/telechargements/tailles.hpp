// Sizes of files as a French desktop writes them: "512 octets", "12,4 Mo".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace solvane {

// In units of 1000 (ko, Mo, Go, To), one decimal after a comma from the kilo-octet on.
std::string taille_lisible(std::uint64_t octets);

// How far a transfer has come: "12,4 Mo sur 48,0 Mo", or "12,4 Mo" when the whole is not known.
std::string avancement(std::uint64_t recus, std::optional<std::uint64_t> total);

}  // namespace solvane
