// Round trips of the page bridge on the real GTK/WebKitGTK backend. A local page invokes
// an echo command many times in sequence, once run on the main thread and once on the
// background runtime, timing each call with performance.now(); then it hands every timing
// to the command "report", which prints the figures and ends the program.
// WebKit rounds performance.now() to whole milliseconds, too coarse for calls under a
// millisecond: the page's totals give an exact mean, and the program also notes when each
// call reaches the command. The page sends the next call as soon as the previous one
// resolved, so the time between two arrivals is one full round trip as the page sees it
// (plus the page's few statements between calls), on a clock with nanoseconds.
//   invoke_bench [CALLS] [WARM_UP]     (defaults 1000 and 100; at least 2 calls)
// Exit status: 0 with figures, 1 when a reply was wrong or the page failed, 2 for a bad
// command line or a program that could not start, 3 when the page never reported.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/testing/pages.hpp"

namespace {

using framework::App;
using framework::Invocation;
using framework::Result;
using framework::json::Value;

// The page times two series in turn, checks every reply against what it sent, measures the
// finest step of its clock, and reports. CALLS and WARM_UP are filled in before serving.
constexpr std::string_view kScript = R"JS("use strict";
(async function () {
  const bridge = window.__BRIDGE__;
  const calls = CALLS, warmUp = WARM_UP;
  // Timed calls carry their index (from 0); warm-up calls a negative one.
  const payload = (i) => ({ n: i, texte: "aller-retour é" });
  async function series(command) {
    for (let i = 0; i < warmUp; i++) await bridge.invoke(command, payload(-1 - i));
    const times = [], replies = [];
    const begin = performance.now();
    for (let i = 0; i < calls; i++) {
      const before = performance.now();
      replies.push(await bridge.invoke(command, payload(i)));
      times.push(performance.now() - before);
    }
    const total = performance.now() - begin;
    // Checked after the clock stops, to keep the work between two calls small.
    let wrong = 0;
    for (let i = 0; i < calls; i++) {
      if (JSON.stringify(replies[i]) !== JSON.stringify(payload(i))) wrong++;
    }
    return { times: times, total: total, wrong: wrong };
  }
  // The smallest non-zero step performance.now() shows: the resolution of every figure.
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 20000 && step > 0.001; i++) {
    const now = performance.now();
    if (now > last) { step = Math.min(step, now - last); last = now; }
  }
  const sync = await series("echo");
  const async_ = await series("echo_async");
  await bridge.invoke("report", { clock_step: step, sync: sync, async: async_ });
})().catch((e) => window.__BRIDGE__.invoke("report", { error: String(e) }));
)JS";

constexpr std::string_view kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>invoke</title><script src="bench.js" defer></script></head>
<body>invoke</body></html>
)HTML";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::optional<int> count_argument(const char* text) {
  const std::string_view view(text);
  int value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc{} || end != view.data() + view.size() || value < 1 || value > 1'000'000) return std::nullopt;
  return value;
}

// The value at fraction `q` of sorted `values` (nearest rank).
double quantile(const std::vector<double>& sorted, double q) {
  const auto last = static_cast<double>(sorted.size() - 1);
  return sorted[static_cast<std::size_t>(q * last + 0.5)];
}

// When each timed call reached its command, by index; written from the main thread and the
// runtime's threads.
class Arrivals {
 public:
  explicit Arrivals(std::size_t calls) : times_(calls) {}

  void note(const Value& args) {
    const auto now = std::chrono::steady_clock::now();
    if (!args.contains("n") || !args["n"].is_number_integer()) return;
    const auto n = args["n"].get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) >= times_.size()) return;
    std::lock_guard lock(mutex_);
    times_[static_cast<std::size_t>(n)] = now;
  }

  // Milliseconds between the arrivals of calls n and n + 1; empty if one is missing.
  std::vector<double> intervals() const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (std::size_t n = 0; n + 1 < times_.size(); ++n) {
      if (!times_[n] || !times_[n + 1]) return {};
      out.push_back(std::chrono::duration<double, std::milli>(*times_[n + 1] - *times_[n]).count());
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<std::chrono::steady_clock::time_point>> times_;
};

void print_figures(const std::string& label, std::vector<double> values, double mean) {
  std::sort(values.begin(), values.end());
  std::printf("  %-44s median %.3f  p90 %.3f  min %.3f  max %.3f  mean %.3f ms (n=%zu)\n", label.c_str(),
              quantile(values, 0.5), quantile(values, 0.9), values.front(), values.back(), mean, values.size());
}

