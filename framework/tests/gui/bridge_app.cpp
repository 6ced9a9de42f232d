// A small application on the real GTK backend that checks the page bridge from the pages'
// side. Its local pages and a page served over HTTP on 127.0.0.1 invoke commands and
// report what they saw through the command "report"; the program exits 0 when every
// expected report arrived and held, 1 otherwise.
//   bridge_app                   run the checks
//   bridge_app fail-setup        a set-up step that fails
//   bridge_app throw-in-setup    a set-up step that throws
//   bridge_app throw-in-handler  a navigation handler that throws
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/app.hpp"
#include "framework/testing/pages.hpp"

namespace {

using framework::App;
using framework::Invocation;
using framework::Result;
using framework::json::Value;

// Helpers every test page shares: check(name, promise, expect) reports one outcome.
const char* kCheckScript = R"JS(
window.check = function (name, promise, expectOk, expectValue) {
  return promise.then(
    (value) => ({ ok: expectOk && (expectValue === undefined || JSON.stringify(value) === JSON.stringify(expectValue)),
                  detail: "resolved " + JSON.stringify(value) }),
    (error) => ({ ok: !expectOk && (expectValue === undefined || error === expectValue),
                  detail: "rejected " + String(error) }))
    .then((r) => window.__BRIDGE__.invoke("report", { name: name, ok: r.ok, detail: r.detail }));
};
)JS";

// Frames post what they saw to the page that holds them, which reports it.
const char* kRelayScript = R"JS(
window.addEventListener("message", (event) => {
  if (event.data && event.data.name) window.__BRIDGE__.invoke("report", event.data);
});
)JS";

const std::string kIndexScript = std::string(kCheckScript) + kRelayScript + R"JS(
(async function () {
  const inline = window.inlineRan === true;
  await window.__BRIDGE__.invoke("report", { name: "inline script refused", ok: !inline, detail: String(inline) });
  const own = await fetch("index.html");
  const policy = own.headers.get("Content-Security-Policy") || "";
  await window.__BRIDGE__.invoke("report", { name: "policy header", ok: policy.startsWith("default-src 'self'; script-src 'self' 'sha256-"), detail: policy });
  const missing = await fetch("absent.html");
  await window.__BRIDGE__.invoke("report", { name: "unknown path is 404", ok: missing.status === 404, detail: String(missing.status) });
  await check("async reply", window.__BRIDGE__.invoke("echo", { adresse: "x é" }), true, { adresse: "x é" });
  await check("failure text", window.__BRIDGE__.invoke("fail"), false, "Le serveur n'a pas pu être joint (détail).");
  await check("allowed command", window.__BRIDGE__.invoke("secret"), true, "ran");
  await check("unknown command", window.__BRIDGE__.invoke("absente"), false);
  await check("granted built-in command", window.__BRIDGE__.app.name(), true, "Pont");
  await check("built-in command of the caller's window", window.__BRIDGE__.window.label(), true, "principale");
  await check("service refused", window.__BRIDGE__.notification.notify("t", "b"), false);
  await check("opener refused", window.__BRIDGE__.opener.openUrl("https://example.org/"), false);

  // Every request is answered, whatever it holds (a pending promise would hang the test).
  const raw = (path, body) =>
    fetch("ipc://localhost" + path, { method: "POST", headers: { "Content-Type": "text/plain" }, body: body })
      .then((response) => response.status);
  await check("no command name answered", raw("", "{}"), true, 400);
  await check("root path answered", raw("/", "{}"), true, 400);
  await check("body not JSON refused", raw("/echo", "adresse=x"), true, 400);
  await check("list body refused", raw("/echo", "[1]"), true, 400);
  await check("oversized body refused", raw("/echo", JSON.stringify({ x: "a".repeat(2 * 1024 * 1024) })), true, 413);
  await check("value not UTF-8 answered", window.__BRIDGE__.invoke("invalide"), false);
  await check("throwing command answered", window.__BRIDGE__.invoke("casse"), false);
  await check("throwing asynchronous command answered", window.__BRIDGE__.invoke("casse_lent"), false);

  // Asynchronous commands share a bounded pool: a page looping on invoke adds no thread a call.
  const before = await window.__BRIDGE__.invoke("fils");
  await Promise.all(Array.from({ length: 300 }, () => window.__BRIDGE__.invoke("occupe")));
  const after = await window.__BRIDGE__.invoke("fils");
  await window.__BRIDGE__.invoke("report", { name: "threads bounded", ok: after.max <= before.now + 4 + 8,
                                             detail: JSON.stringify({ before: before, after: after }) });
})().catch((e) => window.__BRIDGE__.invoke("report", { name: "script error", ok: false, detail: String(e) }));
)JS";

