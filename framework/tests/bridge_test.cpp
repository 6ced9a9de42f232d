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

// Shared by a test and the command handlers it registers. The fields are atomic because
// asynchronous commands write them from another thread while the test holds the same object.
struct Counters {
  std::atomic<int> executions{0};
  std::atomic<bool> ran_on_main_thread{false};
};

// The access rules behind every test here: five command names split over two permissions, then two
// capabilities that grant them. The checks are EXPECT rather than ASSERT because an ASSERT can't
// return from a function that yields a value.
framework::Context test_context() {
  framework::Context context;
  context.package.product_name = "Test";
  auto& rules = *context.access;
  EXPECT_TRUE(rules.add_permission({"allow-echo", {"echo", "slow", "failing", "thread"}, {}}).ok());
  EXPECT_TRUE(rules.add_permission({"allow-secret", {"secret"}, {}}).ok());
  // Only the window `main` showing the local /index.html gets both permissions, so `other` has no
  // local grant at all.
  EXPECT_TRUE(rules.add_capability({"local", {"main"}, true, {"/index.html"}, {}, {"allow-echo", "allow-secret"}}).ok());
  EXPECT_TRUE(rules.add_capability({"remote", {"*"}, false, {}, {"https://ok.test/*"}, {"allow-echo"}}).ok());
  return context;
}

// The application under test: its commands, and two windows showing the local page, `main`
// (granted the local commands) and `other` (not).
Harness start(std::shared_ptr<Counters> c) {
  framework::AppBuilder builder(test_context());
  builder.setup([](App& app) -> Result<void> {
    for (const char* label : {"main", "other"}) {
      framework::WindowOptions options;
      options.label = label;
      // The first window that can't be built ends the setup with its own failure.
      if (auto w = app.build_window(std::move(options)); !w) return w.failure();
    }
    return framework::success();
  });
  // Handlers that record something capture the shared pointer by value, so the counters live as
  // long as the handlers do.
  builder
      .command("echo", [](App&, const Invocation& i) -> Result<Value> { return i.args; })
      .command("thread",
               [c](App& app, const Invocation&) -> Result<Value> {
                 c->ran_on_main_thread = app.is_main_thread();
                 return Value(nullptr);
               })
      .async_command("slow",
                     [c](App& app, const Invocation& i) -> Result<Value> {
                       // Writes the same flag as "thread", so a test must read it before invoking
                       // the other command.
                       c->ran_on_main_thread = app.is_main_thread();
                       return Value(i.window.label());
                     })
      .async_command("failing", [](App&, const Invocation&) -> Result<Value> {
        return framework::fail("Délai dépassé : le serveur ne répond pas.");
      })
      .command("secret", [c](App&, const Invocation&) -> Result<Value> {
        // Counted inside the handler, so the number moves only when the command has really run,
        // whatever answer the caller gets.
        ++c->executions;
        return Value("ok");
      });
  return Harness(std::move(builder));
}

constexpr const char* kLocal = "app://localhost";

TEST(Bridge, RoutesByExactNameOnTheRightThread) {
  auto c = std::make_shared<Counters>();
  Harness h = start(c);

  auto echo = h.invoke("main", kLocal, "echo", Value{{"address", "x"}});
  // Stops here on failure, since the next line dereferences the result.
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_EQ(*echo, (Value{{"address", "x"}}));

  // This must come before "slow": it leaves the flag true, so the later false can only have been
  // written by the asynchronous handler. The other way round, the flag's initial false would
  // satisfy that check by itself.
  ASSERT_TRUE(h.invoke("main", kLocal, "thread").ok());
  EXPECT_TRUE(c->ran_on_main_thread) << "a synchronous command runs on the main thread";

  auto slow = h.invoke("main", kLocal, "slow");
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ(*slow, Value("main")) << "the invocation knows its window";
  EXPECT_FALSE(c->ran_on_main_thread) << "an asynchronous command runs off the main thread";

  auto failing = h.invoke("main", kLocal, "failing");
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), "Délai dépassé : le serveur ne répond pas.") << "the failure text reaches the page unchanged";

  // "Echo" differs from a granted and registered name only by its capital, so matching that
  // ignored case would let it through.
  EXPECT_FALSE(h.invoke("main", kLocal, "Echo").ok()) << "names are matched exactly";
  EXPECT_FALSE(h.invoke("main", kLocal, "unknown").ok());
}

