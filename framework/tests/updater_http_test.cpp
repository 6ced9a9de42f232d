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

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using framework::Url;
using framework::updater::Update;
using framework::updater::Updater;
using framework::updater::UpdaterConfig;
using framework::updater::UpdaterOptions;
using updater_test::TarEntry;

constexpr const char* kTemplate = "api/updates/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}";
// What kTemplate becomes with the platform and version that make_updater passes: linux, x86_64,
// tar.gz and 1.0.1. If one of those changes, this must follow, or serve finds no answer for the
// check and gives 404.
constexpr const char* kCheckPath = "/api/updates/linux/x86_64/tar.gz/1.0.1";

// One canned answer, and what the server saw.
struct Answer {
  // Tests fill this struct by position, for example {302, "", "text/plain", false, false, false,
  // url} for a redirect, so a field added in the middle would shift the meaning of the existing
  // rows.
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool cut_short = false;  // announce the whole body, send half, close
  bool unannounced = false;  // send the body in chunks, its length never announced
  bool endless = false;      // chunks that never end (bounded only by the test's own limit)
  std::string location{};    // a redirect's target
};

// Taken from the request as it arrives; a header the client did not send is recorded as an empty
// string.
struct Seen {
  std::string path;
  std::string accept;
  std::string user_agent;
};

// Each test gets its own HTTPS server, key pair and answer table. The handler may run on a thread
// of the HTTP library while the test changes the table, so mutex_ guards both answers_ and seen_.
class UpdaterHttp : public ::testing::Test {
 protected:
  UpdaterHttp() {
    // manifest() signs these bytes whatever address it is given, so a test passes verification by
    // serving archive_ and can make it fail by serving other bytes.
    archive_ = updater_test::make_tar_gz({{"app/", TarEntry::Kind::directory, "", ""},
                                          {"app/app", TarEntry::Kind::file, "#!/bin/sh\necho 1.0.2\n", ""}});
  }

  // Answers every GET from the table, by path; an unknown path is a 404.
  void serve(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so requests that end in a 404 are counted as well.
    seen_.push_back({request.path, request.get_header_value("Accept"), request.get_header_value("User-Agent")});
    const auto found = answers_.find(request.path);
    if (found == answers_.end()) {
      response.status = 404;
      return;
    }
    // The content providers below run after this function has returned and released the lock. They
    // therefore capture copies of the body instead of referring to the table.
    const Answer answer = found->second;
    response.status = answer.status;
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    // This comes before the cut_short test, so an answer that sets both is sent in chunks and in
    // full.
    if (answer.unannounced || answer.endless) {
      response.set_chunked_content_provider(
          answer.content_type, [body = answer.body, endless = answer.endless, sent = std::size_t{0}](
                                   std::size_t, httplib::DataSink& sink) mutable {
            if (!endless) {
              // The whole body goes out in one call, and done() sends the closing chunk that tells
              // the client the answer is complete.
              sink.write(body.data(), body.size());
              sink.done();
              return true;
            }
            // A client that hangs up ends it; 256 MiB is where the test gives up on it.
            const std::string block(64 * 1024, 'x');
            // Counted before the test and kept between calls by the mutable lambda: blocks of 64
            // KiB reach 256 MiB at the 4096th call, which sends nothing and returns false, so at
            // most 4095 blocks go out.
            sent += block.size();
            return sent < (std::size_t{256} << 20) && sink.write(block.data(), block.size());
          });
      return;
    }
    if (!answer.cut_short) {
      response.set_content(answer.body, answer.content_type);
      return;
    }
    // The full size is announced in the headers, so the client can tell that bytes are missing
    // when the connection drops.
    response.set_content_provider(answer.body.size(), answer.content_type,
                                  [body = answer.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    // Half rounded down: a body of 101 bytes sends 50.
                                    sink.write(body.data(), body.size() / 2);
                                    return false;  // drop the connection
                                  });
  }

  void answer(const std::string& path, Answer value) {
    std::lock_guard lock(mutex_);
    // A later answer for the same path replaces the earlier one, which is how a test goes from
    // case to case on one server.
    answers_[path] = std::move(value);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    // Returned as a copy, so the test can read it without holding the lock.
    return seen_;
  }

  // The last segment matters: app.tar.gz is the file name that a signature's file field is
  // compared with.
  std::string download_url() const { return server_.url() + "download/app.tar.gz"; }

