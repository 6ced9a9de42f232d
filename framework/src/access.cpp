/*
 * Decides whether a page may run a command. Text is parsed into permissions and capabilities,
 * which are registered in one book guarded by a mutex, and each call is then checked against that
 * book. Permissions and sets must be registered before a capability that names them, because
 * adding the capability resolves the names at once and stores the resulting command names. A check
 * looks at the capabilities that apply to the caller: one deny among them outweighs every allow,
 * and no match at all means refusal.
 */
#include "framework/access.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace framework::access {

namespace {

// A capability with its permissions resolved to the commands they allow and deny.
struct Resolved {
  Capability capability;
  // The transparent comparator lets `check` look up a string_view without building a string first.
  std::set<std::string, std::less<>> allow;
  std::set<std::string, std::less<>> deny;

  // The window label must match one of the patterns before anything else counts. The caller's kind
  // then selects a single list: a local caller is never tried against the remote patterns, nor a
  // remote one against the local pages. Local page names are compared whole, without wildcards.
  bool applies_to(const Caller& caller) const {
    bool window = std::any_of(capability.windows.begin(), capability.windows.end(),
                              [&](const std::string& p) { return matches_pattern(p, caller.window_label); });
    if (!window) return false;
    if (caller.local) {
      return capability.local && std::find(capability.local_pages.begin(), capability.local_pages.end(),
                                           caller.page) != capability.local_pages.end();
    }
    // Only the origin of a calling page can be trusted, so a remote pattern is matched
    // against the origin's root address.
    if (caller.origin == "null") return false;
    const std::string root = caller.origin + "/";
    return std::any_of(capability.remote_urls.begin(), capability.remote_urls.end(),
                       [&](const std::string& p) { return matches_pattern(p, root); });
  }
};

}  // namespace

// The pattern must cover the whole text. Only "*" is special: it stands for any run of characters,
// including none and including "/". An empty pattern fits only an empty text.
bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Greedy matching with backtracking to the last "*": linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before plain equality, so that a "*" in the text cannot consume the
    // pattern's star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and tries again. With "a*b" on "acbb" the
      // star first takes "c", the pattern ends one "b" too early, and the retry with "cb"
      // succeeds.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// An absent or null key gives an empty list, so callers treat these keys as optional. One element
