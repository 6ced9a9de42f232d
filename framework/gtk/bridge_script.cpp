#include "gtk/backend.hpp"

namespace framework::gtk {

// Every call is a POST to ipc://localhost/<command>. The native side learns the calling
// origin from the request itself and checks it before anything runs, so nothing here is
// trusted; the script only shapes the promise. A failure's text becomes the rejection.
const char* bridge_script() {
  return R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__BRIDGE__")) return;
  const post = window.fetch.bind(window);
  function invoke(command, args) {
    return post("ipc://localhost/" + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(args === undefined ? {} : args),
    }).then(function (response) {
      return response.text().then(function (text) {
        if (!response.ok) throw text;
        return text === "" ? null : JSON.parse(text);
      });
    });
  }
  const bridge = Object.freeze({
    invoke: invoke,
    app: Object.freeze({
      name: () => invoke("core.app.name"),
      version: () => invoke("core.app.version"),
      identifier: () => invoke("core.app.identifier"),
    }),
    window: Object.freeze({
      label: () => invoke("core.window.label"),
      isFocused: () => invoke("core.window.is_focused"),
    }),
    webview: Object.freeze({ label: () => invoke("core.webview.label") }),
    dialog: Object.freeze({
      message: (message, options) =>
        invoke("dialog.message", Object.assign({ message: message }, options || {})),
    }),
    notification: Object.freeze({
      notify: (title, body) => invoke("notification.notify", { title: title, body: body }),
    }),
    opener: Object.freeze({ openUrl: (url) => invoke("opener.open_url", { url: url }) }),
    updater: Object.freeze({ check: () => invoke("updater.check") }),
    windowState: Object.freeze({ save: () => invoke("window_state.save") }),
  });
  Object.defineProperty(window, "__BRIDGE__", { value: bridge, enumerable: false, configurable: false, writable: false });
})();)JS";
}

}  // namespace framework::gtk
