/*
 * Parses version texts into numbers and identifier lists, writes them back and orders them to
 * decide whether an offered release counts as an update. Version::parse cuts off build metadata,
 * then the pre-release, and hands the pieces to parse_number and parse_identifiers, passing on the
 * first failure. The comparison goes through the three numbers, the pre-release and finally the
 * build metadata, using one list comparison for the last two. That makes build metadata
 * significant here, so "1.0.0+2" ranks above "1.0.0+1".
 */
#include "framework/updater/semver.hpp"

#include <algorithm>
#include <limits>

namespace framework::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty text too, so callers that need a digit must reject emptiness themselves.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) return fail("empty " + std::string(what) + " version number");
  if (!all_digits(text)) return fail("invalid character in " + std::string(what) + " version number");
  if (text.size() > 1 && text.front() == '0') {
    return fail("leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, digit 5 just fits and gives 18446744073709551615; digit 6 lowers the
    // bound to 1844674407370955160 and fails.
    if (value > (kMax - digit) / 10) return fail(std::string(what) + " version number is too large");
    value = value * 10 + digit;
  }
  return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // Without a further dot the count is npos, which takes the rest of the text. An empty text or
    // a trailing dot, as in "rc.", therefore yields an empty identifier and fails below.
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return fail(std::string("empty ") + what + " identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return fail(std::string("invalid character in ") + what + " identifier");
    }
    // Only pre-release numbers are bound to the no-leading-zero rule; build metadata is free text.
    if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return fail("leading zero in numeric pre-release identifier");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) return identifiers;
    start = dot + 1;
  }
}

// Numeric identifiers of any length compare by value; equal values spelled differently
// ("01" against "1", possible in build metadata) fall back to the text to stay a total order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Stripping leading zeros lets length decide first, with no conversion that could overflow:
    // "10" beats "9" because it is longer. For "0" nothing is left; find_first_not_of gives npos,
    // and min() clamps it to the size so that substr does not throw.
    std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto by_length = a_value.size() <=> b_value.size(); by_length != 0) return by_length;
    if (auto by_digits = a_value.compare(b_value) <=> 0; by_digits != 0) return by_digits;
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters or hyphens, so "1.0.0-2" comes before
  // "1.0.0-alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared part is equal the shorter list is less: "alpha" comes before "alpha.1", and no
  // build metadata before some.
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // Testing `out` instead of an index works because parsed identifiers are never empty.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty()) return fail("empty version");

  Version version;
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The plus must be split off before looking for a dash, because build metadata may contain
  // dashes: "1.2.3+a-b" has build "a-b" and no pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    // The flag tells "1.2.3-" from "1.2.3": both leave `pre` empty, but the first must fail with
    // an empty identifier.
    has_pre = true;
  }

  const std::size_t first_dot = core.find('.');
  const std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : core.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return fail("expected MAJOR.MINOR.PATCH");
  auto major = parse_number(core.substr(0, first_dot), "major");
  if (!major) return major.failure();
  auto minor = parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
  if (!minor) return minor.failure();
  auto patch = parse_number(core.substr(second_dot + 1), "patch");
  if (!patch) return patch.failure();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return ids.failure();
    version.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return ids.failure();
    version.build = std::move(*ids);
  }
  return version;
}

// Leading "v"s dropped by parse do not come back: "v1.2.3-rc.1+5" is written as "1.2.3-rc.1+5".
std::string Version::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + join(pre_release);
  if (!build.empty()) text += "+" + join(build);
  return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release outranks its pre-releases, whereas build metadata outranks its absence.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Two releases both have empty lists here, compare equal and go on to the build metadata.
  if (auto order = compare_lists(a.pre_release, b.pre_release); order != 0) return order;
  return compare_lists(a.build, b.build);
}

bool is_update(const Version& offered, const Version& current, bool allow_downgrades) {
  // With current 1.3.0, an offered 1.2.0 counts only when downgrades are allowed. The same version
  // is not an update in either mode.
  return allow_downgrades ? offered != current : offered > current;
}

}  // namespace framework::updater
