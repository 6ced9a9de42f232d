/*
 * Sends one call through the real bridge code on the backend's loop and blocks the calling thread
 * until the reply or the deadline. The posted task owns copies of what it needs, and the promise
 * is shared, so an answer arriving after the deadline still has somewhere to go.
 */
#include "framework/testing/bridge.hpp"

#include <future>
#include <memory>

#include "app/bridge.hpp"

namespace framework::testing {

Result<BridgeReply> send_to_bridge(const Harness& harness, const BridgeCall& call,
                                   std::chrono::milliseconds deadline) {
  auto shared = detail::Handles::shared(harness.app());
  auto answered = std::make_shared<std::promise<BridgeReply>>();
  auto answer = answered->get_future();
  shared->backend->post([shared, call, answered] {
    detail::BridgeRequest request{call.method, call.url, call.origin, call.window, call.page_url, call.content_length};
    // Shared by both callbacks: the reader notes what it was asked, and the answer starts from
    // those notes.
    auto reading = std::make_shared<BridgeReply>();
    detail::serve_bridge(
        *shared, std::move(request),
        [&call, reading](std::size_t limit) -> Result<std::string> {
          // Noted before the size check, so a refused body still shows that it was asked for and
          // with which limit.
          reading->body_read = true;
          reading->read_limit = limit;
          if (call.body.size() > limit) return fail("more than " + std::to_string(limit) + " bytes");
          return call.body;
        },
        [answered, reading](detail::BridgeAnswer a) {
          BridgeReply reply = *reading;
          reply.status = a.status;
          reply.content_type = a.content_type;
          reply.body = std::move(a.body);
          answered->set_value(std::move(reply));
        });
  });
  if (answer.wait_for(deadline) != std::future_status::ready) return fail("no answer before the deadline");
  return answer.get();
}

}  // namespace framework::testing
