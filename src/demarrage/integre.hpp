// Files compiled into the program by the build (config/CMakeLists.txt): the start page,
// the hash source of its script, and the built-in configuration's texts.
#pragma once

#include <span>
#include <string_view>

#include "framework/assets.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"

namespace solvane::integre {

std::span<const framework::EmbeddedFile> embedded_files();
// "application", "permissions", "capability", "window-icon"; "" when unknown.
std::string_view embedded_text(std::string_view name);
// "script": the CSP source 'sha256-…' of the start page's script.
std::string_view embedded_sha256(std::string_view name);

// The built-in configuration ("application"), decoded: fails only when the build embedded
// something that is not a JSON object.
inline framework::Result<framework::json::Value> application() {
  auto objet = framework::json::parse_object(embedded_text("application"));
  if (!objet) return framework::fail("application configuration: " + objet.error());
  return objet;
}

}  // namespace solvane::integre
