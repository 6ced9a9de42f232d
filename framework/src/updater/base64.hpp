// Strict base64 (standard alphabet, padding required, canonical last symbol).
#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater::detail {

// Decodes `text` into bytes. Fails with the texts the updater documents for `pubkey` and
// `signature` (bad symbol, bad length, non-canonical last symbol, bad padding). Pure.
Result<std::string> decode_base64(std::string_view text);

}  // namespace framework::updater::detail
