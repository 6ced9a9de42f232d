// Routing of page invocations: access check first, then the command on its thread.
#include "app/shared.hpp"
#include "framework/runtime.hpp"

namespace framework::detail {
namespace {

Result<std::string> text_argument(const json::Value& args, std::string_view key) {
  auto value = json::Fields(args).string(key);
  if (!value) return value.failure();
  if (!value->has_value()) return fail("missing argument `" + std::string(key) + "`");
  return std::move(**value);
}

// The framework's own commands. Pages reach them only through a capability that grants
// their permission (see builtin_permissions.cpp).
const CommandEntry* builtin_command(std::string_view name) {
  static const std::map<std::string, CommandEntry, std::less<>> builtins = {
      {"core.app.name", {[](App& app, const Invocation&) -> Result<json::Value> {
         return json::Value(app.context().package.product_name);
       }}},
      {"core.app.version", {[](App& app, const Invocation&) -> Result<json::Value> {
         return json::Value(app.context().package.version);
       }}},
      {"core.app.identifier", {[](App& app, const Invocation&) -> Result<json::Value> {
         return json::Value(app.context().identifier);
       }}},
      {"core.window.label", {[](App&, const Invocation& i) -> Result<json::Value> {
         return json::Value(i.window.label());
       }}},
      {"core.webview.label", {[](App&, const Invocation& i) -> Result<json::Value> {
         return json::Value(i.window.label());
       }}},
      {"core.window.is_focused", {[](App&, const Invocation& i) -> Result<json::Value> {
         auto focused = i.window.is_focused();
         if (!focused) return focused.failure();
         return json::Value(*focused);
       }}},
      {"notification.notify", {[](App& app, const Invocation& i) -> Result<json::Value> {
         auto title = text_argument(i.args, "title");
         if (!title) return title.failure();
         auto body = text_argument(i.args, "body");
         if (!body) return body.failure();
         if (auto r = app.notify(*title, *body); !r) return r.failure();
         return json::Value(nullptr);
       }}},
      {"opener.open_url", {[](App& app, const Invocation& i) -> Result<json::Value> {
         auto url = text_argument(i.args, "url");
         if (!url) return url.failure();
         if (auto r = app.open_url(*url); !r) return r.failure();
         return json::Value(nullptr);
       }}},
      {"dialog.message",
       {[](App& app, const Invocation& i) -> Result<json::Value> {
          auto text = text_argument(i.args, "message");
          if (!text) return text.failure();
          auto dialog = app.message(*text);
          if (auto title = json::Fields(i.args).string("title"); title && title->has_value()) dialog.title(**title);
          return json::Value(dialog.show_and_wait());
        },
        /*async=*/true}},
  };
  auto it = builtins.find(name);
  return it == builtins.end() ? nullptr : &it->second;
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
  Invocation invocation{command, std::move(args), Window(shared_from_this(), caller.window_label)};
  if (!entry->async) {
    App app(shared_from_this());
    reply(entry->run(app, invocation));
    return;
  }
  runtime::spawn([self = shared_from_this(), run = entry->run, invocation = std::move(invocation),
                  reply = std::move(reply)]() mutable {
    App app(self);
    auto result = std::make_shared<Result<json::Value>>(run(app, invocation));
    self->backend->post([reply = std::move(reply), result] { reply(std::move(*result)); });
  });
}

}  // namespace framework::detail
