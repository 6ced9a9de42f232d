// Message dialogs: a text, a title, a kind and a set of buttons, shown on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/secret_text.hpp"

namespace framework {

namespace detail {
struct AppShared;
struct Handles;  // makes the handles below; internal to the framework
}

enum class MessageKind { info, warning, error };

struct MessageButtons {
  enum class Set { ok, ok_cancel, yes_no, yes_no_cancel, ok_custom, ok_cancel_custom, yes_no_cancel_custom };

  static MessageButtons ok() { return {Set::ok, {}, {}, {}}; }
  static MessageButtons ok_cancel() { return {Set::ok_cancel, {}, {}, {}}; }
  static MessageButtons yes_no() { return {Set::yes_no, {}, {}, {}}; }
  static MessageButtons yes_no_cancel() { return {Set::yes_no_cancel, {}, {}, {}}; }
  static MessageButtons ok_custom(std::string label) { return {Set::ok_custom, std::move(label), {}, {}}; }
  static MessageButtons ok_cancel_custom(std::string confirm, std::string cancel) {
    return {Set::ok_cancel_custom, std::move(confirm), std::move(cancel), {}};
  }
  static MessageButtons yes_no_cancel_custom(std::string yes, std::string no, std::string cancel) {
    return {Set::yes_no_cancel_custom, std::move(yes), std::move(no), std::move(cancel)};
  }

  Set set;
  std::string first;   // custom labels, in the order of the factory's arguments
  std::string second;
  std::string third;
};

// What the dialog service needs to show one message.
struct MessageContent {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok();
};

// A secret asked of the user (a PIN): a title, a line of text, and an entry that hides
// what is typed, with OK and Cancel.
struct SecretQuestion {
  std::string title;
  std::string text;
};

// A dialog being prepared. Defaults: the application's product name as title, kind
// info, one OK button, no parent window.
class MessageDialog {
 public:
  MessageDialog& title(std::string title);
  MessageDialog& kind(MessageKind kind);
  MessageDialog& buttons(MessageButtons buttons);
  const MessageContent& content() const { return content_; }

  // Shows the dialog and returns at once, from any thread. `completion` runs on a thread
  // of its own with true when the user chose OK, Yes or the confirming label, and false
  // for any other way of closing the dialog.
  void show(std::function<void(bool)> completion) const;
  // Shows the dialog and blocks the caller until it is closed; the same answer. Never
  // waits on the main thread: called there, it shows nothing and answers false.
  bool show_and_wait() const;

 private:
  friend struct detail::Handles;
  MessageDialog(std::shared_ptr<detail::AppShared> app, std::string text);

  std::shared_ptr<detail::AppShared> app_;
  MessageContent content_;
};

}  // namespace framework
