// The framework's window handles over the in-memory backend: the rules the portable layer
// keeps for every backend (lookup by label, a closed window, unparsable addresses, the first
// page and the navigation handler, one end of the program).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::App;
using framework::Result;
using framework::Url;
using framework::WindowOptions;
using framework::testing::Harness;

// An application whose set-up builds `principale` and `autre`; `autre` refuses every address
// outside the local origin.
std::unique_ptr<Harness> two_windows() {
  framework::Context context;
  context.identifier = "org.example.handles";
  framework::AppBuilder builder(std::move(context));
  builder.setup([](App& app) -> Result<void> {
    WindowOptions principale;
    principale.label = "principale";
    if (auto w = app.build_window(std::move(principale)); !w) return w.failure();
    WindowOptions autre;
    autre.label = "autre";
    autre.url = framework::WindowUrl::external(*Url::parse("https://exemple.fr/refusee"));
    autre.on_navigation = [](const Url& url) { return url.host() == "localhost"; };
    if (auto w = app.build_window(std::move(autre)); !w) return w.failure();
    return framework::success();
  });
  auto h = std::make_unique<Harness>(std::move(builder));
  EXPECT_TRUE(h->setup_result().ok()) << h->setup_result().error();
  return h;
}

TEST(WindowHandles, EveryOperationOnAClosedWindowFailsWindowNotFound) {
  auto h = two_windows();
  auto autre = h->app().window("autre");
  ASSERT_TRUE(autre.has_value());
  h->close_window("autre");
  EXPECT_FALSE(h->app().window("autre").has_value());
  EXPECT_EQ(h->labels(), std::vector<std::string>{"principale"});

  const std::vector<std::pair<const char*, std::function<Result<void>()>>> operations = {
      {"navigate", [&] { return autre->navigate("https://exemple.fr/"); }},
      {"reload", [&] { return autre->reload(); }},
      {"print", [&] { return autre->print(); }},
      {"eval", [&] { return autre->eval("1"); }},
      {"unminimize", [&] { return autre->unminimize(); }},
      {"show", [&] { return autre->show(); }},
      {"set_focus", [&] { return autre->set_focus(); }},
      {"is_focused", [&]() -> Result<void> {
         auto r = autre->is_focused();
         return r ? framework::success() : Result<void>(r.failure());
       }},
      {"url", [&]() -> Result<void> {
         auto r = autre->url();
         return r ? framework::success() : Result<void>(r.failure());
       }},
  };
  for (const auto& [name, operation] : operations) {
    auto r = operation();
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "window not found: autre") << name;
  }
}

TEST(WindowHandles, ALabelNamesOneWindow) {
  auto h = two_windows();
  WindowOptions again;
  again.label = "principale";
  auto r = h->app().build_window(std::move(again));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "a window labelled principale already exists");
  EXPECT_EQ(h->labels(), (std::vector<std::string>{"principale", "autre"}));
}

TEST(WindowHandles, NavigationsPassTheWindowsHandlerFirstPageIncluded) {
  auto h = two_windows();
  // The first page of `autre` was refused: nothing loaded.
  EXPECT_EQ(h->window("autre")->history, std::vector<std::string>{});
  EXPECT_EQ(*h->app().window("autre")->url(), "");
  EXPECT_EQ(h->window("principale")->history, std::vector<std::string>{"app://localhost/index.html"});

  struct Case {
    const char* address;
    const char* failure;  // empty: accepted
    const char* shown;    // what `autre` shows afterwards
  };
  const Case cases[] = {
      {"pas une adresse", "invalid address: pas une adresse", ""},
      {"https://exemple.fr/", "", ""},  // asked, refused by the handler: no failure, no load
      {"app://localhost/page.html", "", "app://localhost/page.html"},
  };
  auto autre = h->app().window("autre");
  for (const Case& c : cases) {
    auto r = autre->navigate(c.address);
    EXPECT_EQ(r.ok() ? std::string() : r.error(), c.failure) << c.address;
    EXPECT_EQ(*autre->url(), c.shown) << c.address;
  }
}

TEST(WindowHandles, TheProgramEndsOnceWithTheFirstStatusAsked) {
  auto h = two_windows();
  h->app().exit(3);
  h->app().restart();
  h->app().exit(0);
  ASSERT_TRUE(h->wait_until([&] { return h->exit_status().has_value(); }));
  // The three requests are served in order on the main thread: once the last one has run,
  // the first status must still stand.
  h->run_on_main([] {});
  EXPECT_EQ(h->exit_status(), 3);
}

}  // namespace
