// Reads a release as the client's updater will: decodes latest.json with the updater's
// manifest decoder, picks this platform's entry, then verifies the archive's bytes with the
// signature from the manifest against a public key (the one built into the released client).
//   check_release LATEST_JSON ARCHIVE PUBKEY_BASE64
// Prints one JSON object: the platform keys tried, the version, url and signature chosen,
// and "verified" (true, or the updater's failure text). Exits 0 when everything held.
#include <iostream>
#include <string>

#include "files.hpp"
#include "framework/json.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/signature.hpp"

int main(int argc, char** argv) try {
  if (argc != 4) {
    std::cerr << "usage: check_release LATEST_JSON ARCHIVE PUBKEY_BASE64\n";
    return 2;
  }
  using namespace framework::updater;
  const auto keys = platform_keys(build_platform());
  framework::json::Value report = framework::json::Value::object();
  report["keys"] = keys;

  auto manifest = decode_manifest(test_support::read_file(argv[1]));
  if (!manifest) {
    std::cerr << "manifest: " << manifest.error() << "\n";
    return 1;
  }
  auto release = select_release(*manifest, keys);
  if (!release) {
    std::cerr << "release: " << release.error() << "\n";
    return 1;
  }
  report["version"] = manifest->version.to_string();
  report["pub_date"] = manifest->pub_date ? framework::json::Value(*manifest->pub_date) : framework::json::Value();
  report["url"] = release->url.href();
  report["signature"] = release->signature;

  auto verified = verify_update(test_support::read_file(argv[2]), argv[3], release->signature,
                                manifest->version.to_string(), /*require_signed_version=*/true);
  report["verified"] = verified ? framework::json::Value(true) : framework::json::Value(verified.error());
  std::cout << report.dump() << std::endl;
  return verified ? 0 : 1;
} catch (const std::exception& e) {
  std::cerr << e.what() << "\n";
  return 1;
}
