/*
 * Checks the two steps that updater settings go through. decode_updater_config_text turns a JSON
 * section into an UpdaterConfig or a failure text, and Updater::create then judges a configuration
 * together with the current version and the endpoints. Failure texts are compared whole, so
 * rewording one means changing it here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/updater/config.hpp"
#include "framework/updater/updater.hpp"
#include "framework/url.hpp"

namespace {

using framework::Url;
using framework::updater::decode_updater_config_text;
using framework::updater::Updater;
using framework::updater::UpdaterConfig;

constexpr const char* kInsecure = "The configured updater endpoint must use a secure protocol like `https`.";

// Only pubkey is required. Keys left out give an empty endpoint list and switches that are off.
TEST(UpdaterConfig, TheApplicationsSectionDecodesWithDefaultsForTheRest) {
  auto config = decode_updater_config_text(
      R"({"pubkey":"UFVCS0VZ","requireSignedVersion":true,"windows":{"installMode":"passive"}})");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->pubkey, "UFVCS0VZ");
  EXPECT_TRUE(config->require_signed_version);
  EXPECT_TRUE(config->endpoints.empty());
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(config->allow_downgrades);
  EXPECT_EQ(config->windows.install_mode, "passive");
}

// The two dangerousAccept keys pass here because they are false; the same keys set to true are
// refused in the next test.
TEST(UpdaterConfig, EveryAcceptedKeyIsRead) {
  auto config = decode_updater_config_text(R"({"pubkey":"K","endpoints":["https://a.example/u","https://b.example/u"],
      "dangerousInsecureTransportProtocol":true,"dangerousAcceptInvalidCerts":false,
      "dangerousAcceptInvalidHostnames":false,"allowDowngrades":true,
      "windows":{"installMode":"quiet","installerArgs":["/S","/D"]}})");
  ASSERT_TRUE(config.ok()) << config.error();
  // The size is asserted first because the next line indexes the second element.
  ASSERT_EQ(config->endpoints.size(), 2u);
  EXPECT_EQ(config->endpoints[1].href(), "https://b.example/u");
  EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(config->allow_downgrades);
  EXPECT_EQ(config->windows.install_mode, "quiet");
  EXPECT_EQ(config->windows.installer_args, (std::vector<std::string>{"/S", "/D"}));
}

// Each section has one fault, so the expected message does not depend on the order of the checks.
// Unknown keys are refused at both levels: ignoring the misspelt requireSignedVersoin would leave
// that requirement off without a word.
TEST(UpdaterConfig, FaultySectionsAreRefused) {
  const struct {
    const char* json;
    const char* failure;
  } cases[] = {
      {R"({"requireSignedVersion":true})", "missing field `pubkey`"},
      {R"({"pubkey":"K","requireSignedVersoin":true})", "unknown field `requireSignedVersoin`"},
      {R"({"pubkey":"K","requireSignedVersion":"yes"})",
       "invalid type for `requireSignedVersion`: expected a boolean, found string"},
      {R"({"pubkey":"K","dangerousAcceptInvalidCerts":true})",
       "`dangerousAcceptInvalidCerts` is not supported: TLS verification is never switched off"},
      {R"({"pubkey":"K","dangerousAcceptInvalidHostnames":true})",
       "`dangerousAcceptInvalidHostnames` is not supported: TLS verification is never switched off"},
      {R"({"pubkey":"K","windows":{"installMode":"loud"}})",
       "invalid value for `installMode`: expected \"passive\", \"basicUi\" or \"quiet\""},
      {R"({"pubkey":"K","windows":{"mode":"quiet"}})", "unknown field `mode`"},
      {R"({"pubkey":"K","endpoints":"https://a.example/"})",
       "invalid type for `endpoints`: expected an array, found string"},
      {R"({"pubkey":"K","windows":{"installerArgs":[1]}})",
       "invalid type for an item of `installerArgs`: expected a string, found number"},
  };
  for (const auto& c : cases) {
    auto config = decode_updater_config_text(c.json);
    ASSERT_FALSE(config.ok()) << c.json;
    EXPECT_EQ(config.error(), c.failure) << c.json;
  }
}

TEST(UpdaterCreate, EndpointsAreCheckedBeforeAnyRequest) {
  // Endpoints are handed over separately, and those inside the configuration stay empty. A null
  // endpoint therefore stands for an empty list, the case that must report that none is
  // configured.
  const auto make = [](bool insecure, const char* endpoint, const char* version = "1.0.1") {
    UpdaterConfig config;
    config.pubkey = "K";
    config.dangerous_insecure_transport_protocol = insecure;
    std::vector<Url> endpoints;
    // Dereferences the parse result unchecked, so endpoints in the table must be valid URLs.
    if (endpoint != nullptr) endpoints.push_back(*Url::parse(endpoint));
    return Updater::create(config, version, endpoints);
  };
  const struct {
    bool insecure;
    const char* endpoint;
    const char* version;
    const char* failure;  // null = built
  } cases[] = {
      {false, "https://h.example/u", "1.0.1", nullptr},
      {false, "http://127.0.0.1:8080/u", "1.0.1", kInsecure},
      {false, "http://localhost/u", "1.0.1", kInsecure},
      {true, "http://127.0.0.1:8080/u", "1.0.1", nullptr},
      {false, nullptr, "1.0.1", "no updater endpoint is configured"},
      {false, "https://h.example/u", "1.0", "invalid current version: expected MAJOR.MINOR.PATCH"},
  };
  for (const auto& c : cases) {
    auto updater = make(c.insecure, c.endpoint, c.version);
    // The null check is needed because a std::string cannot be built from a null pointer.
    const std::string name = std::string(c.endpoint ? c.endpoint : "(none)") + " " + c.version;
    if (c.failure == nullptr) {
      // The streamed text is evaluated only when the check fails, so error() is not called on an
      // updater that was built.
      EXPECT_TRUE(updater.ok()) << name << ": " << updater.error();
    } else {
      ASSERT_FALSE(updater.ok()) << name;
      EXPECT_EQ(updater.error(), c.failure) << name;
    }
  }
}

}  // namespace
