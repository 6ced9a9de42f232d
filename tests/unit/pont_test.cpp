// The page bridge's routing on the in-memory backend: the access check comes first and a
// refused command never runs; synchronous commands run on the main thread, asynchronous
// ones off it; failure texts reach the page unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/bridge.hpp"
#include "framework/testing/bridge.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::App;
using framework::Invocation;
using framework::Result;
using framework::json::Value;
using framework::testing::Harness;

// Shared between a test and the command handlers it registers. Both fields are atomic because
// handlers may run on the main thread or off it while the test reads them from its own thread.
struct Compteurs {
  std::atomic<int> executions{0};
  // Overwritten by each run of "fil" and "lent", so it holds only the latest answer; a test must
  // read it before invoking the other command.
  std::atomic<bool> sur_le_fil_principal{false};
};

framework::Context contexte_de_test() {
  framework::Context context;
  context.package.product_name = "Test";
  auto& rules = *context.access;
  EXPECT_TRUE(rules.add_permission({"allow-echo", {"echo", "lent", "echec", "fil"}, {}}).ok());
  // Kept apart from "allow-echo" so that a capability can grant the harmless commands without this
  // one.
  EXPECT_TRUE(rules.add_permission({"allow-secret", {"secret"}, {}}).ok());
  EXPECT_TRUE(rules.add_capability({"locale", {"principale"}, true, {}, {"allow-echo", "allow-secret"}}).ok());
  EXPECT_TRUE(rules.add_capability({"distante", {"*"}, false, {"https://ok.test/*"}, {"allow-echo"}}).ok());
  return context;
}

// The lambdas capture the pointer by value, so the counters live as long as the handlers, even if
// the test drops its own copy.
Harness lancer(std::shared_ptr<Compteurs> c) {
  framework::AppBuilder builder(contexte_de_test());
  builder
      .command("echo", [](App&, const Invocation& i) -> Result<Value> { return i.args; })
      .command("fil",
               [c](App& app, const Invocation&) -> Result<Value> {
                 c->sur_le_fil_principal = app.is_main_thread();
                 return Value(nullptr);
               })
      .async_command("lent",
                     [c](App& app, const Invocation& i) -> Result<Value> {
                       c->sur_le_fil_principal = app.is_main_thread();
                       return Value(i.window.label());
                     })
      .async_command("echec", [](App&, const Invocation&) -> Result<Value> {
        // The accented letters are deliberate: they would show any re-encoding or rewording on the
        // way to the page.
        return framework::fail("Le serveur ne répond pas (délai dépassé).");
      })
      .command("secret", [c](App&, const Invocation&) -> Result<Value> {
        // Counts real runs, which lets a test tell a call refused beforehand from one that ran and
        // then failed.
        ++c->executions;
        return Value("ok");
      });
  return Harness(std::move(builder));
}

constexpr const char* kLocale = "app://localhost";

TEST(Pont, RoutesByExactNameOnTheRightThread) {
  auto c = std::make_shared<Compteurs>();
  Harness h = lancer(c);

  auto echo = h.invoke("principale", kLocale, "echo", Value{{"adresse", "x"}});
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_EQ(*echo, (Value{{"adresse", "x"}}));

  // The flag starts false, so finding it true proves that "fil" ran. "lent" must come afterwards:
  // it has to turn that true back to false, whereas on a fresh flag the same check would pass
  // without the handler writing anything.
  ASSERT_TRUE(h.invoke("principale", kLocale, "fil").ok());
  EXPECT_TRUE(c->sur_le_fil_principal) << "a synchronous command runs on the main thread";

  auto lent = h.invoke("principale", kLocale, "lent");
  ASSERT_TRUE(lent.ok());
  EXPECT_EQ(*lent, Value("principale")) << "the invocation knows its window";
  EXPECT_FALSE(c->sur_le_fil_principal) << "an asynchronous command runs off the main thread";

  auto echec = h.invoke("principale", kLocale, "echec");
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.error(), "Le serveur ne répond pas (délai dépassé).") << "the failure text reaches the page unchanged";

  // Differs from a registered, permitted name only by its capital, so it would succeed if either
  // the permission lookup or the routing ignored case.
  EXPECT_FALSE(h.invoke("principale", kLocale, "Echo").ok()) << "names are matched exactly";
  EXPECT_FALSE(h.invoke("principale", kLocale, "inconnue").ok());
}

