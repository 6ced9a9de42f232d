/*
 * Holds the framework's own commands in one static table, from which come both the lookup that
 * AppShared::invoke falls back on and the script through which pages call them. A handler reads
 * its arguments from the invocation's JSON object, asks the App or the calling Window, and returns
 * a JSON value or passes on the failure it met. The application's own commands are searched first,
 * so one registered under the same name takes the place of a table entry.
 */
#include "app/builtin_commands.hpp"

#include <array>
#include <utility>

#include "framework/app.hpp"

namespace framework::detail {
namespace {

// Unwraps two layers: a failed read is passed on as it is, while a read that found no value
// becomes the missing-argument failure. An empty string counts as present.
Result<std::string> text_argument(const json::Value& args, std::string_view key) {
  auto value = json::Fields(args).string(key);
  if (!value) return value.failure();
  if (!value->has_value()) return fail("missing argument `" + std::string(key) + "`");
  return std::move(**value);
}

Result<json::Value> app_name(App& app, const Invocation&) { return json::Value(app.context().package.product_name); }
Result<json::Value> app_version(App& app, const Invocation&) { return json::Value(app.context().package.version); }
Result<json::Value> app_identifier(App& app, const Invocation&) { return json::Value(app.context().identifier); }
// Serves both core.window.label and core.webview.label, so a page gets the same answer from
// either.
Result<json::Value> caller_label(App&, const Invocation& i) { return json::Value(i.window.label()); }

Result<json::Value> caller_is_focused(App&, const Invocation& i) {
  auto focused = i.window.is_focused();
  if (!focused) return focused.failure();
  return json::Value(*focused);
}

Result<json::Value> notify(App& app, const Invocation& i) {
  auto title = text_argument(i.args, "title");
  if (!title) return title.failure();
  auto body = text_argument(i.args, "body");
  if (!body) return body.failure();
  if (auto r = app.notify(*title, *body); !r) return r.failure();
  return json::Value(nullptr);
}

Result<json::Value> open_url(App& app, const Invocation& i) {
  auto url = text_argument(i.args, "url");
  if (!url) return url.failure();
  if (auto r = app.open_url(*url); !r) return r.failure();
  return json::Value(nullptr);
}

// Waits for the user's answer: runs on the runtime.
Result<json::Value> message(App& app, const Invocation& i) {
  auto text = text_argument(i.args, "message");
  if (!text) return text.failure();
  auto dialog = app.message(*text);
  // The title is optional: when it is absent or its read fails, the dialog is shown without
  // setting one, whereas the message text must be there.
  if (auto title = json::Fields(i.args).string("title"); title && title->has_value()) dialog.title(**title);
  return json::Value(dialog.show_and_wait());
}

}  // namespace

std::span<const BuiltinCommand> builtin_commands() {
  // The last braces of a row fill its CommandEntry: {app_name} leaves async false and runs on the
  // main thread, while {message, true} goes to the runtime, because waiting there for the user
  // does not hold up the event loop. The table is static, so the spans and entry pointers handed
  // out stay valid.
  static const std::array<BuiltinCommand, 9> table = {{
      {"core.app.name", true, "app", "name", "app", "name", "", false, {app_name}},
      {"core.app.version", true, "app", "version", "app", "version", "", false, {app_version}},
      {"core.app.identifier", true, "app", "identifier", "app", "identifier", "", false, {app_identifier}},
      {"core.window.label", true, "window", "label", "window", "label", "", false, {caller_label}},
      {"core.window.is_focused", true, "window", "is-focused", "window", "isFocused", "", false, {caller_is_focused}},
      {"core.webview.label", true, "webview", "label", "webview", "label", "", false, {caller_label}},
      {"dialog.message", false, "dialog", "message", "dialog", "message", "message", true, {message, true}},
      {"notification.notify", false, "notification", "notify", "notification", "notify", "title body", false,
       {notify}},
      {"opener.open_url", false, "opener", "open-url", "opener", "openUrl", "url", false, {open_url}},
  }};
  return table;
}

std::span<const std::string_view> core_modules() {
  static constexpr std::array<std::string_view, 3> modules = {"window", "webview", "app"};
  return modules;
}

const CommandEntry* builtin_command(std::string_view name) {
  for (const BuiltinCommand& command : builtin_commands()) {
    if (command.name == name) return &command.entry;
  }
  return nullptr;
}

// Nothing here is trusted: the native side learns who calls from the transport and checks
// it before anything runs. A failure's text becomes the rejection.
std::string bridge_script(std::string_view transport) {
  // [object, method, command, [parameters…], options]
  json::Value methods = json::Value::array();
  for (const BuiltinCommand& c : builtin_commands()) {
    json::Value parameters = json::Value::array();
    // Splits the names at single spaces: "title body" gives "title", then "body", where no space
    // is found and the rest becomes empty, ending the loop. An empty list gives an empty array.
    for (std::string_view rest = c.parameters; !rest.empty();) {
      const std::size_t space = rest.find(' ');
      parameters.push_back(std::string(rest.substr(0, space)));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    // The script unpacks each row by position, so this order and its destructuring must change
    // together.
    methods.push_back(json::Value::array(
        {std::string(c.object), std::string(c.method), std::string(c.name), std::move(parameters), c.options}));
  }
  // Both the transport and the table's JSON are pasted in as JavaScript source. Options are merged
  // after the positional values, so a field of the same name wins: dialog.message("Saved", {title:
  // "Report"}) sends {"message":"Saved","title":"Report"}. A value left undefined is dropped by
  // JSON.stringify and reaches the handler as a missing argument.
  return R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__BRIDGE__")) return;
  const send = )JS" + std::string(transport) + R"JS(;
  const assign = Object.assign;
  function invoke(command, args) {
    return send(command, JSON.stringify(args === undefined ? {} : args)).then(function (answer) {
      if (!answer.ok) throw answer.text;
      return answer.text === "" ? null : JSON.parse(answer.text);
    });
  }
  const bridge = { invoke: invoke };
  const methods = )JS" +
           methods.dump() + R"JS(;
  for (let m = 0; m < methods.length; m++) {
    const [object, method, command, parameters, options] = methods[m];
    const target = bridge[object] || (bridge[object] = {});
    target[method] = function (...values) {
      const args = {};
      for (let i = 0; i < parameters.length; i++) args[parameters[i]] = values[i];
      if (options) assign(args, values[parameters.length] || {});
      return invoke(command, args);
    };
  }
  for (const name of Object.keys(bridge)) Object.freeze(bridge[name]);
  Object.defineProperty(window, "__BRIDGE__", { value: Object.freeze(bridge), enumerable: false, configurable: false, writable: false });
})();)JS";
}

}  // namespace framework::detail
