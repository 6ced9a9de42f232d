#include "telechargements/tailles.hpp"

#include <array>

namespace solvane {

std::string taille_lisible(std::uint64_t octets) {
  if (octets < 1000) return std::to_string(octets) + (octets < 2 ? " octet" : " octets");
  static constexpr std::array<const char*, 4> kUnites{" ko", " Mo", " Go", " To"};
  // Tenths of the unit, rounded, computed in integers so that no rounding of a double
  // shows "1000,0 ko" where "1,0 Mo" belongs.
  std::uint64_t diviseur = 1000;
  std::size_t unite = 0;
  auto dixiemes = [&] { return (octets * 10 + diviseur / 2) / diviseur; };
  while (unite + 1 < kUnites.size() && dixiemes() >= 10000) {
    diviseur *= 1000;
    ++unite;
  }
  const std::uint64_t d = dixiemes();
  return std::to_string(d / 10) + "," + std::to_string(d % 10) + kUnites[unite];
}

std::string avancement(std::uint64_t recus, std::optional<std::uint64_t> total) {
  if (!total) return taille_lisible(recus);
  return taille_lisible(recus) + " sur " + taille_lisible(*total);
}

}  // namespace solvane
