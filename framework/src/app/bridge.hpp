// Internal: the page bridge's protocol, the same for every backend. A backend hands over
// each request as it arrives (before reading its body) with a way to read the body and a
// way to answer; every request then gets exactly one answer, whatever happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_shared.hpp"

namespace framework::detail {

// Larger than the arguments of any command; a longer body is refused without being read whole.
inline constexpr std::size_t kMaxBridgeBody = 1024 * 1024;

struct BridgeRequest {
  std::string method;                         // "POST" for a call
  std::string url;                            // "ipc://localhost/<command>"
  std::string origin;                         // the Origin header; "null" when absent
  std::optional<std::string> window_label;    // the calling web view's window, if it has one
  std::string page_url;                       // the address the calling web view shows now
  std::optional<std::uint64_t> content_length;  // when the request announced one
};

struct BridgeAnswer {
  int status = 200;
  std::string reason;        // e.g. "OK", "Forbidden"
  std::string content_type;  // "application/json" for a value, text for a failure
  std::string body;          // the value's JSON, or the failure's text
};

// Reads the request's body, at most `limit` bytes: fails when there are more.
using BodyReader = std::function<Result<std::string>(std::size_t limit)>;

// Serves one bridge request. Checks, in this order and before the body is read: the
// method, the calling window, the command's name and the caller's access (the local
// grant needs both the local origin and the local page shown in the web view); then reads
// at most kMaxBridgeBody bytes, which must hold one JSON object, and runs the command.
// `send` is called exactly once, on the main thread: with the command's value, its
// failure's text, or the reason the request was refused (a command that throws, a value
// that cannot be sent as JSON and a command that ends without answering included).
// Main thread.
void serve_bridge(AppShared& app, BridgeRequest request, const BodyReader& read_body,
                  std::function<void(BridgeAnswer)> send);

}  // namespace framework::detail
