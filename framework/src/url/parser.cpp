// The basic URL parser: one state machine over the input's bytes.

#include <string>
#include <utility>

#include "ascii.hpp"
#include "framework/url.hpp"
#include "framework/utf8.hpp"
#include "host.hpp"
#include "percent_encoding.hpp"

namespace framework {

using url_detail::EncodeSet;
using url_detail::kEof;

namespace {

// "file" is named apart because it is special yet has no default port.
bool is_special_scheme(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && url_detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter pair must end the text or be followed by a delimiter: "C:/x" and "C|" match, "C:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || url_detail::equals_ignoring_ascii_case(s, "%2e");
}

// Segments arrive here with their escapes intact, so the encoded spellings of a dot have to match
// as well, or "/a/%2e%2e/b" would keep its dots.
bool is_double_dot_segment(std::string_view s) {
  using url_detail::equals_ignoring_ascii_case;
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // Validity is tested on the joined bytes, since dropping a tab from between two bytes of one
  // character changes the outcome.
  if (!utf8::is_valid(out)) out = utf8::repair(out);
  return out;
}

}  // namespace

// Feeds the input to step() byte by byte; a state consumes the byte, or asks through reconsume_
// for the next state to see it again. buffer_ gathers the text of the component being read and
// must be empty when the next one starts, except where file_host hands a drive letter on to path.
// One instance parses one URL, because run() moves the result out. The base is only borrowed and
// must outlive the run.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  Result<Url> run() {
    for (;;) {
      if (!step(at(pointer_))) return fail(std::move(error_));
      if (reconsume_) {
        reconsume_ = false;
        continue;
      }
      if (pointer_ >= input_.size()) break;
      ++pointer_;
    }
    url_.update_href();
    return std::move(url_);
  }

 private:
  enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority,
    relative, relative_slash, special_authority_slashes, special_authority_ignore_slashes,
    authority, host, port, file, file_slash, file_host, path_start, path, opaque_path,
    query, fragment,
  };

  int at(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  int next() const { return at(pointer_ + 1); }
  // The rest of the input from the current position on.
  std::string_view from_here() const {
    return pointer_ < input_.size() ? std::string_view(input_).substr(pointer_) : std::string_view();
  }
  // Returns false so that a state can record the message and stop the run in one statement.
  bool failure(const char* message) {
    error_ = message;
    return false;
  }
  // Without reconsume the run loop moves past the current byte before the new state starts; with
  // it, the new state sees the byte at pointer_, which the caller may have moved.
  void go(State state, bool reconsume = false) {
    state_ = state;
    reconsume_ = reconsume;
  }
  // special_ is derived from the scheme, so the scheme is set only here; assigning url_.scheme_
  // directly would leave backslash handling, host parsing and query encoding on the wrong rules.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  void start_query() {
    url_.query_.emplace();
    go(State::query);
  }
  void start_fragment() {
    url_.fragment_.emplace();
    go(State::fragment);
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  // Drops the last path segment, but never a lone drive letter of a file URL.
  void shorten_path() {
    std::vector<std::string>& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  bool set_host_from_buffer() {
    Result<std::string> host = url_detail::parse_host(buffer_, !special_);
    if (!host) {
      error_ = host.error();
      return false;
    }
    url_.host_ = std::move(*host);
    buffer_.clear();
    return true;
  }

  bool step(int c) {
    switch (state_) {
      case State::scheme_start: return scheme_start(c);
      case State::scheme: return scheme(c);
      case State::no_scheme: return no_scheme(c);
      case State::special_relative_or_authority:
        if (c == '/' && next() == '/') {
          ++pointer_;
          go(State::special_authority_ignore_slashes);
        } else {
          go(State::relative, true);
        }
        return true;
      case State::path_or_authority:
        if (c == '/') {
          go(State::authority);
        } else {
          go(State::path, true);
        }
        return true;
      case State::relative: return relative(c);
      case State::relative_slash: return relative_slash(c);
      case State::special_authority_slashes:
        if (c == '/' && next() == '/') {
          ++pointer_;
          go(State::special_authority_ignore_slashes);
        } else {
          go(State::special_authority_ignore_slashes, true);
        }
        return true;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') go(State::authority, true);
        return true;
      case State::authority: return authority(c);
      case State::host: return host(c);
      case State::port: return port(c);
      case State::file: return file(c);
      case State::file_slash: return file_slash(c);
      case State::file_host: return file_host(c);
      case State::path_start: return path_start(c);
      case State::path: return path(c);
      case State::opaque_path: return opaque_path(c);
      case State::query:
        if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_detail::percent_encode_append(*url_.query_, static_cast<unsigned char>(c),
                                            special_ ? EncodeSet::special_query : EncodeSet::query);
        }
        return true;
      case State::fragment:
        if (c != kEof) {
          url_detail::percent_encode_append(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
        }
        return true;
    }
    return failure("internal parser state");
  }

  bool scheme_start(int c) {
    if (url_detail::is_ascii_alpha(c)) {
      buffer_ += url_detail::ascii_lower(static_cast<char>(c));
      go(State::scheme);
    } else {
      go(State::no_scheme, true);
    }
    return true;
  }

  bool scheme(int c) {
    if (url_detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += url_detail::ascii_lower(static_cast<char>(c));
      return true;
    }
    if (c != ':') {
      // Not a scheme after all: start again from the first character as a relative URL.
      buffer_.clear();
      pointer_ = 0;
      go(State::no_scheme, true);
      return true;
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    // "file" has to be tested first, because it is special too and would otherwise take the
    // branches for authorities.
    if (url_.scheme_ == "file") {
      go(State::file);
    } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      go(State::special_relative_or_authority);
    } else if (special_) {
      go(State::special_authority_slashes);
    } else if (next() == '/') {
      ++pointer_;
      go(State::path_or_authority);
    } else {
      url_.opaque_path_.emplace();
      go(State::opaque_path);
    }
    return true;
  }

  bool no_scheme(int c) {
    // A base such as "mailto:x" has no segments to resolve against, so only a reference that
    // starts with "#" is accepted with it.
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
      return failure("relative URL without a usable base");
    }
    if (base_->has_opaque_path()) {
      set_scheme(base_->scheme_);
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      start_fragment();
    } else if (base_->scheme_ != "file") {
      go(State::relative, true);
    } else {
      go(State::file, true);
    }
    return true;
  }

  // base_ is not null here: no_scheme has tested it, and scheme() picks the other way in only with
  // a base. An empty reference keeps the base's path and query but not its fragment.
  bool relative(int c) {
    set_scheme(base_->scheme_);
    if (c == '/' || (special_ && c == '\\')) {
      go(State::relative_slash);
      return true;
    }
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      go(State::path, true);
    }
    return true;
  }

  bool relative_slash(int c) {
    // Two slashes start a new authority; a single one keeps the base's authority and begins with
    // an empty path.
    if (special_ && (c == '/' || c == '\\')) {
      go(State::special_authority_ignore_slashes);
    } else if (c == '/') {
      go(State::authority);
    } else {
      copy_authority_from_base();
      go(State::path, true);
    }
    return true;
  }

  bool authority(int c) {
    if (c == '@') {
      // Only the last "@" ends the credentials; earlier ones belong to them.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      // The first ":" ends the username, and the flag outlives each "@": "a:b@c@h" yields the
      // username "a" and the password "b%40c".
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        url_detail::percent_encode_append(password_token_seen_ ? url_.password_ : url_.username_,
                                          static_cast<unsigned char>(b), EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return failure("credentials without a host");
      // Read the host from the start of what followed the credentials.
      pointer_ -= buffer_.size();
      buffer_.clear();
      go(State::host, true);
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool host(int c) {
    // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the last one starts
    // the port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return failure("missing host");
      if (!set_host_from_buffer()) return false;
      go(State::port);
    } else if (ends_authority(c)) {
      if (special_ && buffer_.empty()) return failure("missing host");
      if (!set_host_from_buffer()) return false;
      go(State::path_start, true);
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool port(int c) {
    if (url_detail::is_ascii_digit(c)) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    if (!ends_authority(c)) return failure("invalid port number");
    if (!buffer_.empty()) {
      unsigned long value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        // Testing after each digit keeps the value small, so a long digit string cannot overflow
        // it, and leading zeros do no harm.
        if (value > 65535) return failure("port number out of range");
      }
      const auto number = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme_) == number) {
        url_.port_.reset();
      } else {
        url_.port_ = number;
      }
      buffer_.clear();
    }
    go(State::path_start, true);
    return true;
  }

  bool file(int c) {
    set_scheme("file");
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
      go(State::file_slash);
      return true;
    }
    if (base_ == nullptr || base_->scheme_ != "file") {
      go(State::path, true);
      return true;
    }
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      // A drive letter replaces the base's whole path rather than its last segment.
      if (starts_with_windows_drive_letter(from_here())) {
        url_.path_.clear();
      } else {
        shorten_path();
      }
      go(State::path, true);
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      go(State::file_host);
      return true;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      // "/path" against a base on a drive stays on that drive.
      if (!starts_with_windows_drive_letter(from_here()) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_[0])) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    go(State::path, true);
    return true;
  }

  bool file_host(int c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host: the buffer becomes the first segment.
      go(State::path, true);
    } else if (buffer_.empty()) {
      url_.host_.emplace();
      go(State::path_start, true);
    } else {
      if (!set_host_from_buffer()) return false;
      if (url_.host_ == "localhost") url_.host_.emplace();
      go(State::path_start, true);
    }
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      go(State::path, c != '/' && c != '\\');
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      go(State::path, c != '/');
    }
    return true;
  }

  bool path(int c) {
    const bool slash = c == '/' || (special_ && c == '\\');
    if (!(c == kEof || slash || c == '?' || c == '#')) {
      url_detail::percent_encode_append(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
      return true;
    }
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // A dot segment at the end leaves an empty segment in its place, which keeps the trailing
      // slash: "/a/b/.." becomes "/a/". Followed by a slash, it adds nothing.
      if (!slash) url_.path_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path_.emplace_back();
    } else {
      // Only the first segment of a file URL can be a drive, and "C|" is stored as "C:" so that
      // shorten_path recognises it.
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path_.push_back(std::move(buffer_));
    }
    // Needed on every branch: dot segments leave their text behind, and a moved-from string has no
    // specified content.
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  bool opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space right before the query or fragment is encoded so that it survives
      // should they later be removed.
      *url_.opaque_path_ += (next() == '?' || next() == '#') ? "%20" : " ";
    } else if (c != kEof) {
      url_detail::percent_encode_append(*url_.opaque_path_, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return true;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::size_t pointer_ = 0;
  bool reconsume_ = false;
  bool special_ = false;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::string error_;
};

Result<Url> Url::parse(std::string_view input, const Url* base) { return UrlParser(input, base).run(); }

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  Result<Url> parsed_base = parse(base);
  if (!parsed_base) return fail("invalid base URL: " + parsed_base.error());
  // The parser copies what it takes from the base, so parsed_base may end with this call.
  return parse(input, &*parsed_base);
}

}  // namespace framework
