// Message dialogs and secret questions: shown by the backend on the main thread, answered off it.
#include <future>

#include "app/app_shared.hpp"
#include "framework/runtime.hpp"

namespace framework {

using detail::AppShared;

MessageDialog::MessageDialog(std::shared_ptr<AppShared> app, std::string text) : app_(std::move(app)) {
  content_.title = app_->context.package.product_name;
  content_.text = std::move(text);
}

MessageDialog& MessageDialog::title(std::string title) {
  content_.title = std::move(title);
  return *this;
}
MessageDialog& MessageDialog::kind(MessageKind kind) {
  content_.kind = kind;
  return *this;
}
MessageDialog& MessageDialog::buttons(MessageButtons buttons) {
  content_.buttons = std::move(buttons);
  return *this;
}

void MessageDialog::show(std::function<void(bool)> completion) const {
  if (!app_->has_service(Service::dialogs)) {
    runtime::spawn([completion = std::move(completion)] { completion(false); });
    return;
  }
  app_->backend->post([app = app_, content = content_, completion = std::move(completion)]() mutable {
    app->backend->show_message(content, [completion = std::move(completion)](bool answer) mutable {
      // The completion may block (it may wait for another dialog): never on the main thread.
      runtime::spawn([completion = std::move(completion), answer] { completion(answer); });
    });
  });
}

bool MessageDialog::show_and_wait() const {
  if (app_->backend->on_main_thread()) return false;
  if (!app_->has_service(Service::dialogs)) return false;
  auto answered = std::make_shared<std::promise<bool>>();
  auto answer = answered->get_future();
  // The answer is given straight from the main thread, so the waiting task needs no other
  // worker of the runtime to learn it.
  app_->backend->post([app = app_, content = content_, answered] {
    app->backend->show_message(content, [answered](bool a) { answered->set_value(a); });
  });
  return runtime::blocking([&] { return answer.get(); });
}

std::optional<SecretText> App::ask_secret(SecretQuestion question) const {
  if (shared_->backend->on_main_thread()) return std::nullopt;
  if (!shared_->has_service(Service::dialogs)) return std::nullopt;
  auto answered = std::make_shared<std::promise<std::optional<SecretText>>>();
  auto answer = answered->get_future();
  shared_->backend->post([shared = shared_, question = std::move(question), answered] {
    shared->backend->ask_secret(question, [answered](std::optional<SecretText> secret) {
      answered->set_value(std::move(secret));
    });
  });
  return runtime::blocking([&] { return answer.get(); });
}

}  // namespace framework
