// Strict JSON decoding: the one reader for every JSON input of the program.
// Stricter than the usual parser: a key given twice, anything but whitespace after the
// value, non-finite numbers and nesting deeper than a fixed limit all make the input invalid.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace framework::json {

// Keys keep their insertion order, so replies serialise in the order they were built.
using Value = nlohmann::ordered_json;

struct ParseOptions {
  // Skip any number of U+FEFF characters at the very start. When false, a leading
  // byte-order mark makes the input invalid.
  bool skip_byte_order_marks = false;
  // A key given twice makes the input invalid unless this answers true for it, called with
  // the path of the object that holds it (the keys from the root, an array element giving
  // its index in decimal) and the key. A tolerated repeat replaces the earlier value.
  std::function<bool(const std::vector<std::string>& object_path, std::string_view key)> tolerate_duplicate = nullptr;
};

// Parses a whole text holding one JSON value. Never throws; the failure text describes
// what is wrong. Pure; any thread.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// The same, for a text whose value must be an object.
Result<Value> parse_object(std::string_view text, ParseOptions options = {});

// Typed, read-only access to the members of a decoded object. An absent key and a
// `null` value both read as nothing; a value of another type is a failure that names
// the key. Unknown keys are simply never asked for.
class Fields {
 public:
  explicit Fields(const Value& object);  // `object` must be an object and outlive this view

  Result<std::optional<std::string>> string(std::string_view key) const;
  Result<std::optional<bool>> boolean(std::string_view key) const;
  Result<std::optional<Fields>> object(std::string_view key) const;
  const Value& value() const { return *object_; }

 private:
  const Value* find(std::string_view key) const;
  const Value* object_;
};

}  // namespace framework::json
