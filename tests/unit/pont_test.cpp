// The page bridge's routing on the in-memory backend: the access check comes first and a
// refused command never runs; synchronous commands run on the main thread, asynchronous
// ones off it; failure texts reach the page unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/testing/harness.hpp"

namespace {

using framework::App;
using framework::Invocation;
using framework::Result;
using framework::json::Value;
using framework::testing::Harness;

struct Compteurs {
  std::atomic<int> executions{0};
  std::atomic<bool> sur_le_fil_principal{false};
};

framework::Context contexte_de_test() {
  framework::Context context;
  context.package.product_name = "Test";
  auto& rules = *context.access;
  EXPECT_TRUE(rules.add_permission({"allow-echo", {"echo", "lent", "echec", "fil"}, {}}).ok());
  EXPECT_TRUE(rules.add_permission({"allow-secret", {"secret"}, {}}).ok());
  EXPECT_TRUE(rules.add_capability({"locale", {"principale"}, true, {}, {"allow-echo", "allow-secret"}}).ok());
  EXPECT_TRUE(rules.add_capability({"distante", {"*"}, false, {"https://ok.test/*"}, {"allow-echo"}}).ok());
  return context;
}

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
        return framework::fail("Le serveur ne répond pas (délai dépassé).");
      })
      .command("secret", [c](App&, const Invocation&) -> Result<Value> {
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

  ASSERT_TRUE(h.invoke("principale", kLocale, "fil").ok());
  EXPECT_TRUE(c->sur_le_fil_principal) << "a synchronous command runs on the main thread";

  auto lent = h.invoke("principale", kLocale, "lent");
  ASSERT_TRUE(lent.ok());
  EXPECT_EQ(*lent, Value("principale")) << "the invocation knows its window";
  EXPECT_FALSE(c->sur_le_fil_principal) << "an asynchronous command runs off the main thread";

  auto echec = h.invoke("principale", kLocale, "echec");
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.error(), "Le serveur ne répond pas (délai dépassé).") << "the failure text reaches the page unchanged";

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
    pages.emplace_back([&, i] {
      auto r = h.invoke("principale", kLocale, i % 2 ? "lent" : "echo", Value{{"n", i}});
      if (r.ok()) ++reponses;
    });
  }
  for (auto& p : pages) p.join();
  EXPECT_EQ(reponses, 8);
}

}  // namespace