TEST(Bridge, ARefusedCommandNeverRuns) {
  auto c = std::make_shared<Counters>();
  Harness h = start(c);
  // Each pair breaks the local grant of "secret" in one way, by origin or by window. The first
  // origin does hold a grant, but for other commands.
  struct {
    const char* label;
    const char* origin;
  } const refused[] = {
      {"main", "https://ok.test"},   // a remote page, even one with other rights
      {"main", "https://evil.test"},
      {"main", "null"},              // a sandboxed frame or a data: document
      {"other", kLocal},                  // local content in another window
      {"window-1", kLocal},
  };
  for (const auto& r : refused) {
    auto answer = h.invoke(r.label, r.origin, "secret");
    EXPECT_FALSE(answer.ok()) << r.origin << " in " << r.label;
  }
  // Checked after all five refusals: a handler that ran and had its answer withheld would show up
  // here.
  EXPECT_EQ(c->executions, 0);
  // The same command succeeds from the right window and origin, which shows that the zero above
  // came from the refusals and not from a handler that can't run.
  EXPECT_TRUE(h.invoke("main", kLocal, "secret").ok());
  EXPECT_EQ(c->executions, 1);
  EXPECT_TRUE(h.invoke("window-9", "https://ok.test", "echo").ok()) << "the remote grant applies in any window";

  // The local origin claimed from a window that no longer shows the local page.
  ASSERT_TRUE(h.request_navigation("main", "https://ok.test/page"));
  // Same window label, origin and command as the call that succeeded above; only the page shown
  // has changed. The count stays at 1.
  EXPECT_FALSE(h.invoke("main", kLocal, "secret").ok());
  EXPECT_EQ(c->executions, 1);
}

TEST(Bridge, ConcurrentInvocationsAllAnswer) {
  auto c = std::make_shared<Counters>();
  Harness h = start(c);
  std::vector<std::thread> pages;
  std::atomic<int> answers{0};
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. Even numbers
    // call "echo" and odd ones "slow", four of each, mixing both kinds of command.
    pages.emplace_back([&, i] {
      auto r = h.invoke("main", kLocal, i % 2 ? "slow" : "echo", Value{{"n", i}});
      if (r.ok()) ++answers;
    });
  }
  // Every thread must be joined before the count is read, and before the harness and counters they
  // refer to go away.
  for (auto& p : pages) p.join();
  EXPECT_EQ(answers, 8);
}

