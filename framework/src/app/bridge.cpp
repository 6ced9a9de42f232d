// Routing of page invocations: access check first, then the command on its thread; and
// the bridge's protocol around it, which answers every request exactly once.
#include "app/bridge.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/builtin_commands.hpp"
#include "app/app_shared.hpp"
#include "framework/runtime.hpp"

namespace framework::detail {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

BridgeAnswer refusal(int status, const char* reason, std::string text) {
  return BridgeAnswer{status, reason, kText, std::move(text)};
}

// Sends one answer. Should it be dropped without having answered (a task lost on the
// way), it answers with an error itself, on the main thread, so that no page waits for ever.
class OneAnswer {
 public:
  OneAnswer(std::weak_ptr<AppShared> app, std::function<void(BridgeAnswer)> send)
      : app_(std::move(app)), send_(std::move(send)) {}
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;
  ~OneAnswer() {
    if (!send_) return;
    auto app = app_.lock();
    if (!app) return;
    app->backend->post([send = std::move(send_)] {
      send(refusal(500, "Internal Server Error", "the command ended without an answer"));
    });
  }

  void operator()(BridgeAnswer answer) {
    if (auto send = std::exchange(send_, nullptr)) send(std::move(answer));
  }

 private:
  std::weak_ptr<AppShared> app_;
  std::function<void(BridgeAnswer)> send_;
};

// A command's failure text, or what it threw: a page never waits on a command that broke.
Result<json::Value> run_command(const Command& run, App& app, const Invocation& invocation) {
  try {
    return run(app, invocation);
  } catch (const std::exception& e) {
    return fail("the command `" + invocation.command + "` failed: " + e.what());
  } catch (...) {
    return fail("the command `" + invocation.command + "` failed");
  }
}

// "ipc://localhost/<command>" gives the command; anything else gives nothing.
std::optional<std::string> command_of(const std::string& address) {
  auto url = Url::parse(address);
  if (!url || url->hostname() != "localhost") return std::nullopt;
  const std::string& path = url->pathname();
  if (path.size() < 2 || path.front() != '/') return std::nullopt;
  return path.substr(1);
}

// The local grant is for the local page itself: its origin, shown in its own web view.
// A local page framed by another site (or a request made as it goes) is not local content.
// Answers the path of the local page shown, which names what it is granted.
std::optional<std::string> local_page_shown(const std::string& page_url) {
  auto url = Url::parse(page_url);
  if (!url || !is_asset_url(*url)) return std::nullopt;
  return url->pathname();
}

}  // namespace

void AppShared::invoke(const std::string& command, json::Value args, const access::Caller& caller,
                       std::function<void(Result<json::Value>)> reply) {
  // A refused command never runs: the check comes before anything else.
  if (auto allowed = context.access->check(command, caller); !allowed) {
    reply(allowed.failure());
    return;
  }
  const CommandEntry* entry = nullptr;
  if (auto it = commands.find(command); it != commands.end()) {
    entry = &it->second;
  } else {
    entry = builtin_command(command);
  }
  if (!entry) {
    reply(fail("unknown command `" + command + "`"));
    return;
  }
  if (!args.is_object()) args = json::Value::object();
  Invocation invocation{command, std::move(args), Handles::window(shared_from_this(), caller.window_label)};
  if (!entry->async) {
    App app = handle();
    reply(run_command(entry->run, app, invocation));
    return;
  }
  runtime::spawn([self = shared_from_this(), run = entry->run, invocation = std::move(invocation),
                  reply = std::move(reply)]() mutable {
    App app = self->handle();
    auto result = std::make_shared<Result<json::Value>>(run_command(run, app, invocation));
    self->backend->post([reply = std::move(reply), result] { reply(std::move(*result)); });
  });
}

void serve_bridge(AppShared& app, BridgeRequest request, const BodyReader& read_body,
                  std::function<void(BridgeAnswer)> send) {
  auto answer = std::make_shared<OneAnswer>(app.weak_from_this(), std::move(send));
  if (request.method != "POST") {
    (*answer)(refusal(405, "Method Not Allowed", "the bridge only answers POST requests"));
    return;
  }
  if (!request.window_label) {
    (*answer)(refusal(400, "Bad Request", "the calling page has no window"));
    return;
  }
  auto command = command_of(request.url);
  if (!command) {
    (*answer)(refusal(400, "Bad Request", "no command named at " + request.url));
    return;
  }
  const std::optional<std::string> local_page =
      request.origin == kAssetOrigin ? local_page_shown(request.page_url) : std::nullopt;
  const access::Caller caller{*request.window_label, local_page.has_value(), request.origin,
                              local_page.value_or("")};
  // A refused command is refused before anything else is done for it, its body unread.
  if (auto allowed = app.context.access->check(*command, caller); !allowed) {
    (*answer)(refusal(403, "Forbidden", allowed.error()));
    return;
  }
  if (request.content_length && *request.content_length > kMaxBridgeBody) {
    (*answer)(refusal(413, "Payload Too Large", "the arguments are too large"));
    return;
  }
  auto body = read_body(kMaxBridgeBody);
  if (!body) {
    (*answer)(refusal(413, "Payload Too Large", "the arguments could not be read: " + body.error()));
    return;
  }
  auto args = json::parse_object(*body);
  if (!args) {
    (*answer)(refusal(400, "Bad Request", "the arguments must be one JSON object: " + args.error()));
    return;
  }
  app.invoke(*command, std::move(*args), caller, [answer, command = *command](Result<json::Value> result) {
    if (!result) {
      (*answer)(refusal(400, "Bad Request", result.error()));
      return;
    }
    std::string text;
    try {
      text = result->dump();
    } catch (const std::exception& e) {
      (*answer)(refusal(500, "Internal Server Error", "the result of `" + command + "` cannot be sent: " + e.what()));
      return;
    }
    (*answer)(BridgeAnswer{200, "OK", "application/json", std::move(text)});
  });
}

}  // namespace framework::detail