const std::string kIndexPage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title>
<script>window.inlineRan = true;</script><script src="index.js" defer></script></head><body>local</body></html>)HTML";


// The local page, framed by a remote page: shown there, it is not local content.
const std::string kFramedScript = R"JS(
window.__BRIDGE__.invoke("secret").then(
  () => parent.postMessage({ name: "local page framed by a remote page refused", ok: false, detail: "resolved" }, "*"),
  (e) => parent.postMessage({ name: "local page framed by a remote page refused", ok: true, detail: String(e) }, "*"));
)JS";
const std::string kFramedPage =
    R"HTML(<!DOCTYPE html><html><head><script src="cadre.js" defer></script></head><body>cadre</body></html>)HTML";

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

const std::string kOtherWindowScript = std::string(kCheckScript) + R"JS(
check("local page in another window refused", window.__BRIDGE__.invoke("secret"), false);
)JS";
const std::string kOtherWindowPage =
    R"HTML(<!DOCTYPE html><html><head><script src="autre.js" defer></script></head><body>autre</body></html>)HTML";

struct Checks {
  std::mutex mutex;
  std::map<std::string, std::pair<bool, std::string>> seen;
  std::atomic<int> secret_runs{0};
  std::atomic<bool> other_window_built{false};
  std::atomic<bool> navigated_away{false};
  std::atomic<std::size_t> most_threads{0};
};