// Prints one series: what the page measured, then the arrivals seen here. False when
// numbers are missing or a reply differed from what was sent.
bool print_series(const char* label, const Value& series, std::size_t expected, const Arrivals& arrivals) {
  std::cout << label << "\n";
  if (!series.is_object() || !series.contains("times") || !series["times"].is_array()) {
    std::cout << "  no timings from the page\n";
    return false;
  }
  std::vector<double> page;
  for (const auto& t : series["times"]) {
    if (!t.is_number()) return false;
    page.push_back(t.get<double>());
  }
  if (page.size() != expected) {
    std::cout << "  " << page.size() << " timings from the page, " << expected << " expected\n";
    return false;
  }
  const double total = series.value("total", 0.0);
  const double mean = total / static_cast<double>(page.size());
  print_figures("page, performance.now() per call:", page, mean);
  const auto cycles = arrivals.intervals();
  if (cycles.empty()) {
    std::cout << "  some timed calls never reached the command\n";
    return false;
  }
  double sum = 0;
  for (double c : cycles) sum += c;
  print_figures("here, between arrivals of consecutive calls:", cycles, sum / static_cast<double>(cycles.size()));
  const auto wrong = series.value("wrong", -1);
  if (wrong != 0) {
    std::cout << "  " << wrong << " replies differed from what was sent\n";
    return false;
  }
  return true;
}

// Lets the program end if the page never reports: a broken bridge must not hang the script.
class Deadline {
 public:
  // Waits until reported() or `limit`; true when the report came.
  bool wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return reported_; });
  }
  void reported() {
    {
      std::lock_guard lock(mutex_);
      reported_ = true;
    }
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> calls = 1000;
  std::optional<int> warm_up = 100;
  if (argc > 1) calls = count_argument(argv[1]);
  if (argc > 2) warm_up = count_argument(argv[2]);
  if (argc > 3 || !calls || !warm_up || *calls < 2) {
    std::cerr << "usage: invoke_bench [CALLS] [WARM_UP]\n";
    return 2;
  }

  const std::string script = replace_all(replace_all(std::string(kScript), "CALLS", std::to_string(*calls)),
                                         "WARM_UP", std::to_string(*warm_up));
  static framework::testing::RuntimePages pages;
  pages.add("/index.html", std::string(kPage));
  pages.add("/bench.js", script);

  framework::Context context;
  context.package.product_name = "Invoke bench";
  context.package.package_name = "invoke-bench";
  context.identifier = "org.example.invokebench";
  context.assets = pages.table();
  context.content_security_policy = framework::testing::bridge_page_policy("");
  auto& rules = *context.access;
  if (!rules.add_permission({"allow-bench", {"echo", "echo_async", "report"}, {}}).ok() ||
      !rules.add_capability({"bench", {"main"}, true, {"/index.html"}, {}, {"allow-bench"}}).ok()) {
    return 2;
  }

  auto deadline = std::make_shared<Deadline>();
  const auto expected = static_cast<std::size_t>(*calls);
  auto sync_arrivals = std::make_shared<Arrivals>(expected);
  auto async_arrivals = std::make_shared<Arrivals>(expected);
  framework::AppBuilder builder(std::move(context));
  builder
      .command("echo",
               [sync_arrivals](App&, const Invocation& i) -> Result<Value> {
                 sync_arrivals->note(i.args);
                 return i.args;
               })
      .async_command("echo_async",
                     [async_arrivals](App&, const Invocation& i) -> Result<Value> {
                       async_arrivals->note(i.args);
                       return i.args;
                     })
      .command("report",
               [deadline, expected, sync_arrivals, async_arrivals](App& app, const Invocation& i) -> Result<Value> {
                 deadline->reported();
                 if (i.args.contains("error")) {
                   std::cout << "the page failed: " << i.args["error"].dump() << "\n";
                   app.exit(1);
                   return Value(nullptr);
                 }
                 std::printf("performance.now() step: %.3f ms\n", i.args.value("clock_step", -1.0));
                 bool ok = print_series("sync command (main thread)", i.args.value("sync", Value()), expected,
                                        *sync_arrivals);
                 ok = print_series("async command (background runtime)", i.args.value("async", Value()), expected,
                                   *async_arrivals) &&
                      ok;
                 std::cout.flush();
                 app.exit(ok ? 0 : 1);
                 return Value(nullptr);
               })
      .setup([deadline](App& app) -> Result<void> {
        framework::WindowOptions window;
        window.label = "main";
        window.title = "Invoke bench";
        auto built = app.build_window(std::move(window));
        if (!built) return built.failure();
        std::thread([deadline, app] {
          constexpr std::chrono::seconds kLimit{300};
          if (!deadline->wait(kLimit)) {
            std::cerr << "invoke_bench: no report from the page after " << kLimit.count() << " s\n";
            app.exit(3);
          }
        }).detach();
        return framework::success();
      });
  framework::Failure failure = std::move(builder).run(argc, argv);
  std::cerr << "invoke_bench: could not start: " << failure.message << "\n";
  return 2;
}
