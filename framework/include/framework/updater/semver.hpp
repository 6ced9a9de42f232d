// Semantic versions (2.0.0 syntax) with the updater's order: the usual precedence, then
// build metadata as a last criterion, so that 1.0.1+2 is newer than 1.0.1.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-", in order
  std::vector<std::string> build;        // identifiers after "+", in order

  // Parses "MAJOR.MINOR.PATCH[-pre][+build]" after dropping every leading "v". Fails with
  // a short description of the first fault. Pure; any thread.
  static Result<Version> parse(std::string_view text);

  // The canonical text, without any leading "v".
  std::string to_string() const;

  // Total order: major, minor, patch; a pre-release sorts below its release; pre-release
  // identifiers, then build identifiers, compared field by field (numeric ones by value and
  // below alphanumeric ones, a shorter list first when one is a prefix of the other), a
  // version without build metadata sorting below the same version with it.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Whether `offered` should be proposed to a user running `current`: strictly newer, or
// merely different when downgrades are allowed.
bool is_update(const Version& offered, const Version& current, bool allow_downgrades);

}  // namespace framework::updater
