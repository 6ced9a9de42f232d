// A window handle: every operation runs on the main thread on the window its label names.
#include "app/app_shared.hpp"

namespace framework {

using detail::AppShared;

Window::Window(std::shared_ptr<AppShared> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

Result<void> Window::navigate(const std::string& url) const {
  // One rule for every backend: an address that does not parse is refused here.
  auto parsed = Url::parse(url);
  if (!parsed) return fail("invalid address: " + url);
  return app_->on_window(label_, [&](detail::NativeWindow& w) { w.load(*parsed); });
}
Result<void> Window::reload() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.reload(); }); }
Result<void> Window::print() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.print(); }); }
Result<void> Window::eval(const std::string& script) const {
  return app_->on_window(label_, [&](detail::NativeWindow& w) { w.eval(script); });
}
Result<void> Window::unminimize() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { w.unminimize(); });
}
Result<void> Window::show() const { return app_->on_window(label_, [](detail::NativeWindow& w) { w.show(); }); }
Result<void> Window::set_focus() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { w.focus(); });
}
Result<bool> Window::is_focused() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { return w.is_focused(); });
}
Result<std::string> Window::url() const {
  return app_->on_window(label_, [](detail::NativeWindow& w) { return w.url(); });
}

}  // namespace framework
