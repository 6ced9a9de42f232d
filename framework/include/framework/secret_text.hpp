// Text that must not linger in memory: a PIN, a private key.
#pragma once

#include <string>
#include <utility>

namespace framework {

// Text wiped from memory when it goes (a PIN, a private key): every copy and every moved-from
// buffer is overwritten before it is freed. Never written anywhere by the framework.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(other.text_) { other.wipe(); }
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { wipe(); }

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // Overwrites the text (its whole buffer) and empties it.
  void wipe() noexcept;

 private:
  std::string text_;
};

}  // namespace framework