  // A manifest offering `version` for this platform, its archive signed for `signed_version`
  // (and for the file `signed_file`, when given) and downloaded from `url`.
  std::string manifest(const std::string& version, const std::string& signed_version,
                       const std::string& signed_file = "", const std::string& url = "") {
    // Fields are separated by tabs, as in "timestamp:1\tversion:1.0.2\tfile:app.tar.gz". The
    // signed version is a separate argument from the announced one so that a test can make them
    // disagree.
    std::string comment = "timestamp:1\tversion:" + signed_version;
    if (!signed_file.empty()) comment += "\tfile:" + signed_file;
    // Each call runs the minisign tool, so the signature is a real one over archive_.
    const std::string signature = key_.sign(archive_, comment);
    framework::json::Value body = {
        {"version", version},
        {"pub_date", "2024-05-01T12:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", url.empty() ? download_url() : url}, {"signature", signature}}}}}};
    return body.dump();
  }

  // The result is handed back unchecked, so a test can look at a refusal; updater() serves those
  // that need a working one.
  framework::Result<Updater> make_updater(const std::string& server_url, bool trust_test_ca = true) {
    UpdaterConfig config;
    config.pubkey = key_.pubkey_base64();
    config.require_signed_version = true;
    // The parsed address and the joined endpoint are both dereferenced without a check, so
    // server_url has to be a valid address.
    auto server = Url::parse(server_url);
    auto endpoint = framework::updater::join_endpoint(*server, kTemplate);
    UpdaterOptions options;
    options.platform = {"linux", "x86_64", "tar.gz"};
    // Without this file the server's certificate has no authority the client knows, which is what
    // the certificate test relies on.
    if (trust_test_ca) options.extra_ca_file = ca_.certificate().string();
    // Read when the updater is made, so a test has to set max_archive_bytes_ first and then make a
    // new updater.
    config.max_archive_bytes = max_archive_bytes_;
    return Updater::create(config, "1.0.1", {*endpoint}, options);
  }

  Updater updater() {
    auto made = make_updater(server_.url());
    // Throws because gtest's ASSERT macros return nothing and so cannot be used in a function that
    // returns a value.
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }

  test_support::TestCa ca_;
  test_support::TempDir key_dir_;
  std::size_t max_archive_bytes_ = UpdaterConfig{}.max_archive_bytes;
  updater_test::MinisignKey key_{key_dir_.path()};
  std::string archive_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
  // Declared after everything it needs: ca_ must exist to issue the certificate, and since members
  // are destroyed in reverse order, the server goes before the table, the log and the mutex its
  // handler uses.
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
  // A row with neither a version nor a failure expects a successful check without an update,
  // except the cut manifest, which is handled apart. "v1.0.2" must come back as "1.0.2", and
  // 1.0.1+2 must count as an update of 1.0.1. The 500 answer carries a version on purpose, to show
  // that the status decides before the body.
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
        // The first star opens the Result, the second the optional inside it.
        const Update& update = **result;
        EXPECT_EQ(update.version, *c.offered) << c.name;
        EXPECT_EQ(update.current_version, "1.0.1") << c.name;
        EXPECT_EQ(update.download_url.href(), download_url()) << c.name;
      }
    }
  }
  const auto requests = seen();
  // Equal counts mean one request for each check, so neither an error status nor a cut body leads
  // to a retry.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, kCheckPath);
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_EQ(request.user_agent, framework::updater::kUpdaterUserAgent);
  }
}

TEST_F(UpdaterHttp, InsecureEndpointIsRefusedBeforeAnyRequest) {
  // Made without a certificate, so it speaks plain HTTP. It shares serve(), so a request reaching
  // it would appear in seen().
  test_support::LocalServer plain([this](httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
  });
  auto made = make_updater(plain.url());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_THAT(seen(), IsEmpty());
}

TEST_F(UpdaterHttp, ServerCertificateIsCheckedAgainstTheTrustedAuthorities) {
  // With a good answer ready, a failed check can only come from the connection itself.
  answer(kCheckPath, {204, ""});
  auto made = make_updater(server_.url(), /*trust_test_ca=*/false);
  ASSERT_TRUE(made.ok()) << made.error();
  auto result = made->check();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("certificate"));
  // The handshake fails before any HTTP request is sent, so the handler never ran.
  EXPECT_THAT(seen(), IsEmpty());
}

