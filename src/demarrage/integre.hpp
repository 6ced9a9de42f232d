// Files compiled into the program by the build (config/CMakeLists.txt): the start page,
// the hash source of its script, and the built-in configuration's texts.
#pragma once

#include <span>
#include <string_view>

#include "framework/assets.hpp"

namespace solvane::integre {

std::span<const framework::EmbeddedFile> embedded_files();
// "application", "permissions", "capability", "window-icon"; "" when unknown.
std::string_view embedded_text(std::string_view name);
// "script": the CSP source 'sha256-…' of the start page's script.
std::string_view embedded_sha256(std::string_view name);

}  // namespace solvane::integre
