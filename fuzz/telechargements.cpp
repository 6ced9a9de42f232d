// The download-name chooser: whatever name the server suggests and whatever the folder
// holds, the file lands directly in the Downloads folder under a usable name that is free.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "telechargements/telechargements.hpp"

namespace fs = std::filesystem;

// The input: a byte (how many names are taken), a byte (the name length limit, from 16 up),
// the suggested name, a line feed, the download's address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned taken = data[0];
  const std::size_t longest = 16 + data[1] % 240;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t line = rest.find('\n');
  const std::string suggested(rest.substr(0, line));
  auto url = framework::Url::parse(line == std::string_view::npos ? "https://exemple.fr/" : rest.substr(line + 1));
  if (!url) return 0;

  const fs::path folder = "/home/u/Téléchargements";
  unsigned asked = 0;
  const auto exists = [&](const fs::path&) { return asked++ < taken; };
  const fs::path chosen = solvane::choisir_destination(folder, fs::path(suggested), *url, exists, longest);

  if (chosen.parent_path() != folder) __builtin_trap();
  const std::string name = chosen.filename().string();
  if (name.empty() || name == "." || name == ".." || name.size() > longest) __builtin_trap();
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) __builtin_trap();
  }
  if (asked != taken + 1) __builtin_trap();  // the first free name, and never a taken one
  return 0;
}
