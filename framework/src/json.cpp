/*
 * Parses JSON text strictly into a tree of values and reads optional, typed fields out of an
 * object. `parse` first checks the raw bytes, then lets nlohmann's event parser call
 * `StrictBuilder`, which attaches each value to the innermost open container and stops the parse
 * by returning false; the first reason it recorded becomes the failure. `Fields` is a view over a
 * finished object that keeps an absent field apart from one of the wrong type.
 */
#include "framework/json.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace framework::json {
namespace {

// Counts containers open at once: 256 nested arrays pass, the 257th is refused. Scalars do not
// count.
constexpr std::size_t kMaxDepth = 256;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Builds the value while rejecting what nlohmann's own DOM parser would accept quietly:
// duplicate keys, non-finite numbers and excessive depth.
class StrictBuilder final : public nlohmann::json_sax<Value> {
 public:
  explicit StrictBuilder(const ParseOptions& options) : options_(options) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    if (!std::isfinite(v)) return refuse("number out of range");
    return put(Value(v));
  }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return refuse("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    // The key enters the object only with its value, so a hit here means an earlier member. If the
    // callback tolerates it, the later value replaces the earlier one in `place`.
    if (frame.value->contains(k) && !(options_.tolerate_duplicate && options_.tolerate_duplicate(path(), k))) {
      return refuse("duplicate key \"" + k + "\"");
    }
    frame.pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    // Points into the tree under `root_`. It stays valid because new values go only into the top
    // frame, so a parent array cannot grow and move its elements while a child is open.
    Value* value;
    std::string pending_key;
    std::string name;  // where it sits in its parent: its key, or its index in decimal
  };

  // The path of the object being filled, from the root.
  std::vector<std::string> path() const {
    std::vector<std::string> names;
    // Starts at 1 because the root has no name. In {"a":[{"b":1}]}, the path at key "b" is "a",
    // "0".
    for (std::size_t i = 1; i < stack_.size(); ++i) names.push_back(stack_[i].name);
    return names;
  }

  bool refuse(std::string reason) {
    // The first reason is kept, so a later report cannot hide the cause.
    if (error_.empty()) error_ = std::move(reason);
    return false;
  }

  // Places a finished value into its parent (or as the root) and returns where it now lives.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(v));
      return &frame.value->back();
    }
    Value& slot = (*frame.value)[frame.pending_key];
    slot = std::move(v);
    return &slot;
  }

  bool put(Value&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Value&& container) {
    if (stack_.size() >= kMaxDepth) return refuse("nesting too deep");
    std::string name;
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      // Must be read before `place` appends the container: with two elements present the size is
      // 2, the new one's index.
      name = parent.value->is_array() ? std::to_string(parent.value->size()) : parent.pending_key;
    }
    // `place` runs before the push, so the container lands in its parent and not in itself.
    stack_.push_back(Frame{place(std::move(container)), {}, std::move(name)});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // A reference: the options must outlive the builder, as the parameter of `parse` does.
  const ParseOptions& options_;
  Value root_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) {
  if (options.skip_byte_order_marks) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  } else if (text.starts_with(kByteOrderMark)) {
    // nlohmann would skip one mark silently; here it is not part of the format.
    return fail("unexpected byte-order mark");
  }
  // nlohmann takes a NUL byte for the end of the input; JSON never contains a raw one.
  if (text.find('\0') != std::string_view::npos) return fail("unexpected NUL byte");
  StrictBuilder builder(options);
  bool accepted = false;
  // The builder refuses by returning false; this catches what is thrown instead, such as by the
  // caller's `tolerate_duplicate`.
  try {
    accepted = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                /*strict=*/true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!accepted) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return builder.take();
}

Result<Value> parse_object(std::string_view text, ParseOptions options) {
  auto parsed = parse(text, options);
  if (!parsed) return parsed;
  if (!parsed->is_object()) return fail("expected a JSON object");
  return parsed;
}

// Keeps only a pointer, so `object` must outlive this view and any nested view taken from it.
Fields::Fields(const Value& object) : object_(&object) {}

// An explicit null counts as absent, and so does any key when the value is not an object.
const Value* Fields::find(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

namespace {
Failure wrong_type(std::string_view key, std::string_view expected, const Value& got) {
  return fail("invalid type for `" + std::string(key) + "`: expected " + std::string(expected) + ", found " +
              got.type_name());
}
}  // namespace

// For {"a":1}, asking for "a" fails, while asking for "b" succeeds with an empty optional.
Result<std::optional<std::string>> Fields::string(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<bool>> Fields::boolean(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return std::optional<bool>{};
  if (!v->is_boolean()) return wrong_type(key, "a boolean", *v);
  return std::optional<bool>{v->get<bool>()};
}

Result<std::optional<Fields>> Fields::object(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return std::optional<Fields>{};
  if (!v->is_object()) return wrong_type(key, "an object", *v);
  return std::optional<Fields>{Fields(*v)};
}

}  // namespace framework::json
