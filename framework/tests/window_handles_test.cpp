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

// An application whose set-up builds `main` and `other`; `other` refuses every address
// outside the local origin.
std::unique_ptr<Harness> two_windows() {
  framework::Context context;
  context.identifier = "org.example.handles";
  framework::AppBuilder builder(std::move(context));
  builder.setup([](App& app) -> Result<void> {
    WindowOptions first;
    first.label = "main";
    if (auto w = app.build_window(std::move(first)); !w) return w.failure();
    WindowOptions other;
    other.label = "other";
    other.url = framework::WindowUrl::external(*Url::parse("https://example.org/refused"));
    other.on_navigation = [](const Url& url) { return url.host() == "localhost"; };
    if (auto w = app.build_window(std::move(other)); !w) return w.failure();
    return framework::success();
  });
  auto h = std::make_unique<Harness>(std::move(builder));
  EXPECT_TRUE(h->setup_result().ok()) << h->setup_result().error();
  return h;
}

TEST(WindowHandles, EveryOperationOnAClosedWindowFailsWindowNotFound) {
  auto h = two_windows();
  auto other = h->app().window("other");
  ASSERT_TRUE(other.has_value());
  h->close_window("other");
  EXPECT_FALSE(h->app().window("other").has_value());
  EXPECT_EQ(h->labels(), std::vector<std::string>{"main"});

  const std::vector<std::pair<const char*, std::function<Result<void>()>>> operations = {
      {"navigate", [&] { return other->navigate("https://example.org/"); }},
      {"reload", [&] { return other->reload(); }},
      {"print", [&] { return other->print(); }},
      {"eval", [&] { return other->eval("1"); }},
      {"unminimize", [&] { return other->unminimize(); }},
      {"show", [&] { return other->show(); }},
      {"set_focus", [&] { return other->set_focus(); }},
      {"is_focused", [&]() -> Result<void> {
         auto r = other->is_focused();
         return r ? framework::success() : Result<void>(r.failure());
       }},
      {"url", [&]() -> Result<void> {
         auto r = other->url();
         return r ? framework::success() : Result<void>(r.failure());
       }},
  };
  for (const auto& [name, operation] : operations) {
    auto r = operation();
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "window not found: other") << name;
  }
}

TEST(WindowHandles, ALabelNamesOneWindow) {
  auto h = two_windows();
  WindowOptions again;
  again.label = "main";
  auto r = h->app().build_window(std::move(again));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "a window labelled main already exists");
  EXPECT_EQ(h->labels(), (std::vector<std::string>{"main", "other"}));
}

TEST(WindowHandles, NavigationsPassTheWindowsHandlerFirstPageIncluded) {
  auto h = two_windows();
  // The first page of `other` was refused: nothing loaded.
  EXPECT_EQ(h->window("other")->history, std::vector<std::string>{});
  EXPECT_EQ(*h->app().window("other")->url(), "");
  EXPECT_EQ(h->window("main")->history, std::vector<std::string>{"app://localhost/index.html"});

  struct Case {
    const char* address;
    const char* failure;  // empty: accepted
    const char* shown;    // what `other` shows afterwards
  };
  const Case cases[] = {
      {"not an address", "invalid address: not an address", ""},
      {"https://example.org/", "", ""},  // asked, refused by the handler: no failure, no load
      {"app://localhost/page.html", "", "app://localhost/page.html"},
  };
  auto other = h->app().window("other");
  for (const Case& c : cases) {
    auto r = other->navigate(c.address);
    EXPECT_EQ(r.ok() ? std::string() : r.error(), c.failure) << c.address;
    EXPECT_EQ(*other->url(), c.shown) << c.address;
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
