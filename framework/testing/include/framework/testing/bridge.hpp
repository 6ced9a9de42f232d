// The page bridge's requests as a web view sends them, for tests of its protocol: the
// method, address, origin and body of one request, and the one answer it got.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/testing/harness.hpp"

namespace framework::testing {

struct BridgeCall {
  std::string method = "POST";
  std::string url;                             // e.g. "ipc://localhost/infos"
  std::string origin = "app://localhost";      // the Origin header
  std::optional<std::string> window = "main";  // none: a web view without a window
  std::string page_url = "app://localhost/index.html";  // what the web view shows
  std::string body = "{}";
  std::optional<std::uint64_t> content_length;  // announced, when set
};

struct BridgeReply {
  int status = 0;
  std::string content_type;
  std::string body;
  bool body_read = false;  // the protocol asked for the body
  std::size_t read_limit = 0;  // the most it asked for
};

// Sends `call` to the application's bridge on its main thread and waits for the answer
// (a failure after `deadline`).
Result<BridgeReply> send_to_bridge(const Harness& harness, const BridgeCall& call,
                                   std::chrono::milliseconds deadline = 10s);

}  // namespace framework::testing
