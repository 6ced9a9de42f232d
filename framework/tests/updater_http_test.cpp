// The updater against a real HTTPS server on 127.0.0.1, signed by a test CA that only these
// clients trust, with archives signed by the real minisign tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "framework/updater/endpoint.hpp"
#include "framework/updater/updater.hpp"
#include "framework/url.hpp"
#include "files.hpp"
#include "local_server.hpp"
#include "temp_dir.hpp"
#include "test_ca.hpp"
#include "updater_fixtures.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using framework::Url;
using framework::updater::Update;
using framework::updater::Updater;
using framework::updater::UpdaterConfig;
using framework::updater::UpdaterOptions;
using updater_test::TarEntry;

constexpr const char* kTemplate = "api/updates/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}";
constexpr const char* kCheckPath = "/api/updates/linux/x86_64/tar.gz/1.0.1";

// One canned answer, and what the server saw.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool cut_short = false;  // announce the whole body, send half, close
};

struct Seen {
  std::string path;
  std::string accept;
  std::string user_agent;
};

class UpdaterHttp : public ::testing::Test {
 protected:
  UpdaterHttp() {
    archive_ = updater_test::make_tar_gz({{"app/", TarEntry::Kind::directory, "", ""},
                                          {"app/app", TarEntry::Kind::file, "#!/bin/sh\necho 1.0.2\n", ""}});
  }

  // Answers every GET from the table, by path; an unknown path is a 404.
  void serve(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.path, request.get_header_value("Accept"), request.get_header_value("User-Agent")});
    const auto found = answers_.find(request.path);
    if (found == answers_.end()) {
      response.status = 404;
      return;
    }
    const Answer answer = found->second;
    response.status = answer.status;
    if (!answer.cut_short) {
      response.set_content(answer.body, answer.content_type);
      return;
    }
    response.set_content_provider(answer.body.size(), answer.content_type,
                                  [body = answer.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(body.data(), body.size() / 2);
                                    return false;  // drop the connection
                                  });
  }

  void answer(const std::string& path, Answer value) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(value);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::string download_url() const { return server_.url() + "download/app.tar.gz"; }

  // A manifest offering `version` for this platform, its archive signed for `signed_version`.
  std::string manifest(const std::string& version, const std::string& signed_version) {
    const std::string signature = key_.sign(archive_, "timestamp:1\tversion:" + signed_version);
    framework::json::Value body = {{"version", version},
                                   {"pub_date", "2024-05-01T12:00:00Z"},
                                   {"platforms", {{"linux-x86_64", {{"url", download_url()}, {"signature", signature}}}}}};
    return body.dump();
  }

  framework::Result<Updater> make_updater(const std::string& server_url, bool trust_test_ca = true) {
    UpdaterConfig config;
    config.pubkey = key_.pubkey_base64();
    config.require_signed_version = true;
    auto server = Url::parse(server_url);
    auto endpoint = framework::updater::join_endpoint(*server, kTemplate);
    UpdaterOptions options;
    options.platform = {"linux", "x86_64", "tar.gz"};
    if (trust_test_ca) options.extra_ca_file = ca_.certificate().string();
    options.temporary_parent = sandbox_.path();
    return Updater::create(config, "1.0.1", {*endpoint}, options);
  }

  Updater updater() {
    auto made = make_updater(server_.url());
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }

  test_support::TestCa ca_;
  test_support::TempDir key_dir_;
  test_support::TempDir sandbox_;
  updater_test::MinisignKey key_{key_dir_.path()};
  std::string archive_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
  test_support::LocalServer server_{
      [this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
      },
      ca_.issue()};
};

TEST_F(UpdaterHttp, CheckAnswersGiveNoUpdateAnUpdateOrTheExactFailure) {
  const std::string not_json = "<html>Service en maintenance</html>";
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> offered;  // version of the update, when one is expected
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"204", {204, "", "text/plain"}, {}, {}},
      {"200 with a newer version", {200, manifest("v1.0.2", "1.0.2")}, "1.0.2", {}},
      {"200 with the same version", {200, manifest("1.0.1", "1.0.1")}, {}, {}},
      {"200 with build metadata", {200, manifest("1.0.1+2", "1.0.1+2")}, "1.0.1+2", {}},
      {"404", {404, "absent"}, {}, "Could not fetch a valid release JSON from the remote"},
      {"500", {500, R"({"version":"9.9.9"})"}, {}, "Could not fetch a valid release JSON from the remote"},
      {"non-JSON body", {200, not_json, "text/html"}, {}, framework::json::parse_object(not_json).error()},
      {"manifest cut short", {200, manifest("1.0.2", "1.0.2"), "application/json", true}, {}, {}},
  };
  const Updater checker = updater();
  for (const auto& c : cases) {
    answer(kCheckPath, c.answer);
    auto result = checker.check();
    if (c.answer.cut_short) {
      // The HTTP client's own words; what matters is that half a manifest is no manifest.
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_THAT(result.error(), HasSubstr("ended before")) << c.name;
    } else if (c.failure) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.failure) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      ASSERT_EQ(result->has_value(), c.offered.has_value()) << c.name;
      if (c.offered) {
        const Update& update = **result;
        EXPECT_EQ(update.version, *c.offered) << c.name;
        EXPECT_EQ(update.current_version, "1.0.1") << c.name;
        EXPECT_EQ(update.download_url.href(), download_url()) << c.name;
      }
    }
  }
  const auto requests = seen();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, kCheckPath);
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_EQ(request.user_agent, framework::updater::kUpdaterUserAgent);
  }
}