TEST_F(UpdaterHttp, AcceptedUpdateIsDownloadedAndVerified) {
  answer(kCheckPath, {200, manifest("1.0.2", "1.0.2")});
  answer("/download/app.tar.gz", {200, archive_, "application/gzip"});
  const Updater checker = updater();
  auto update = checker.check();
  ASSERT_TRUE(update.ok() && update->has_value()) << (update ? "no update" : update.error());

  auto archive = checker.download(**update);
  ASSERT_TRUE(archive.ok()) << archive.error();
  // The archive comes back still compressed, byte for byte as it was served.
  EXPECT_EQ(*archive, archive_);
  const auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  // The log is in order of arrival: entry 0 is the check, entry 1 the download.
  EXPECT_EQ(requests[1].path, "/download/app.tar.gz");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
  EXPECT_EQ(requests[1].user_agent, framework::updater::kUpdaterUserAgent);
}

TEST_F(UpdaterHttp, ADownloadTellsItsProgressAndStopsWhenAsked) {
  answer(kCheckPath, {200, manifest("1.0.2", "1.0.2")});
  answer("/download/app.tar.gz", {200, archive_, "application/gzip"});
  const Updater checker = updater();
  auto update = checker.check();
  ASSERT_TRUE(update.ok() && update->has_value());

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> told;
  auto archive = checker.download(**update, [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    told.emplace_back(received, total);
    // Returning true lets the download go on; the second download below returns false to stop it.
    return true;
  });
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_FALSE(told.empty());
  // The total is known here because serve() sends this body with its length announced.
  EXPECT_EQ(told.back(), std::make_pair(std::uint64_t{archive_.size()}, std::optional<std::uint64_t>(archive_.size())));
  // Counts may repeat but never fall, hence "less or equal" and not "less".
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i - 1].first, told[i].first);

  // Stopped as soon as it is told anything: no archive, and the stop said as such.
  auto stopped = checker.download(**update, [](std::uint64_t, std::optional<std::uint64_t>) { return false; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), framework::updater::kDownloadStopped);
  EXPECT_EQ(stopped.kind(), framework::FailureKind::stopped);
}

TEST_F(UpdaterHttp, FailedDownloadsGiveNoArchive) {
  struct Case {
    const char* name;
    std::string manifest;
    std::optional<Answer> download;  // none = the server answers 404
    std::string failure;             // exact, or the HTTP client's words when the body is cut
  };
  // In the two "signed for" rows the served archive is the one that was signed, so only the
  // comparison with the signed version or file name can fail. In the last row the manifest is
  // right and the bytes are not.
  const Case cases[] = {
      {"404", manifest("1.0.2", "1.0.2"), {}, "`Download request failed with status: 404 Not Found`"},
      {"503", manifest("1.0.2", "1.0.2"), Answer{503, "busy", "text/plain"},
       "`Download request failed with status: 503 Service Unavailable`"},
      {"body cut short", manifest("1.0.2", "1.0.2"), Answer{200, archive_, "application/gzip", true}, "ended before"},
      {"signed for another version", manifest("1.0.3", "1.0.2"), Answer{200, archive_, "application/gzip"},
       "The update was signed for version 1.0.2 but the update endpoint announced version 1.0.3. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"signed for the archive of another platform", manifest("1.0.2", "1.0.2", "app-1.0.2-other.tar.gz"),
       Answer{200, archive_, "application/gzip"},
       "The update was signed for the file app-1.0.2-other.tar.gz but the update endpoint offered the file "
       "app.tar.gz. It may be another platform's archive."},
      {"archive swapped", manifest("1.0.2", "1.0.2"),
       Answer{200, updater_test::make_tar_gz({{"evil", TarEntry::Kind::file, "x", ""}}), "application/gzip"},
       "The signature verification failed"},
  };
  const Updater checker = updater();
  for (const auto& c : cases) {
    {
      // The block ends the lock before answer() is called, which takes the same non-recursive
      // mutex and would otherwise deadlock.
      std::lock_guard lock(mutex_);
      // Clears what the previous row served, so a row without a download really gets a 404
      // wherever it stands in the table.
      answers_.erase("/download/app.tar.gz");
    }
    answer(kCheckPath, {200, c.manifest});
    if (c.download) answer("/download/app.tar.gz", *c.download);
    auto update = checker.check();
    // The check succeeds in every row, mismatched versions and file names included; those are
    // found only by the download.
    ASSERT_TRUE(update.ok() && update->has_value()) << c.name;
    auto archive = checker.download(**update);
    ASSERT_FALSE(archive.ok()) << c.name;
    if (c.download && c.download->cut_short) {
      EXPECT_THAT(archive.error(), HasSubstr(c.failure)) << c.name;
    } else {
      EXPECT_EQ(archive.error(), c.failure) << c.name;
    }
  }
}