// that is not a string fails the whole list.
Result<std::vector<std::string>> string_list(const json::Value& object, std::string_view key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return out;
  if (!it->is_array()) return fail("`" + std::string(key) + "` must be a list of strings");
  for (const auto& item : *it) {
    if (!item.is_string()) return fail("`" + std::string(key) + "` must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// All or nothing: the first bad entry fails the manifest and the permissions read before it are
// dropped. Repeated identifiers pass here and are refused by `add_permission`.
Result<std::vector<Permission>> parse_manifest(std::string_view json_text, std::string_view prefix) {
  auto doc = json::parse_object(json_text);
  if (!doc) return doc.failure();
  auto list = doc->find("permissions");
  if (list == doc->end() || !list->is_array()) return fail("a permission manifest needs a `permissions` list");
  std::vector<Permission> out;
  for (const auto& entry : *list) {
    if (!entry.is_object()) return fail("a permission must be an object");
    auto id = json::Fields(entry).string("identifier");
    if (!id) return id.failure();
    // Two layers are tested: the result above for a failed read, then the optional inside it for a
    // missing key.
    if (!id->has_value() || (*id)->empty()) return fail("a permission needs an `identifier`");
    auto allow = string_list(entry, "allow");
    if (!allow) return allow.failure();
    auto deny = string_list(entry, "deny");
    if (!deny) return deny.failure();
    // With the prefix "fs", "read" becomes "fs:read"; an empty prefix adds no colon. Capabilities
    // and sets must use the prefixed form.
    std::string identifier = prefix.empty() ? **id : std::string(prefix) + ":" + **id;
    out.push_back(Permission{std::move(identifier), std::move(*allow), std::move(*deny)});
  }
  return out;
}

// Checks shape only. Whether the named permissions exist is settled later, in `add_capability`.
Result<Capability> parse_capability(std::string_view json_text) {
  auto doc = json::parse_object(json_text);
  if (!doc) return doc.failure();
  json::Fields fields(*doc);
  auto id = fields.string("identifier");
  if (!id) return id.failure();
  if (!id->has_value() || (*id)->empty()) return fail("a capability needs an `identifier`");
  auto local = fields.boolean("local");
  if (!local) return local.failure();
  auto windows = string_list(*doc, "windows");
  if (!windows) return windows.failure();
  auto pages = string_list(*doc, "pages");
  if (!pages) return pages.failure();
  auto remote = string_list(*doc, "remote");
  if (!remote) return remote.failure();
  auto permissions = string_list(*doc, "permissions");
  if (!permissions) return permissions.failure();
  // The values are positional and must follow the order of Capability's fields. A missing `local`
  // counts as false.
  return Capability{**id, std::move(*windows), local->value_or(false), std::move(*pages), std::move(*remote),
                    std::move(*permissions)};
}

struct Rules::Book {
  // Mutable so that the const readers, `check` and `capability_identifiers`, can lock it too.
  mutable std::mutex mutex;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::vector<Resolved> capabilities;

  // Called with the lock held: fails when a permission or set already has `identifier`.
  Result<void> identifier_free(const std::string& identifier) const {
    if (permissions.contains(identifier) || sets.contains(identifier)) {
      return fail("permission `" + identifier + "` is defined twice");
    }
    return success();
  }

  // Adds what `identifier` allows and denies, through nested sets; `path` holds the sets
  // being resolved, so that a set containing itself is refused.
  Result<void> resolve(const std::string& identifier, std::set<std::string>& allow, std::set<std::string>& deny,
                       std::vector<std::string>& path) const;
};

Rules::Rules() : book_(std::make_unique<Book>()) {}
Rules::~Rules() = default;

Result<void> Rules::add_permission(Permission permission) {
  std::lock_guard lock(book_->mutex);
  if (auto free = book_->identifier_free(permission.identifier); !free) return free;
  // The key is copied first because the same call moves the permission it comes from.
  std::string key = permission.identifier;
  book_->permissions.emplace(std::move(key), std::move(permission));
  return success();
}

Result<void> Rules::add_set(PermissionSet set) {
  std::lock_guard lock(book_->mutex);
  if (auto free = book_->identifier_free(set.identifier); !free) return free;
  std::string key = set.identifier;
  book_->sets.emplace(std::move(key), std::move(set));
  return success();
}

// Runs with the caller's lock held and must not lock again, as the mutex is not recursive. On
// failure the output sets may be partly filled and `path` is not unwound, so the caller has to
// discard them.
Result<void> Rules::Book::resolve(const std::string& identifier, std::set<std::string>& allow,
                                  std::set<std::string>& deny, std::vector<std::string>& path) const {
  if (auto p = permissions.find(identifier); p != permissions.end()) {
    allow.insert(p->second.allow.begin(), p->second.allow.end());
    deny.insert(p->second.deny.begin(), p->second.deny.end());
    return success();
  }
  auto s = sets.find(identifier);
  if (s == sets.end()) return fail("unknown permission `" + identifier + "`");
  // Only the sets currently being expanded are compared. If A holds B and C, and both hold D, D is
  // resolved twice without harm; if D held A, that would be refused.
  if (std::find(path.begin(), path.end(), identifier) != path.end()) {
    return fail("permission set `" + identifier + "` contains itself");
  }
  path.push_back(identifier);
  for (const std::string& member : s->second.members) {
    if (auto r = resolve(member, allow, deny, path); !r) return r;
  }
  path.pop_back();
  return success();
}

// Every test comes before the final push_back, so a refused capability leaves the book as it was.
Result<void> Rules::add_capability(const Capability& capability) {
  std::lock_guard lock(book_->mutex);
  for (const auto& existing : book_->capabilities) {
    if (existing.capability.identifier == capability.identifier) {
      return fail("capability `" + capability.identifier + "` is defined twice");
    }
  }
  if (capability.local && capability.local_pages.empty()) {
    return fail("capability `" + capability.identifier + "` is for local content but names none of its pages");
  }
  std::set<std::string> allow, deny;
  for (const std::string& identifier : capability.permissions) {
    // A fresh path for each name, since cycles are looked for within one name's expansion.
    std::vector<std::string> path;
    if (auto r = book_->resolve(identifier, allow, deny, path); !r) {
      return fail("capability `" + capability.identifier + "`: " + r.error());
    }
  }
  Resolved resolved{capability, {allow.begin(), allow.end()}, {deny.begin(), deny.end()}};
  book_->capabilities.push_back(std::move(resolved));
  return success();
}

Result<void> Rules::check(std::string_view command, const Caller& caller) const {
  std::lock_guard lock(book_->mutex);
  bool allowed = false;
  for (const auto& entry : book_->capabilities) {
    if (!entry.applies_to(caller)) continue;
    if (entry.deny.contains(command)) return fail(std::string(command) + " is denied to this page");
    // An allow does not end the loop, because a later capability may still deny the command. The
    // order of registration therefore does not affect whether a command passes.
    allowed = allowed || entry.allow.contains(command);
  }
  if (!allowed) return fail(std::string(command) + " is not allowed to this page");
  return success();
}

std::vector<std::string> Rules::capability_identifiers() const {
  std::lock_guard lock(book_->mutex);
  std::vector<std::string> out;
  for (const auto& entry : book_->capabilities) out.push_back(entry.capability.identifier);
  return out;
}

}  // namespace framework::access
