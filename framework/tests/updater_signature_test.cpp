// Signatures made at test time by the real minisign tool.
#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <string>

#include "files.hpp"
#include "framework/updater/signature.hpp"
#include "temp_dir.hpp"
#include "updater_fixtures.hpp"

namespace {

using framework::updater::check_signed_version;
using framework::updater::decode_public_key;
using framework::updater::decode_signature;
using framework::updater::verify_update;
using updater_test::base64;
using updater_test::MinisignKey;
using updater_test::unbase64;

// The bytes handed to verify_update in every call. To test a wrong archive, a row signs other
// bytes and leaves these as they are.
constexpr const char* kArchive = "the bytes of a release archive\n";
// Shared by a mismatch in the archive bytes and one in the trusted comment, so this text alone
// does not tell which of the two failed.
constexpr const char* kVerificationFailed = "The signature verification failed";
// Expected only when the trusted comment has no version field and the caller requires one.
constexpr const char* kUnsigned =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

// The argument order matters: first the version from the trusted comment, then the one the
// endpoint announced. Both appear as written, so build metadata stays visible, as in "1.0.2+1"
// against "1.0.2".
std::string mismatch(const std::string& signed_for, const std::string& announced) {
  return "The update was signed for version " + signed_for + " but the update endpoint announced version " +
         announced + ". The endpoint response may have been tampered with to force installing a different release.";
}

// GoogleTest builds a new fixture for each test, so each test has its own directories and key.
// `dir_` must stay declared before `key_`, because members are initialised in declaration order
// and `key_` is built from its path. `other_dir_` keeps a second key apart from the files of the
// first.
class UpdaterSignature : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  test_support::TempDir other_dir_;
  MinisignKey key_{dir_.path()};
};

// Each row signs its own bytes with its own signer, but the check is made against kArchive and the
// public key of `key_`. A row therefore fails by differing from those two or through its version.
TEST_F(UpdaterSignature, SignaturesFromTheRealToolAreCheckedAsTheyShouldBe) {
  const MinisignKey other_key(other_dir_.path());
  // `trusted_comment` holds tab-separated fields, `legacy` picks the kind of signature to make,
  // and `signer` is a pointer so that a row can name either key.
  struct Case {
    const char* name;
    const MinisignKey* signer;
    std::string trusted_comment;
    bool legacy;
    std::string signed_bytes;
    std::string announced;
    bool require_signed_version;
    std::optional<std::string> failure;  // none = accepted
  };
  // The version field may stand anywhere in the comment. Turning the requirement off excuses only
  // a missing field: a signed 1.0.2 announced as 1.0.3 is still refused. Versions that do not
  // parse are compared as text, so "nightly" matches "nightly", but "1.0" does not match "1.0.0".
  const Case cases[] = {
      {"prehashed", &key_, "timestamp:1\tversion:1.0.2", false, kArchive, "1.0.2", true, {}},
      {"legacy", &key_, "timestamp:1\tversion:1.0.2", true, kArchive, "1.0.2", true, {}},
      {"version field first", &key_, "version:1.0.2\tfile:x.tar.gz", false, kArchive, "1.0.2", true, {}},
      {"signed version with a v", &key_, "version:v1.0.2", false, kArchive, "1.0.2", true, {}},
      {"no version field, required", &key_, "timestamp:1\tfile:x.tar.gz", false, kArchive, "1.0.2", true,
       kUnsigned},
      {"no version field, not required", &key_, "timestamp:1", false, kArchive, "1.0.2", false, {}},
      {"version differs", &key_, "version:1.0.2", false, kArchive, "1.0.3", true, mismatch("1.0.2", "1.0.3")},
      {"version differs, not required", &key_, "version:1.0.2", true, kArchive, "1.0.3", false,
       mismatch("1.0.2", "1.0.3")},
      {"build metadata differs", &key_, "version:1.0.2+1", false, kArchive, "1.0.2", true,
       mismatch("1.0.2+1", "1.0.2")},
      {"unparsable versions compared as text", &key_, "version:nightly", false, kArchive, "nightly", true, {}},
      {"unparsable signed version", &key_, "version:1.0", false, kArchive, "1.0.0", true, mismatch("1.0", "1.0.0")},
      {"another key", &other_key, "version:1.0.2", false, kArchive, "1.0.2", true,
       "The signature was created with a different key than the one provided"},
      {"other bytes, prehashed", &key_, "version:1.0.2", false, "other bytes", "1.0.2", true, kVerificationFailed},
      {"other bytes, legacy", &key_, "version:1.0.2", true, "other bytes", "1.0.2", true, kVerificationFailed},
  };
  for (const auto& c : cases) {
    const std::string signature = c.signer->sign(c.signed_bytes, c.trusted_comment, c.legacy);
    auto result = verify_update(kArchive, key_.pubkey_base64(), signature, c.announced, c.require_signed_version);
    if (c.failure) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.failure) << c.name;
    } else {
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result ? "" : result.error());
    }
  }
}

