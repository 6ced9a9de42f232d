/*
 * Joins origins in their given order, keeping duplicates; the separator goes in only once the list
 * holds something, so none leads or trails.
 */
#include "negotiate_list.hpp"

namespace framework::detail {

std::string negotiate_trusted_list(const std::vector<Origin>& origins) {
  std::string list;
  for (const Origin& origin : origins) {
    if (origin.is_opaque()) continue;
    const std::string text = origin.serialize();
    if (text.find(',') != std::string::npos) continue;
    if (!list.empty()) list += ',';
    list += text;
  }
  return list.empty() ? "about:blank" : list;
}

}  // namespace framework::detail
