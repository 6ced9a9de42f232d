// The HTTP client against real servers on 127.0.0.1: what it returns and how it fails.
#include "framework/http.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <chrono>
#include <string>
#include <variant>

#include "local_server.hpp"
#include "temp_dir.hpp"
#include "test_ca.hpp"

namespace {

using framework::FailureKind;
using framework::http::Client;
using framework::http::RequestError;
using framework::http::Response;
using test_support::RawServer;

constexpr std::chrono::milliseconds kShortDelay{1500};

Client client(std::chrono::milliseconds limit = kShortDelay) {
  framework::http::ClientOptions options;
  options.user_agent = "trial/1";
  options.overall_timeout = limit;
  auto made = Client::create(options);
  if (!made) throw std::runtime_error(made.error());
  return std::move(made).value();
}

TEST(HttpClient, TellsAFailedHeadFromAFailedBody) {
  enum class Issue { response, body_error, request_error };
  struct Case {
    const char* name;
    std::string answer;
    RawServer::After after;
    Issue issue;
    long status;          // for a response
    std::string body_text;    // for a response
    bool delay;           // the failure, of the head or of the body, is a time-out
  };
  const Case cases[] = {
      {"whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawServer::After::close, Issue::response,
       200, "ok", false},
      {"informational answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", RawServer::After::close,
       Issue::response, 201, "ok", false},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", RawServer::After::close,
       Issue::body_error, 200, "abc", false},
      {"body never finished", "HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\nabc", RawServer::After::hold,
       Issue::body_error, 503, "abc", true},
      {"closed without a word", "", RawServer::After::close, Issue::request_error, 0, "", false},
      {"never answers", "", RawServer::After::hold, Issue::request_error, 0, "", true},
      {"head never finished", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", RawServer::After::hold,
       Issue::request_error, 0, "", true},
      {"redirect whose body never comes",
       "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 10\r\n\r\n", RawServer::After::hold,
       Issue::request_error, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer, c.after);
    const std::string url = server.url() + "path";
    auto issue = client().get(url);
    if (c.issue == Issue::request_error) {
      ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
      const auto& failure = std::get<RequestError>(issue);
      EXPECT_NE(failure.description.find(url), std::string::npos) << failure.description;
      EXPECT_FALSE(failure.causes.empty());
      EXPECT_EQ(failure.kind, c.delay ? FailureKind::timed_out : FailureKind::other);
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(issue)) << std::get<RequestError>(issue).description;
      const auto& answer = std::get<Response>(issue);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.body, c.body_text);
      EXPECT_EQ(answer.body_error.has_value(), c.issue == Issue::body_error);
      if (answer.body_error) {
        EXPECT_EQ(answer.body_error->kind, c.delay ? FailureKind::timed_out : FailureKind::other);
      }
    }
  }
}

TEST(HttpClient, ReturnsTheLastAnswerOfARedirectChain) {
  std::string agent, header;
  test_support::LocalServer server([&](httplib::Server& s) {
    s.Get("/start", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("X-Step", "start");
      r.set_redirect("/arrival");
      r.set_content("redirection", "text/plain");
    });
    s.Get("/arrival", [&](const httplib::Request& q, httplib::Response& r) {
      agent = q.get_header_value("User-Agent");
      header = q.get_header_value("X-Trial");
      r.status = 404;
      r.set_header("X-Step", "arrival");
      r.set_content("end", "text/plain");
    });
  });
  auto issue = client().get(server.url() + "start", {{"X-Trial", "yes"}});
  ASSERT_TRUE(std::holds_alternative<Response>(issue)) << std::get<RequestError>(issue).description;
  const auto& answer = std::get<Response>(issue);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.reason, "Not Found");
  EXPECT_EQ(answer.body, "end");
  EXPECT_FALSE(answer.body_error.has_value());
  int steps = 0;
  for (const auto& [name, value] : answer.headers) {
    if (name == "X-Step") {
      ++steps;
      EXPECT_EQ(value, "arrival");
    }
  }
  EXPECT_EQ(steps, 1);
  // The handler ran before the response was sent, so these are set by now.
  EXPECT_EQ(agent, "trial/1");
  EXPECT_EQ(header, "yes");
}

