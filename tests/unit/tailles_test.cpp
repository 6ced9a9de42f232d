// Sizes as the progress lines write them.
#include <gtest/gtest.h>

#include "telechargements/tailles.hpp"

namespace solvane {
namespace {

TEST(TailleLisible, WritesFrenchUnitsWithADecimalComma) {
  const struct {
    std::uint64_t octets;
    const char* texte;
  } cas[] = {
      {0, "0 octet"},
      {1, "1 octet"},
      {999, "999 octets"},
      {1000, "1,0 ko"},
      {1049, "1,0 ko"},
      {1050, "1,1 ko"},
      {999'949, "999,9 ko"},
      {999'950, "1,0 Mo"},  // rounded up into the next unit, never "1000,0 ko"
      {12'400'000, "12,4 Mo"},
      {48'000'000, "48,0 Mo"},
      {1'500'000'000, "1,5 Go"},
      {2'000'000'000'000'000, "2000,0 To"},  // the largest unit keeps counting
  };
  for (const auto& c : cas) EXPECT_EQ(taille_lisible(c.octets), c.texte) << c.octets;
}

TEST(Avancement, NamesTheWholeOnlyWhenItIsKnown) {
  EXPECT_EQ(avancement(12'400'000, 48'000'000), "12,4 Mo sur 48,0 Mo");
  EXPECT_EQ(avancement(12'400'000, std::nullopt), "12,4 Mo");
}

}  // namespace
}  // namespace solvane