// decode_signature is not told which kind to expect, so both are made from the same bytes and
// comment and must be told apart by the file's content. The trusted comment comes back without its
// "trusted comment: " prefix.
TEST_F(UpdaterSignature, TheKindOfSignatureIsReadFromTheFile) {
  using framework::updater::SignatureKind;
  auto legacy = decode_signature(key_.sign(kArchive, "version:1.0.2", true));
  auto prehashed = decode_signature(key_.sign(kArchive, "version:1.0.2", false));
  ASSERT_TRUE(legacy.ok() && prehashed.ok());
  EXPECT_EQ(legacy->kind, SignatureKind::legacy);
  EXPECT_EQ(prehashed->kind, SignatureKind::prehashed);
  EXPECT_EQ(prehashed->trusted_comment, "version:1.0.2");
}

// Decoded signature-file text, edited line by line, then encoded again.
std::vector<std::string> lines_of(const std::string& base64_text) {
  auto text = framework::updater::decode_signature(base64_text);  // makes sure it was valid to start with
  // EXPECT, since ASSERT_TRUE cannot be used in a function that returns a value. Bad input is
  // recorded as a failure and the split still runs.
  EXPECT_TRUE(text.ok());
  const std::string decoded = unbase64(base64_text);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line counts only when a newline ends it: "a\nb\n" gives two entries, and text after the last
  // newline would be dropped.
  for (std::size_t end; (end = decoded.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(decoded.substr(start, end - start));
  }
  return lines;
}

// The terminator also follows the last line, so with the default one the result undoes lines_of
// for a text that ends in a newline.
std::string encode_lines(const std::vector<std::string>& lines, const char* terminator = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + terminator;
  return base64(text);
}

// The bytes of a base64 line with its first two bytes (the algorithm) replaced.
std::string with_algorithm(const std::string& line, const char* algorithm) {
  std::string bytes = unbase64(line);
  // `algorithm` must be two characters long, so that the bytes after it keep their positions and
  // only the algorithm check can object.
  bytes.replace(0, 2, algorithm);
  return base64(bytes);
}

// Starts from a valid key and signature and damages one part per row, so that each error text can
// be traced to that part.
TEST_F(UpdaterSignature, DamagedKeysAndSignaturesFailWithTheirOwnTexts) {
  const std::string pubkey = key_.pubkey_base64();
  const std::string signature = key_.sign(kArchive, "timestamp:1\tversion:1.0.2");
  const auto sig_lines = lines_of(signature);
  ASSERT_EQ(sig_lines.size(), 4u);
  std::string key_text = test_support::read_file(dir_.path() / "key.pub");
  // Takes the text between the first and the last newline, which is the key line of a two-line
  // file. For "c\nKEY\n" the newlines are at 1 and 5, so this is substr(2, 3), "KEY".
  const std::string key_line = key_text.substr(key_text.find('\n') + 1, key_text.rfind('\n') - key_text.find('\n') - 1);

  // Works on a copy, so each edited signature differs from the intact one in a single line.
  auto edited = [&](std::size_t index, const std::string& replacement) {
    auto lines = sig_lines;
    lines[index] = replacement;
    return encode_lines(lines);
  };
  // Announced together with 1.0.3, this comment passes the version comparison. Only the global
  // signature, which covers the trusted comment, can refuse it, hence the verification text and
  // not the mismatch text.
  const std::string trusted_altered = edited(2, "trusted comment: timestamp:1\tversion:1.0.3");

  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string announced;
    std::optional<std::string> failure;  // none = accepted
  };
  // Faults in the outer base64 are reported with the symbol's character code and its offset: the
  // space in "not base64!" is symbol 32 at offset 3. Broken base64 on a line inside the decoded
  // file gives the general minisign encoding error instead.
  const Case cases[] = {
      {"intact", pubkey, signature, "1.0.2", {}},
      {"lines ending in CR LF", pubkey, encode_lines(sig_lines, "\r\n"), "1.0.2", {}},
      {"trusted comment altered to match another announcement", pubkey, trusted_altered, "1.0.3",
       kVerificationFailed},
      {"global signature of another comment", pubkey, edited(3, lines_of(key_.sign(kArchive, "version:1.0.3"))[3]),
       "1.0.2", kVerificationFailed},
      {"pubkey bad symbol", "not base64!", signature, "1.0.2", "Invalid symbol 32, offset 3."},
      {"pubkey bad length", "QUJDR", signature, "1.0.2", "Invalid input length: 5"},
      {"pubkey bad last symbol", "QR==", signature, "1.0.2", "Invalid last symbol 82, offset 1."},
      {"pubkey padding missing", "QUI", signature, "1.0.2", "Invalid padding"},
      {"pubkey padding extra", "QUJD=", signature, "1.0.2", "Invalid padding"},
      {"signature data after padding", pubkey, "QQ=A", "1.0.2", "Invalid symbol 65, offset 3."},
      {"signature not text", pubkey, base64("\xff\xfe\x00\x01"), "1.0.2",
       "failed to decode the update signature: it must be a valid base64 string, and it must be the contents of "
       "the signature file produced by the packaging tool"},
      {"pubkey of one line", base64(key_line + "\n"), signature, "1.0.2", "Invalid encoding in minisign data"},
      {"pubkey of another algorithm", base64("untrusted comment: k\n" + with_algorithm(key_line, "Ex") + "\n"),
       signature, "1.0.2", "This signature algorithm is not supported by this implementation"},
      {"pubkey line cut short", base64("untrusted comment: k\n" + key_line.substr(0, 40) + "\n"), signature,
       "1.0.2", "Invalid encoding in minisign data"},
      {"signature of three lines", pubkey, encode_lines({sig_lines[0], sig_lines[1], sig_lines[2]}), "1.0.2",
       "Invalid encoding in minisign data"},
      {"signature line not base64", pubkey, edited(1, "RUS!!!"), "1.0.2", "Invalid encoding in minisign data"},
      {"signature of another algorithm", pubkey, edited(1, with_algorithm(sig_lines[1], "Xx")), "1.0.2",
       "Unexpected signature algorithm"},
      {"trusted comment prefix missing", pubkey, edited(2, "timestamp:1\tversion:1.0.2"), "1.0.2",
       "Invalid encoding in minisign data"},
      {"global signature cut short", pubkey, edited(3, sig_lines[3].substr(0, 40)), "1.0.2",
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    // The signed version is required throughout, so the accepted rows also prove that the version
    // field was found, including with CR LF line ends.
    auto result = verify_update(kArchive, c.pubkey, c.signature, c.announced, true);
    if (c.failure) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.failure) << c.name;
    } else {
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result ? "" : result.error());
    }
  }
}

}  // namespace
