// The in-memory backend's support facts: no display, no web engine, no sandbox to try, and
// the test machine's own paths and proxies.
#include "framework/diagnostics.hpp"

#include "framework/http.hpp"
#include "freedesktop/paths.hpp"

namespace framework::diagnostics {

Platform platform(const Context& context, std::string_view helper_name) {
  Platform facts;
  facts.web_engine = "in-memory";
  facts.toolkit = "in-memory";
  facts.http_library = http::library_version();
  facts.config_dir = freedesktop::config_dir(context.identifier);
  facts.system_config_dir = freedesktop::system_config_dir(context.identifier);
  facts.executable = freedesktop::executable();
  facts.bundle_helper = freedesktop::bundle_helper(helper_name);
  return facts;
}

// Tests install the resolver they want with http::use_platform_proxies.
void follow_platform_proxies() {}

}  // namespace framework::diagnostics
