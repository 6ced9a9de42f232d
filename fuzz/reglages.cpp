// The two settings decoders, and the address normalisation their values go through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reglages/reglages.hpp"
#include "serveur/adresse.hpp"

namespace {

void normaliser(const std::optional<std::string>& adresse) {
  if (!adresse) return;
  auto url = solvane::normaliser_adresse(*adresse);
  if (!url) return;
  // A canonical address is its own normalisation and ends with "/".
  if (url->href().empty() || url->href().back() != '/') __builtin_trap();
  auto encore = solvane::normaliser_adresse(url->href());
  if (!encore || encore->href() != url->href()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view texte(reinterpret_cast<const char*>(data), size);
  if (auto poste = solvane::decoder_reglages_du_poste(texte)) normaliser(poste->serveur);
  if (auto personnel = solvane::decoder_choix_personnel(texte)) normaliser(personnel->serveur);
  return 0;
}