TEST_F(UpdaterHttp, EveryByteTravelsOverHttpsWithinItsLimit) {
  std::vector<std::string> plain_requests;
  std::mutex plain_mutex;
  test_support::LocalServer plain([&](httplib::Server& s) {
    s.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(plain_mutex);
      plain_requests.push_back(request.path);
      // A good manifest is offered on purpose: had a client followed the redirect, its check would
      // have succeeded and the test would notice.
      response.set_content(manifest("1.0.2", "1.0.2"), "application/json");
    });
  });
  const std::string insecure = "The update's download address must use a secure protocol like `https`.";

  // The check itself is redirected to plain http: refused before the plain server is asked.
  answer(kCheckPath, {302, "", "text/plain", false, false, false, plain.url() + "elsewhere"});
  auto redirected = updater().check();
  ASSERT_FALSE(redirected.ok());
  EXPECT_THAT(redirected.error(), HasSubstr("http"));

  // An offer to download over plain http is no offer, and no download is tried.
  answer(kCheckPath, {200, manifest("1.0.2", "1.0.2", "", plain.url() + "app.tar.gz")});
  auto offered = updater().check();
  ASSERT_FALSE(offered.ok());
  EXPECT_EQ(offered.error(), insecure);
  // Built by hand, so it skips check(). This shows that download() refuses a plain address by
  // itself, even with a genuine signature.
  Update direct{"1.0.2", "1.0.1", *Url::parse(plain.url() + "app.tar.gz"), key_.sign(archive_, "version:1.0.2"), {}, {}};
  auto downloaded = updater().download(direct);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), insecure);
  {
    std::lock_guard lock(plain_mutex);
    // Looked at after all three attempts, so it covers the redirect, the offer and the direct
    // download together.
    EXPECT_THAT(plain_requests, IsEmpty());
  }

  // A manifest that never ends stops at its limit.
  answer(kCheckPath, {200, "", "application/json", false, false, true});
  auto endless = updater().check();
  ASSERT_FALSE(endless.ok());
  // The limit has to lie below the 256 MiB where the server gives up, or the check would end with
  // another error.
  EXPECT_EQ(endless.error(),
            "the answer is larger than the allowed " + std::to_string(framework::updater::kMaxManifestBytes) + " bytes");
  EXPECT_EQ(endless.kind(), framework::FailureKind::too_large);

  // An archive one byte over the configured limit, with its length announced or not.
  max_archive_bytes_ = archive_.size() - 1;
  answer(kCheckPath, {200, manifest("1.0.2", "1.0.2")});
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "length announced" : "length unannounced");
    // The fifth field is `unannounced`. An announced length can be refused from the header alone,
    // while a chunked body shows its size only as it is received, so both ways are tried.
    answer("/download/app.tar.gz", {200, archive_, "application/gzip", false, !announced});
    const Updater checker = updater();
    auto update = checker.check();
    ASSERT_TRUE(update.ok() && update->has_value());
    auto archive = checker.download(**update);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error(), "the answer is larger than the allowed " + std::to_string(archive_.size() - 1) + " bytes");
    EXPECT_EQ(archive.kind(), framework::FailureKind::too_large);
  }
  // Both calls below make a new updater and so pick up this value. The update found by one can be
  // downloaded by the other, since it carries its own address and signature.
  max_archive_bytes_ = archive_.size();
  auto update = updater().check();
  ASSERT_TRUE(update.ok() && update->has_value());
  EXPECT_TRUE(updater().download(**update).ok());  // exactly at the limit
}

// A server that accepts the connection and then says nothing must not hold a check for
// ever: the stall limit ends it (one second here instead of the default two minutes).
TEST(UpdaterStall, SilentServerEndsTheCheckWithATimeOut) {
  // Given nothing to send and told to hold the connection, so the client is left waiting for an
  // answer.
  test_support::RawServer silent("", test_support::RawServer::After::hold);
  UpdaterConfig config;
  // Not a real key: creating the updater accepts it, and this check ends before there is anything
  // to verify.
  config.pubkey = "unused";
  config.dangerous_insecure_transport_protocol = true;  // the silent peer speaks plain TCP
  UpdaterOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  auto updater = Updater::create(config, "1.0.1", {*Url::parse(silent.url() + "update")}, options);
  ASSERT_TRUE(updater.ok()) << updater.error();
  auto result = updater->check();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  // With a wait of zero the connection must already have been made, which shows that the time-out
  // came from the silence and not from a failure to connect.
  EXPECT_TRUE(silent.wait_for_connections(1, std::chrono::milliseconds(0)));
}

}  // namespace