TEST(Pont, ARefusedCommandNeverRuns) {
  auto c = std::make_shared<Compteurs>();
  Harness h = lancer(c);
  struct {
    const char* label;
    const char* origin;
  } const refuses[] = {
      {"principale", "https://ok.test"},   // a remote page, even one with other rights
      {"principale", "https://evil.test"},
      {"principale", "null"},              // a sandboxed frame or a data: document
      {"autre", kLocale},                  // local content in another window
      {"fenetre-1", kLocale},
  };
  for (const auto& r : refuses) {
    auto answer = h.invoke(r.label, r.origin, "secret");
    EXPECT_FALSE(answer.ok()) << r.origin << " in " << r.label;
  }
  EXPECT_EQ(c->executions, 0);
  // The control: the same command from the permitted page moves the counter from 0 to 1, so the
  // zero above means refusal and not a broken counter.
  EXPECT_TRUE(h.invoke("principale", kLocale, "secret").ok());
  EXPECT_EQ(c->executions, 1);
  EXPECT_TRUE(h.invoke("fenetre-9", "https://ok.test", "echo").ok()) << "the remote grant applies in any window";
}

TEST(Pont, ConcurrentInvocationsAllAnswer) {
  auto c = std::make_shared<Compteurs>();
  Harness h = lancer(c);
  std::vector<std::thread> pages;
  std::atomic<int> reponses{0};
  for (int i = 0; i < 8; ++i) {
    // `i` is copied because the loop changes it while the threads run. Odd values call "lent" and
    // even ones "echo", giving four calls on each route at once.
    pages.emplace_back([&, i] {
      auto r = h.invoke("principale", kLocale, i % 2 ? "lent" : "echo", Value{{"n", i}});
      if (r.ok()) ++reponses;
    });
  }
  // Joining comes before the count is read and before `h` and `reponses`, captured by reference,
  // go out of scope.
  for (auto& p : pages) p.join();
  EXPECT_EQ(reponses, 8);
}