// Regression: a command or a value that threw, an empty command name or a body that was
// not an object could leave the page waiting for ever, and the body was read (whole)
// before anything was checked. Every request now gets one answer, and only a request
// that passed every check has its body read, within a fixed limit.
TEST(Bridge, EveryRequestGetsOneAnswerAndOnlyAllowedOnesAreRead) {
  auto c = std::make_shared<Counters>();
  // Registers its own handlers under the names `test_context` already grants, so calls pass the
  // access check and reach handlers that throw or return bad values.
  framework::AppBuilder builder(test_context());
  builder.command("echo", [c](App&, const Invocation& i) -> Result<Value> {
    ++c->executions;
    return i.args;
  });
  builder.command("thread", [](App&, const Invocation&) -> Result<Value> { throw std::runtime_error("broken"); });
  builder.async_command("slow", [](App&, const Invocation&) -> Result<Value> { throw std::logic_error("broken later"); });
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 can't continue one. The space after it
  // also ends the hex escape.
  builder.command("failing", [](App&, const Invocation&) -> Result<Value> { return Value("\xC3\x28 not UTF-8"); });
  builder.command("secret", [c](App&, const Invocation&) -> Result<Value> {
    ++c->executions;
    return Value("ok");
  });
  Harness h(std::move(builder));

  using framework::testing::BridgeCall;
  // One byte over the limit. Spaces alone aren't JSON either, so a 413 rather than a 400 shows
  // that size is judged first.
  const std::string large(framework::detail::kMaxBridgeBody + 1, ' ');
  const auto call_to = [](std::string command) {
    BridgeCall call;
    call.url = "ipc://localhost/" + command;
    return call;
  };
  // Takes the call by value and returns the changed copy, so each row of the table can state just
  // what differs from an ordinary call.
  const auto with = [](BridgeCall call, auto&& change) {
    change(call);
    return call;
  };
  // `body_read` separates requests turned away before their body was touched from those refused
  // because of what it held or what the command did.
  struct Case {
    const char* name;
    BridgeCall call;
    int status;
    std::string body;  // a fragment of the answer's body
    bool body_read;
    int executions;     // of "echo" and "secret"
  };
  // An oversized body appears twice: when its announced length is too large it is refused unread,
  // and when only the body itself is too large the reading starts and fails. Both give 413, with
  // different texts.
  const Case cases[] = {
      {"an allowed call", with(call_to("echo"), [](BridgeCall& a) { a.body = R"({"n":1})"; }), 200, R"({"n":1})", true, 1},
      {"no command name", with(call_to(""), [](BridgeCall&) {}), 400, "no command named", false, 0},
      {"no path at all", with(call_to(""), [](BridgeCall& a) { a.url = "ipc://localhost"; }), 400, "no command named",
       false, 0},
      {"another host", with(call_to("echo"), [](BridgeCall& a) { a.url = "ipc://elsewhere/echo"; }), 400,
       "no command named", false, 0},
      {"not a POST", with(call_to("echo"), [](BridgeCall& a) { a.method = "GET"; }), 405, "POST", false, 0},
      {"a web view without a window", with(call_to("echo"), [](BridgeCall& a) { a.window.reset(); }), 400, "no window",
       false, 0},
      {"a refused origin", with(call_to("secret"), [](BridgeCall& a) { a.origin = "https://evil.test"; }), 403,
       "secret is not allowed to this page", false, 0},
      {"the local page framed by a server page",
       with(call_to("secret"), [](BridgeCall& a) { a.page_url = "https://ok.test/page"; }), 403,
       "secret is not allowed to this page", false, 0},
      {"a body announced too large",
       with(call_to("echo"), [](BridgeCall& a) { a.content_length = framework::detail::kMaxBridgeBody + 1; }), 413,
       "too large", false, 0},
      {"a body too large", with(call_to("echo"), [&](BridgeCall& a) { a.body = large; }), 413, "could not be read",
       true, 0},
      {"a body that is not JSON", with(call_to("echo"), [](BridgeCall& a) { a.body = "address=x"; }), 400,
       "one JSON object", true, 0},
      {"a list", with(call_to("echo"), [](BridgeCall& a) { a.body = "[1]"; }), 400, "one JSON object", true, 0},
      {"null", with(call_to("echo"), [](BridgeCall& a) { a.body = "null"; }), 400, "one JSON object", true, 0},
      {"an empty body", with(call_to("echo"), [](BridgeCall& a) { a.body = ""; }), 400, "one JSON object", true, 0},
      {"a command that throws", call_to("thread"), 400, "the command `thread` failed: broken", true, 0},
      {"an asynchronous command that throws", call_to("slow"), 400, "the command `slow` failed: broken later", true, 0},
      {"a value that is not UTF-8", call_to("failing"), 500, "the result of `failing` cannot be sent", true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The counter runs on through the whole table, so each row is measured by its difference: the
    // first takes it from 0 to 1, and later rows must add nothing.
    const int before = c->executions;
    auto answer = framework::testing::send_to_bridge(h, k.call);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, k.status);
    EXPECT_NE(answer->body.find(k.body), std::string::npos) << answer->body;
    EXPECT_EQ(answer->body_read, k.body_read);
    // The limit is only meaningful once a read was asked for, and it must be the fixed one even
    // when the call announced no length.
    if (answer->body_read) {
      EXPECT_EQ(answer->read_limit, framework::detail::kMaxBridgeBody);
    }
    // The handlers that throw or return bad text don't count themselves, so for those rows the
    // status and message are what show they ran.
    EXPECT_EQ(c->executions - before, k.executions);
  }
}

}  // namespace
