// Spell checking: WebKit's checker goes through enchant, which finds the hunspell
// dictionaries installed on the system; a language without a dictionary is skipped.
//
// The dictionaries weigh (some 13 MiB for French, and a seventh to a fifth of a second of
// the main thread to load): they are loaded at the user's first click, key or touch in a
// page, so that a session that only reads never pays for them. Until then the context holds
// the languages; the first input takes them, and the load waits for the loop to be idle,
// after the event has gone to the page. It takes less time than typing a word.
#include "gtk/spell_checking.hpp"

#include <memory>
#include <utility>

#include "framework/spelling.hpp"
#include "gtk/callback.hpp"
#include "gtk/gobject.hpp"

namespace framework::gtk {
namespace {

void enable_spell_checking(WebKitWebContext* context, const std::vector<std::string>& preferred) {
  const gchar* const* locales = g_get_language_names();  // the most specific first
  const auto languages = spell_checking_languages(preferred, locales && locales[0] ? locales[0] : "");
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

constexpr const char* kPendingLanguages = "framework-spelling-languages";

struct SpellCheckingJob {
  GObjectPtr<WebKitWebContext> context;
  std::vector<std::string> preferred;
};

gboolean run_spell_checking_job(gpointer data) noexcept {
  guarded([&] {
    auto* job = static_cast<SpellCheckingJob*>(data);
    enable_spell_checking(job->context.get(), job->preferred);
  });
  return G_SOURCE_REMOVE;
}

gboolean on_first_input(GtkWidget* widget, GdkEvent*, gpointer) noexcept {
  guarded([&] {
    // Once per view is enough: after the first, the dictionaries are asked for.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_input), nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(widget));
    std::unique_ptr<std::vector<std::string>> pending(
        static_cast<std::vector<std::string>*>(g_object_steal_data(G_OBJECT(context), kPendingLanguages)));
    if (!pending) return;  // another view's input came first
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_spell_checking_job,
                    new SpellCheckingJob{GObjectPtr<WebKitWebContext>::ref(context), std::move(*pending)},
                    +[](gpointer job) noexcept { delete static_cast<SpellCheckingJob*>(job); });
  });
  return GDK_EVENT_PROPAGATE;
}

}  // namespace

void prepare_spell_checking(WebKitWebContext* context, std::vector<std::string> preferred) {
  if (preferred.empty()) return;
  g_object_set_data_full(G_OBJECT(context), kPendingLanguages, new std::vector<std::string>(std::move(preferred)),
                         +[](gpointer languages) noexcept { delete static_cast<std::vector<std::string>*>(languages); });
}

void load_spelling_on_first_input(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kPendingLanguages) == nullptr) return;
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_first_input), nullptr);
  }
}

}  // namespace framework::gtk
