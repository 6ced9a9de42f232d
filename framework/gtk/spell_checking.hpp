// Spell checking in the pages, through WebKit's checker and the system's dictionaries,
// loaded only once the user starts typing or clicking.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace framework::gtk {

// Keeps `preferred` (the application's languages, in order) with `context` until a view's
// first input; nothing when empty. Once, as the context is made. Main thread.
void prepare_spell_checking(WebKitWebContext* context, std::vector<std::string> preferred);

// Loads the spell checker's dictionaries at the user's first click, key or touch in `view`
// (or in any other view of its context), unless that has already happened. Main thread.
void load_spelling_on_first_input(WebKitWebView* view);

}  // namespace framework::gtk
