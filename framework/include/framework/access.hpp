// Access rules: which page may invoke which command.
// Permissions allow or deny commands; named sets group permissions; capabilities grant
// permissions to pages, chosen by window label and by the kind of page (local content,
// or a remote origin matching a URL pattern). A deny found for a command wins over any allow.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "framework/result.hpp"

namespace framework::access {

struct Permission {
  std::string identifier;          // e.g. "allow-save" or "dialog:allow-message"
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

// A named group of permissions or of other sets, e.g. "core:default".
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels; "*" matches any run of characters
  bool local = false;                    // applies to pages of the local asset origin...
  std::vector<std::string> local_pages;  // ...whose path is one of these, e.g. "/index.html"
  std::vector<std::string> remote_urls;  // URL patterns with "*", e.g. "https://host/*"
  std::vector<std::string> permissions;  // permission or set identifiers
};

// Who invokes: the window's label and the calling page's origin.
struct Caller {
  std::string window_label;
  bool local = false;   // the page belongs to the local asset origin
  std::string origin;   // ASCII serialisation of the page's origin ("null" when opaque)
  std::string page;     // for local content, the path of the page shown, e.g. "/index.html"
};

// Reads a permission manifest: {"permissions": [{"identifier", "allow": [...], "deny": [...]}]}.
// `prefix` ("" for the application's own) is joined to each identifier with ":".
Result<std::vector<Permission>> parse_manifest(std::string_view json_text, std::string_view prefix);
// Reads a capability: {"identifier", "windows", "local", "pages": [paths of the local pages],
// "remote": [patterns], "permissions"}.
Result<Capability> parse_capability(std::string_view json_text);

// "*"-pattern matching, byte for byte.
bool matches_pattern(std::string_view pattern, std::string_view text);

// The rule book. Registration and checks may run on any thread.
class Rules {
 public:
  Rules();
  ~Rules();
  Rules(const Rules&) = delete;
  Rules& operator=(const Rules&) = delete;

  // Fails when an identifier is already known.
  Result<void> add_permission(Permission permission);
  Result<void> add_set(PermissionSet set);
  // Fails when the identifier is taken, a named permission is unknown, or a local capability
  // names no page: each local page is granted only what it calls. Usable at run time.
  Result<void> add_capability(const Capability& capability);

  // Allowed when some matching capability allows the command and none denies it.
  // The failure text names the command and says why it was refused.
  Result<void> check(std::string_view command, const Caller& caller) const;

  std::vector<std::string> capability_identifiers() const;

 private:
  struct Book;  // what was registered, under its lock
  std::unique_ptr<Book> book_;
};

}  // namespace framework::access