// Regression: a command or a value that threw, an empty command name or a body that was
// not an object could leave the page waiting for ever, and the body was read (whole)
// before anything was checked. Every request now gets one answer, and only a request
// that passed every check has its body read, within a fixed limit.
TEST(Pont, EveryRequestGetsOneAnswerAndOnlyAllowedOnesAreRead) {
  auto c = std::make_shared<Compteurs>();
  // Reuses the names the test permissions already allow but gives them other behaviour, so these
  // calls pass the access check and fail only in the handler or its result.
  framework::AppBuilder builder(contexte_de_test());
  builder.command("echo", [c](App&, const Invocation& i) -> Result<Value> {
    ++c->executions;
    return i.args;
  });
  builder.command("fil", [](App&, const Invocation&) -> Result<Value> { throw std::runtime_error("panne"); });
  builder.async_command("lent", [](App&, const Invocation&) -> Result<Value> { throw std::logic_error("panne lente"); });
  // 0xC3 opens a two-byte UTF-8 sequence and needs a following byte from 0x80 to 0xBF; 0x28 is
  // outside that range. The handler itself succeeds, hence a 500 for the unsendable result where a
  // throwing command gives 400.
  builder.command("echec", [](App&, const Invocation&) -> Result<Value> { return Value("\xC3\x28 pas de l'UTF-8"); });
  builder.command("secret", [c](App&, const Invocation&) -> Result<Value> {
    ++c->executions;
    return Value("ok");
  });
  Harness h(std::move(builder));

  using framework::testing::BridgeCall;
  const std::string grand(framework::detail::kMaxBridgeBody + 1, ' ');
  // Sets only the address. The other defaults of `BridgeCall` must describe a permitted call,
  // since the rows that use `appel` unchanged expect to reach the handler.
  const auto appel = [](std::string commande) {
    BridgeCall call;
    call.url = "ipc://localhost/" + commande;
    return call;
  };
  // Works on its own copy and returns it, so each row can state the one thing that differs from a
  // permitted call.
  const auto avec = [](BridgeCall call, auto&& change) {
    change(call);
    return call;
  };
  struct Cas {
    const char* nom;
    BridgeCall appel;
    int statut;
    std::string corps;  // a fragment of the answer's body
    // Tells a refusal made from the request's address, method, origin or announced length from one
    // made after reading began.
    bool corps_lu;
    int executions;     // of "echo" and "secret"
  };
  // An oversized body appears twice: announced, it is refused unread; unannounced, it is found
  // only while reading, so `corps_lu` is true although the status is 413 both times.
  const Cas cas[] = {
      {"an allowed call", avec(appel("echo"), [](BridgeCall& a) { a.body = R"({"n":1})"; }), 200, R"({"n":1})", true, 1},
      {"no command name", avec(appel(""), [](BridgeCall&) {}), 400, "no command named", false, 0},
      {"no path at all", avec(appel(""), [](BridgeCall& a) { a.url = "ipc://localhost"; }), 400, "no command named",
       false, 0},
      {"another host", avec(appel("echo"), [](BridgeCall& a) { a.url = "ipc://ailleurs/echo"; }), 400,
       "no command named", false, 0},
      {"not a POST", avec(appel("echo"), [](BridgeCall& a) { a.method = "GET"; }), 405, "POST", false, 0},
      {"a web view without a window", avec(appel("echo"), [](BridgeCall& a) { a.window.reset(); }), 400, "no window",
       false, 0},
      {"a refused origin", avec(appel("secret"), [](BridgeCall& a) { a.origin = "https://evil.test"; }), 403,
       "secret is not allowed to this page", false, 0},
      {"the local page framed by a server page",
       avec(appel("secret"), [](BridgeCall& a) { a.page_url = "https://ok.test/page"; }), 403,
       "secret is not allowed to this page", false, 0},
      {"a body announced too large",
       avec(appel("echo"), [](BridgeCall& a) { a.content_length = framework::detail::kMaxBridgeBody + 1; }), 413,
       "too large", false, 0},
      {"a body too large", avec(appel("echo"), [&](BridgeCall& a) { a.body = grand; }), 413, "could not be read",
       true, 0},
      {"a body that is not JSON", avec(appel("echo"), [](BridgeCall& a) { a.body = "adresse=x"; }), 400,
       "one JSON object", true, 0},
      {"a list", avec(appel("echo"), [](BridgeCall& a) { a.body = "[1]"; }), 400, "one JSON object", true, 0},
      {"null", avec(appel("echo"), [](BridgeCall& a) { a.body = "null"; }), 400, "one JSON object", true, 0},
      {"an empty body", avec(appel("echo"), [](BridgeCall& a) { a.body = ""; }), 400, "one JSON object", true, 0},
      {"a command that throws", appel("fil"), 400, "the command `fil` failed: panne", true, 0},
      {"an asynchronous command that throws", appel("lent"), 400, "the command `lent` failed: panne lente", true, 0},
      {"a value that is not UTF-8", appel("echec"), 500, "the result of `echec` cannot be sent", true, 0},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // The counter runs on across rows, so each compares the difference: the first goes from 0 to
    // 1, and the next starts at 1 and must stay there.
    const int avant = c->executions;
    auto reponse = framework::testing::send_to_bridge(h, k.appel);
    ASSERT_TRUE(reponse.ok()) << reponse.error();
    EXPECT_EQ(reponse->status, k.statut);
    EXPECT_NE(reponse->body.find(k.corps), std::string::npos) << reponse->body;
    EXPECT_EQ(reponse->body_read, k.corps_lu);
    if (reponse->body_read) {
      EXPECT_EQ(reponse->read_limit, framework::detail::kMaxBridgeBody);
    }
    EXPECT_EQ(c->executions - avant, k.executions);
  }
}

}  // namespace
