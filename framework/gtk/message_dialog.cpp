// Message dialogs: a GtkMessageDialog with no parent window, answered once; and the dialog
// that asks for a secret, with a hidden entry.
#include <utility>

#include "app/message_buttons.hpp"
#include "gtk/callback.hpp"
#include "gtk/dialogs.hpp"

namespace framework::gtk {
namespace {

using detail::ButtonRole;

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

GtkResponseType response_of(ButtonRole role) {
  switch (role) {
    case ButtonRole::ok:
      return GTK_RESPONSE_OK;
    case ButtonRole::yes:
      return GTK_RESPONSE_YES;
    case ButtonRole::no:
      return GTK_RESPONSE_NO;
    case ButtonRole::cancel:
      break;
  }
  return GTK_RESPONSE_CANCEL;
}

// GTK's own labels for its standard buttons, in GTK's own translation for the user's
// language, as GtkMessageDialog's predefined button sets show them.
const char* standard_label(ButtonRole role) {
  switch (role) {
    case ButtonRole::ok:
      return g_dgettext("gtk30", "_OK");
    case ButtonRole::yes:
      return g_dgettext("gtk30", "_Yes");
    case ButtonRole::no:
      return g_dgettext("gtk30", "_No");
    case ButtonRole::cancel:
      break;
  }
  return g_dgettext("gtk30", "_Cancel");
}

// The answer travels with the dialog; it is called once, whether the user picks a button,
// closes the dialog or the dialog is destroyed under it (then false).
struct PendingAnswer {
  std::function<void(bool)> answer;

  void give(bool value) {
    if (auto a = std::exchange(answer, nullptr)) a(value);
  }
};

void free_pending(gpointer data, GClosure*) noexcept { delete static_cast<PendingAnswer*>(data); }

void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  guarded([&] {
    static_cast<PendingAnswer*>(data)->give(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(dialog));
  });
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  guarded([&] { static_cast<PendingAnswer*>(data)->give(false); });
}

struct SecretPrompt {
  std::function<void(std::optional<SecretText>)> answer;
  GtkEntry* entry = nullptr;

  void give(std::optional<SecretText> secret) {
    if (auto a = std::exchange(answer, nullptr)) a(std::move(secret));
  }
};

void on_secret_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  guarded([&] {
    auto* prompt = static_cast<SecretPrompt*>(data);
    std::optional<SecretText> secret;
    if (response == GTK_RESPONSE_OK) secret.emplace(gtk_entry_get_text(prompt->entry));
    // GTK's entry keeps no copy once emptied; nothing of the secret stays in the dialog.
    gtk_entry_set_text(prompt->entry, "");
    prompt->give(std::move(secret));
    gtk_widget_destroy(GTK_WIDGET(dialog));
  });
}

}  // namespace

void ask_secret_in_dialog(GtkWindow* parent, const SecretQuestion& question,
                          std::function<void(std::optional<SecretText>)> answer) {
  GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                             "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), question.title.c_str());
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PIN);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(entry), question.title.c_str());
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), entry);
  gtk_widget_show(entry);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  auto* prompt = new SecretPrompt{std::move(answer), GTK_ENTRY(entry)};
  g_signal_connect_data(widget, "response", G_CALLBACK(on_secret_response), prompt,
                        [](gpointer data, GClosure*) {
                          auto* done = static_cast<SecretPrompt*>(data);
                          // Destroyed without an answer: the asker is told none comes.
                          done->give(std::nullopt);
                          delete done;
                        },
                        G_CONNECT_DEFAULT);
  gtk_widget_show(widget);
}

void show_message_dialog(const MessageContent& content, std::function<void(bool)> answer) {
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(content.kind), GTK_BUTTONS_NONE,
                                             "%s", content.text.c_str());
  auto* dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), content.title.c_str());
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);

  // GTK puts the affirmative button last (rightmost): add them in reverse.
  auto buttons = detail::dialog_buttons(content.buttons);
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    if (it->label.empty()) {
      gtk_dialog_add_button(dialog, standard_label(it->role), response_of(it->role));
    } else {
      // A custom label is shown exactly as given: no mnemonic underscores.
      GtkWidget* button = gtk_button_new_with_label(it->label.c_str());
      gtk_widget_set_can_default(button, TRUE);
      gtk_widget_show(button);
      gtk_dialog_add_action_widget(dialog, button, response_of(it->role));
    }
  }
  gtk_dialog_set_default_response(dialog, response_of(buttons.front().role));

  auto* pending = new PendingAnswer{std::move(answer)};
  g_signal_connect(widget, "response", G_CALLBACK(on_response), pending);
  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_destroy), pending, free_pending, G_CONNECT_DEFAULT);
  gtk_widget_show(widget);
}

}  // namespace framework::gtk
