// Domain to ASCII: UTS #46 processing through ICU, plus the URL Standard's own checks.

#include <unicode/uidna.h>

#include <cstdint>
#include <string>

#include "ascii.hpp"
#include "framework/url.hpp"
#include "host.hpp"

namespace framework {
namespace {

// ICU's UTS #46 object is immutable and may be shared by every thread. It is kept for
// the life of the process so that no thread can use it after a static destructor ran.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // UseSTD3ASCIIRules stays off; CheckHyphens and VerifyDnsLength are applied by masking
    // ICU's error bits below, since ICU always reports them.
    const UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Error bits that CheckHyphens=false makes irrelevant.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// Error bits that only VerifyDnsLength=true reports.
constexpr std::uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail("international domain names are not available");
  if (domain.size() > INT32_MAX / 4) return fail("domain name too long");
  const auto length = static_cast<std::int32_t>(domain.size());
  // Mapping rarely grows a name by much; retry once with the size ICU asks for.
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written = uidna_nameToASCII_UTF8(
        idna, domain.data(), length, out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(written) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail("invalid international domain name");
    std::uint32_t ignored = kHyphenErrors;
    if (!be_strict) ignored |= kLengthErrors;
    if ((info.errors & ~ignored) != 0) return fail("invalid international domain name");
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return fail("invalid international domain name");
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  // An all-ASCII name is only lower-cased: its "xn--" labels are taken as they are,
  // without decoding and checking their Punycode.
  Result<std::string> result = (!be_strict && url_detail::is_ascii(domain))
                                   ? Result<std::string>(url_detail::ascii_lowercase(domain))
                                   : uts46_to_ascii(domain, be_strict);
  if (!result) return result;
  if (result->empty()) return fail("empty host");
  for (char c : *result) {
    if (url_detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden character in domain name");
    }
  }
  return result;
}

}  // namespace framework