const std::set<std::string> kExpected = {
    "inline script refused",  "policy header",     "unknown path is 404",
    "async reply",            "failure text",      "allowed command",
    "unknown command",        "service refused",   "opener refused",
    "granted built-in command", "built-in command of the caller's window",
    "opaque frame refused",   "local page in another window refused",
    "remote page refused",    "frame of another origin refused",
    "no command name answered", "root path answered", "body not JSON refused", "list body refused",
    "oversized body refused", "value not UTF-8 answered", "throwing command answered",
    "throwing asynchronous command answered", "threads bounded",
    "local page framed by a remote page refused",
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool fail_setup = mode == "fail-setup";

  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string remote_origin = "http://127.0.0.1:" + std::to_string(port);
  // A frame of another origin (localhost, not 127.0.0.1) inside the remote page.
  server.Get("/frame.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"HTML(<!DOCTYPE html><html><head><script>
window.__BRIDGE__.invoke("secret").then(
  () => parent.postMessage({ name: "frame of another origin refused", ok: false, detail: "resolved" }, "*"),
  (e) => parent.postMessage({ name: "frame of another origin refused", ok: true, detail: String(e) }, "*"));
</script></head><body>frame</body></html>)HTML",
                    "text/html");
  });
  server.Get("/remote.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"HTML(<!DOCTYPE html><html><head><script>)HTML" + std::string(kCheckScript) + kRelayScript +
                        R"HTML(check("remote page refused", window.__BRIDGE__.invoke("secret"), false);
</script></head><body>remote page<iframe src="FRAME"></iframe>
<iframe sandbox="allow-scripts" srcdoc="<script>
window.__BRIDGE__.invoke('secret').then(
  () => parent.postMessage({ name: 'opaque frame refused', ok: false, detail: 'resolved' }, '*'),
  (e) => parent.postMessage({ name: 'opaque frame refused', ok: true, detail: String(e) }, '*'));
</script>"></iframe><iframe src="app://localhost/cadre.html"></iframe></body></html>)HTML",
                    "text/html");
    auto at = res.body.find("FRAME");
    res.body.replace(at, 5, "http://localhost:" + std::to_string(port) + "/frame.html");
  });
  std::thread serving([&] { server.listen_after_bind(); });
  serving.detach();

  static framework::testing::RuntimePages pages;
  pages.add("/index.html", kIndexPage);
  pages.add("/index.js", kIndexScript);
  pages.add("/autre.html", kOtherWindowPage);
  pages.add("/autre.js", kOtherWindowScript);
  pages.add("/cadre.html", kFramedPage);
  pages.add("/cadre.js", kFramedScript);

  framework::Context context;
  context.package.product_name = "Pont";
  context.package.package_name = "bridge-app";
  context.identifier = "org.example.bridgeapp";
  context.assets = pages.table();
  context.content_security_policy =
      framework::testing::bridge_page_policy(framework::testing::sha256_source(kIndexScript));
  auto& rules = *context.access;
  bool ok = rules.add_permission({"allow-tests",
                                   {"echo", "fail", "secret", "invalide", "casse", "casse_lent", "occupe", "fils"},
                                   {}})
                .ok() &&
            rules.add_permission({"allow-report", {"report"}, {}}).ok() &&
            framework::register_builtin_permissions(rules).ok() &&
            rules.add_capability({"principale", {"principale"}, true, {"/index.html"}, {}, {"allow-tests", "allow-report", "core:default"}}).ok() &&
            rules.add_capability({"reports", {"*"}, true, {"/index.html", "/autre.html", "/cadre.html"}, {remote_origin + "/*"}, {"allow-report"}}).ok();
  if (!ok) return 2;

  auto checks = std::make_shared<Checks>();
  framework::AppBuilder builder(std::move(context));
  builder.async_command("echo", [](App&, const Invocation& i) -> Result<Value> { return i.args; })
      .command("invalide", [](App&, const Invocation&) -> Result<Value> { return Value("\xC3\x28"); })
      .command("casse", [](App&, const Invocation&) -> Result<Value> { throw std::runtime_error("cassé"); })
      .async_command("casse_lent",
                     [](App&, const Invocation&) -> Result<Value> { throw std::runtime_error("cassé plus tard"); })
      // Busy for a moment without declaring a wait, as a command doing real work.
      .async_command("occupe",
                     [checks](App&, const Invocation&) -> Result<Value> {
                       const std::size_t now = thread_count();
                       std::size_t seen = checks->most_threads.load();
                       while (now > seen && !checks->most_threads.compare_exchange_weak(seen, now)) {
                       }
                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                       return Value(nullptr);
                     })
      .command("fils",
               [checks](App&, const Invocation&) -> Result<Value> {
                 return Value{{"now", thread_count()}, {"max", checks->most_threads.load()}};
               })
      .command("fail",
               [](App&, const Invocation&) -> Result<Value> {
                 return framework::fail("Le serveur n'a pas pu être joint (détail).");
               })
      .command("secret",
               [checks](App&, const Invocation&) -> Result<Value> {
                 ++checks->secret_runs;
                 return Value("ran");
               })
      .command("report",
               [checks, remote_origin](App& app, const Invocation& i) -> Result<Value> {
                 const std::string name = i.args.value("name", "");
                 const bool passed = i.args.value("ok", false);
                 std::cout << (passed ? "ok   " : "FAIL ") << name << ": " << i.args.value("detail", "") << std::endl;
                 std::lock_guard lock(checks->mutex);
                 checks->seen[name] = {passed, i.args.value("detail", "")};
                 // The next steps, once the main window's own checks are in.
                 if (checks->seen.contains("threads bounded") &&
                     !checks->other_window_built.exchange(true)) {
                   framework::WindowOptions other;
                   other.label = "autre";
                   other.title = "Autre";
                   other.url = framework::WindowUrl::app("autre.html");
                   (void)app.build_window(std::move(other));
                 }
                 if (checks->seen.contains("local page in another window refused") &&
                     !checks->navigated_away.exchange(true)) {
                   (void)app.window("principale")->navigate(remote_origin + "/remote.html");
                 }
                 bool complete = true;
                 for (const auto& expected : kExpected) complete = complete && checks->seen.contains(expected);
                 if (complete) {
                   bool all = checks->secret_runs == 1;
                   if (!all) std::cout << "FAIL the refused command ran " << checks->secret_runs << " times" << std::endl;
                   for (const auto& [n, result] : checks->seen) all = all && result.first;
                   app.exit(all ? 0 : 1);
                 }
                 return Value(nullptr);
               })
      .setup([fail_setup, mode](App& app) -> Result<void> {
        if (fail_setup) return framework::fail("la fenêtre n'a pas pu être créée");
        if (mode == "throw-in-setup") throw std::runtime_error("la mise en place a levé une exception");
        framework::WindowOptions main_window;
        main_window.label = "principale";
        main_window.title = "Pont";
        if (mode == "throw-in-handler") {
          main_window.on_navigation = [](const framework::Url&) -> bool {
            throw std::runtime_error("gestionnaire cassé");
          };
        }
        auto built = app.build_window(std::move(main_window));
        if (!built) return built.failure();
        return framework::success();
      });
  framework::Failure failure = std::move(builder).run(argc, argv);
  std::cerr << "could not start: " << failure.message << std::endl;
  return 2;
}