// A failure's kind comes from what happened, whatever the address says; the description
// names the address, the causes (for a report) do not repeat it.
TEST(HttpClient, EachFailureHasTheKindOfWhatHappened) {
  test_support::LocalServer http_only([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });
  test_support::ClosedPort closed;
  RawServer silent("", RawServer::After::hold);
  test_support::TestCa authority;
  const auto certificate_text = authority.issue();
  test_support::LocalServer unknown([](httplib::Server&) {}, certificate_text);
  struct Case {
    std::string url;
    std::string host;
    FailureKind kind;
  };
  const Case cases[] = {
      {"https://127.0.0.1:" + std::to_string(http_only.port()) + "/", "127.0.0.1", FailureKind::connection},
      {"https://certificat-trust.invalid/", "certificat-trust", FailureKind::host_not_found},
      {"https://certificate.localhost:" + std::to_string(closed.port()) + "/", "certificate", FailureKind::connection},
      {"https://127.0.0.1:" + std::to_string(unknown.port()) + "/", "127.0.0.1", FailureKind::certificate},
      {silent.url(), "127.0.0.1", FailureKind::timed_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto issue = client().get(c.url);
    ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
    const auto& failure = std::get<RequestError>(issue);
    EXPECT_EQ(failure.kind, c.kind) << failure.description;
    EXPECT_NE(failure.description.find(c.url), std::string::npos) << failure.description;
    ASSERT_FALSE(failure.causes.empty());
    for (const auto& cause : failure.causes) EXPECT_EQ(cause.find(c.host), std::string::npos) << cause;
  }
}

// Answers every URL with the same list, or fails.
class FixedProxies final : public framework::http::ProxyResolver {
 public:
  explicit FixedProxies(framework::Result<std::vector<std::string>> answer) : answer_(std::move(answer)) {}
  framework::Result<std::vector<std::string>> proxies_for(const std::string& url) const override {
    asked.push_back(url);
    return answer_;
  }
  mutable std::vector<std::string> asked;

 private:
  framework::Result<std::vector<std::string>> answer_;
};

Client client_with(std::shared_ptr<const framework::http::ProxyResolver> proxies) {
  framework::http::ClientOptions options;
  options.overall_timeout = kShortDelay;
  options.proxies = std::move(proxies);
  auto made = Client::create(options);
  if (!made) throw std::runtime_error(made.error());
  return std::move(made).value();
}

// Regression: libcurl read http_proxy and no_proxy from the environment by itself, so the
// client's requests and the web views' could take different roads. Only the resolver
// decides now, and its failures name the proxy, never as the server's own failures.
TEST(HttpClient, GoesWhereTheProxyResolverSaysAndNeverWhereTheEnvironmentSays) {
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy", RawServer::After::close);
  test_support::LocalServer server([](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& r) { r.set_content("direct", "text/plain"); });
  });
  test_support::ClosedPort closed;
  const std::string trap = "http://127.0.0.1:" + std::to_string(closed.port());
  ::setenv("http_proxy", trap.c_str(), 1);
  ::setenv("HTTP_PROXY", trap.c_str(), 1);
  ::setenv("ALL_PROXY", trap.c_str(), 1);
  const auto body_of = [](const framework::http::Outcome& issue) {
    if (const auto* failure = std::get_if<RequestError>(&issue)) return "failed: " + failure->description;
    return std::get<Response>(issue).body;
  };

  // Without a resolver of its own nor a platform one, and with one that says direct.
  EXPECT_EQ(body_of(client().get(server.url() + "page")), "direct");
  auto direct = std::make_shared<FixedProxies>(std::vector<std::string>{"direct://"});
  EXPECT_EQ(body_of(client_with(direct).get(server.url() + "page")), "direct");
  EXPECT_EQ(direct->asked, std::vector<std::string>{server.url() + "page"});

  // A kind libcurl does not speak is passed over for the next; credentials ride along.
  auto through = std::make_shared<FixedProxies>(std::vector<std::string>{
      "ftp://127.0.0.1:21", "http://agent:m%40sse@127.0.0.1:" + std::to_string(proxy.port())});
  EXPECT_EQ(body_of(client_with(through).get("http://serveur.invalid/page")), "via proxy");

  // A proxy that cannot be reached: named, without its credentials, and of its own kind, not
  // one of the server's (connection, time limit, name, certificate).
  auto down = std::make_shared<FixedProxies>(std::vector<std::string>{
      "http://agent:secret@127.0.0.1:" + std::to_string(closed.port())});
  auto issue = client_with(down).get(server.url() + "page");
  ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
  const auto& failure = std::get<RequestError>(issue);
  EXPECT_NE(failure.description.find("proxy " + trap), std::string::npos) << failure.description;
  EXPECT_EQ(failure.description.find("secret"), std::string::npos) << failure.description;
  EXPECT_EQ(failure.kind, FailureKind::proxy);
  for (const std::string& cause : failure.causes) EXPECT_EQ(cause.find("127.0.0.1"), std::string::npos) << cause;

  // The platform cannot say: the request is not made.
  auto lost = std::make_shared<FixedProxies>(framework::fail("no proxy service"));
  auto unknown = client_with(lost).get(server.url() + "page");
  ASSERT_TRUE(std::holds_alternative<RequestError>(unknown));
  EXPECT_NE(std::get<RequestError>(unknown).description.find("no proxy service"), std::string::npos);
  EXPECT_EQ(std::get<RequestError>(unknown).kind, FailureKind::proxy);

  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"}) ::unsetenv(name);
}

