// A small application on the real GTK backend whose services a GUI test drives through
// standard input, one command a line, and whose answers come on standard output.
//   services_app                 dialogs, notifications and the opener; window "services"
//   services_app window-state    the window state service; window "principale"
// Commands (fields separated by tabs):
//   dialog <from> <set> [labels…] <from>: worker, main or wait; <set>: ok, ok_cancel,
//                                 yes_no, yes_no_cancel, ok_custom, ok_cancel_custom,
//                                 yes_no_cancel_custom. Title "Question <n>", text
//                                 "Texte <n>"; answers "answer <n> true|false main=0|1".
//   message <title> <text>        afficher_message from a worker; "message-closed" after.
//   notify <title> <body>         answers "notified" or "notify-failed <why>".
//   open <url>                    ouvrir_a_l_exterieur; answers "opened".
//   quit                          ends the program through App::exit.
#include <atomic>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "config/version.hpp"
#include "fenetres/dialogues.hpp"
#include "fenetres/exterieur.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"

namespace {

using framework::App;
using framework::MessageButtons;

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << std::endl;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

std::optional<MessageButtons> button_set(const std::vector<std::string>& f) {
  auto label = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
  const std::string& set = f.at(2);
  if (set == "ok") return MessageButtons::ok();
  if (set == "ok_cancel") return MessageButtons::ok_cancel();
  if (set == "yes_no") return MessageButtons::yes_no();
  if (set == "yes_no_cancel") return MessageButtons::yes_no_cancel();
  if (set == "ok_custom") return MessageButtons::ok_custom(label(3));
  if (set == "ok_cancel_custom") return MessageButtons::ok_cancel_custom(label(3), label(4));
  if (set == "yes_no_cancel_custom") return MessageButtons::yes_no_cancel_custom(label(3), label(4), label(5));
  return std::nullopt;
}

void show_dialog(App app, const std::vector<std::string>& f, int number) {
  auto buttons = button_set(f);
  if (!buttons) {
    say("unknown button set");
    return;
  }
  auto dialog = app.message("Texte " + std::to_string(number));
  dialog.title("Question " + std::to_string(number)).buttons(*buttons);
  auto report = [app, number](bool answer) {
    say("answer " + std::to_string(number) + (answer ? " true" : " false") + " main=" +
        (app.is_main_thread() ? "1" : "0"));
  };
  const std::string& from = f.at(1);
  if (from == "worker") {
    dialog.show(report);
  } else if (from == "main") {
    app.run_on_main_thread([dialog, report] { dialog.show(report); });
  } else {
    framework::runtime::spawn([dialog, report] { report(dialog.show_and_wait()); });
  }
}

// Reads commands until standard input ends; runs off the main thread, as tasks do.
void serve(App app) {
  std::string line;
  int dialogs = 0;
  while (std::getline(std::cin, line)) {
    auto f = fields(line);
    if (f.empty()) continue;
    if (f[0] == "dialog" && f.size() >= 3) {
      show_dialog(app, f, ++dialogs);
    } else if (f[0] == "message" && f.size() == 3) {
      framework::runtime::spawn([app, title = f[1], text = f[2]]() mutable {
        solvane::afficher_message(app, title, text, framework::MessageKind::warning);
        say("message-closed");
      });
    } else if (f[0] == "notify" && f.size() == 3) {
      auto shown = app.notify(f[1], f[2]);
      say(shown ? "notified" : "notify-failed " + shown.error());
    } else if (f[0] == "open" && f.size() == 2) {
      auto url = framework::Url::parse(f[1]);
      if (url) solvane::ouvrir_a_l_exterieur(app, *url);
      say(url ? "opened" : "invalid " + url.error());
    } else if (f[0] == "quit") {
      app.exit(0);
      return;
    } else {
      say("unknown command " + f[0]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool window_state = argc > 1 && std::string(argv[1]) == "window-state";

  framework::Context context;
  context.package.product_name = "Solvane";
  context.package.package_name = "services_app";
  context.package.version = SOLVANE_VERSION_TEXTE;
  context.identifier = SOLVANE_IDENTIFIANT;

  framework::AppBuilder builder(std::move(context));
  builder.single_instance([](App&, std::vector<std::string>, std::string) {});
  if (window_state) {
    builder.window_state();
  } else {
    builder.dialogs().notifications().opener();
  }
  builder.setup([window_state](App& app) -> framework::Result<void> {
    framework::WindowOptions options;
    options.label = window_state ? "principale" : "services";
    options.title = options.label;
    options.url = framework::WindowUrl::external(*framework::Url::parse("about:blank"));
    options.inner_size = {800, 600};
    auto built = app.build_window(std::move(options));
    if (!built) return built.failure();
    framework::runtime::spawn([app] { serve(app); });
    say("ready");
    return framework::success();
  });
  framework::Failure failure = std::move(builder).run(argc, argv);
  std::cerr << "services_app: " << failure.message << std::endl;
  return 1;
}