TEST_F(UpdaterHttp, InsecureEndpointIsRefusedBeforeAnyRequest) {
  test_support::LocalServer plain([this](httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
  });
  auto made = make_updater(plain.url());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_THAT(seen(), IsEmpty());
}

TEST_F(UpdaterHttp, ServerCertificateIsCheckedAgainstTheTrustedAuthorities) {
  answer(kCheckPath, {204, ""});
  auto made = make_updater(server_.url(), /*trust_test_ca=*/false);
  ASSERT_TRUE(made.ok()) << made.error();
  auto result = made->check();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("certificate"));
  EXPECT_THAT(seen(), IsEmpty());
}

TEST_F(UpdaterHttp, AcceptedUpdateIsDownloadedVerifiedAndUnpacked) {
  answer(kCheckPath, {200, manifest("1.0.2", "1.0.2")});
  answer("/download/app.tar.gz", {200, archive_, "application/gzip"});
  const Updater checker = updater();
  auto update = checker.check();
  ASSERT_TRUE(update.ok() && update->has_value()) << (update ? "no update" : update.error());

  auto bundle = checker.download_and_verify(**update);
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  EXPECT_THAT(updater_test::list_tree(bundle->directory()), ElementsAre("app", "app/app"));
  EXPECT_EQ(test_support::read_file(bundle->directory() / "app/app"), "#!/bin/sh\necho 1.0.2\n");
  const auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/download/app.tar.gz");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
  EXPECT_EQ(requests[1].user_agent, framework::updater::kUpdaterUserAgent);
}

TEST_F(UpdaterHttp, FailedDownloadsUnpackNothing) {
  struct Case {
    const char* name;
    std::string manifest;
    std::optional<Answer> download;  // none = the server answers 404
    std::string failure;             // exact, or the HTTP client's words when the body is cut
  };
  const Case cases[] = {
      {"404", manifest("1.0.2", "1.0.2"), {}, "`Download request failed with status: 404 Not Found`"},
      {"503", manifest("1.0.2", "1.0.2"), Answer{503, "busy", "text/plain"},
       "`Download request failed with status: 503 Service Unavailable`"},
      {"body cut short", manifest("1.0.2", "1.0.2"), Answer{200, archive_, "application/gzip", true}, "ended before"},
      {"signed for another version", manifest("1.0.3", "1.0.2"), Answer{200, archive_, "application/gzip"},
       "The update was signed for version 1.0.2 but the update endpoint announced version 1.0.3. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"archive swapped", manifest("1.0.2", "1.0.2"),
       Answer{200, updater_test::make_tar_gz({{"evil", TarEntry::Kind::file, "x", ""}}), "application/gzip"},
       "The signature verification failed"},
  };
  const Updater checker = updater();
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex_);
      answers_.erase("/download/app.tar.gz");
    }
    answer(kCheckPath, {200, c.manifest});
    if (c.download) answer("/download/app.tar.gz", *c.download);
    auto update = checker.check();
    ASSERT_TRUE(update.ok() && update->has_value()) << c.name;
    auto bundle = checker.download_and_verify(**update);
    ASSERT_FALSE(bundle.ok()) << c.name;
    if (c.download && c.download->cut_short) {
      EXPECT_THAT(bundle.error(), HasSubstr(c.failure)) << c.name;
    } else {
      EXPECT_EQ(bundle.error(), c.failure) << c.name;
    }
    EXPECT_THAT(updater_test::list_tree(sandbox_.path()), IsEmpty()) << c.name;
  }
}

// A server that accepts the connection and then says nothing must not hold a check for
// ever: the stall limit ends it (one second here instead of the default two minutes).
TEST(UpdaterStall, SilentServerEndsTheCheckWithATimeOut) {
  test_support::RawServer silent("", test_support::RawServer::After::hold);
  UpdaterConfig config;
  config.pubkey = "unused";
  config.dangerous_insecure_transport_protocol = true;  // the silent peer speaks plain TCP
  UpdaterOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  auto updater = Updater::create(config, "1.0.1", {*Url::parse(silent.url() + "update")}, options);
  ASSERT_TRUE(updater.ok()) << updater.error();
  auto result = updater->check();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_TRUE(silent.wait_for_connections(1, std::chrono::milliseconds(0)));
}

}  // namespace