TEST(HttpClient, RefusesAnUnreadableAuthoritiesFile) {
  test_support::TempDir folder;
  const std::string absent = (folder.path() / "missing.pem").string();
  framework::http::ClientOptions options;
  options.extra_ca_file = absent;
  auto made = Client::create(options);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find(absent), std::string::npos) << made.error();
}

}  // namespace

// A Negotiate challenge that cannot be met (no ticket here: the credential cache named does
// not exist) ends the exchange at once, as a refusal of its own kind, only when Negotiate
// was allowed and asked for; the 401's head is not cut short on the way, so libcurl gets
// its chance to answer the challenge.
TEST(HttpClient, AnUnmetNegotiateChallengeIsARefusalOfItsOwnKind) {
  test_support::TempDir folder;
  const std::string cache = "FILE:" + (folder.path() / "no-ticket").string();
  ASSERT_EQ(::setenv("KRB5CCNAME", cache.c_str(), 1), 0);
  const struct {
    const char* name;
    const char* challenge;
    bool negotiate;
    bool refused;
  } cases[] = {
      {"allowed and asked", "Negotiate", true, true},
      {"asked, not allowed", "Negotiate", false, false},
      {"allowed, another scheme asked", "Basic realm=\"x\"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex lock;
    int requests = 0;
    int authorizations = 0;
    test_support::LocalServer server([&](httplib::Server& s) {
      s.Get("/api", [&](const httplib::Request& q, httplib::Response& r) {
        std::lock_guard held(lock);
        ++requests;
        if (q.has_header("Authorization")) ++authorizations;
        r.status = 401;
        r.set_header("WWW-Authenticate", c.challenge);
        r.set_content("sign in first", "text/plain");
      });
    });
    framework::http::ClientOptions options;
    options.overall_timeout = kShortDelay;
    options.skip_failed_bodies = true;
    options.negotiate = c.negotiate;
    auto made = Client::create(options);
    ASSERT_TRUE(made.ok()) << made.error();
    const auto issue = made->get(server.url("localhost") + "api");
    if (c.refused) {
      ASSERT_TRUE(std::holds_alternative<RequestError>(issue));
      const auto& error = std::get<RequestError>(issue);
      EXPECT_EQ(error.kind, FailureKind::sign_in_refused) << error.description;
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(issue)) << std::get<RequestError>(issue).description;
      EXPECT_EQ(std::get<Response>(issue).status, 401);
    }
    std::lock_guard held(lock);
    EXPECT_EQ(requests, 1) << "no second try without a ticket";
    EXPECT_EQ(authorizations, 0);
  }
  ::unsetenv("KRB5CCNAME");
}
