// The menu bar: one GMenu model that GtkApplication shows in every application window.
// Application items activate "app.menu-item" with their id; platform items are actions of
// the application ("app.quit", "app.hide"…) or of the window they are chosen in
// ("win.close", "win.copy"…).
#include "gtk/menu.hpp"

#include <array>
#include <string>

#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "gtk/window_state.hpp"

namespace framework::gtk {
namespace {

// The bare name is what kApplicationActions registers; menu_model puts "app." in front of it to
// build the action a menu entry activates. Both use this constant, so entry and action cannot
// drift apart.
constexpr const char* kMenuItemAction = "menu-item";

// GMenu labels take "_" as a mnemonic marker: an underscore of the label itself is doubled.
std::string menu_label(const std::string& label) {
  // The label "save_as" becomes "save__as", which GTK shows as "save_as"; left single, the
  // underscore would vanish and make "a" a mnemonic. Going byte by byte suits UTF-8, where the
  // byte for "_" never occurs inside a longer character.
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The GTK spelling of an accelerator ("<Primary><Shift>h"), or "" when GTK cannot take it.
std::string gtk_accelerator(const Accelerator& a) {
  // Pairs of an accelerator's key name and the GDK key name. Keys not listed here, such as
  // letters, digits or "F5", go to GTK under their own name.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kKeys = {{
      {"-", "minus"}, {"=", "equal"}, {"[", "bracketleft"}, {"]", "bracketright"}, {";", "semicolon"},
      {"'", "apostrophe"}, {",", "comma"}, {".", "period"}, {"/", "slash"}, {"\\", "backslash"},
      {"`", "grave"}, {"Plus", "plus"}, {"Space", "space"}, {"Tab", "Tab"}, {"Backspace", "BackSpace"},
      {"Delete", "Delete"}, {"Insert", "Insert"}, {"Enter", "Return"}, {"Escape", "Escape"}, {"Up", "Up"},
      {"Down", "Down"}, {"Left", "Left"}, {"Right", "Right"}, {"Home", "Home"}, {"End", "End"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},
  }};
  std::string text;
  // primary and control both end up as "<Primary>", which is Ctrl on Linux, so an accelerator that
  // sets both still gets the modifier once.
  if (a.primary || a.control) text += "<Primary>";
  if (a.alt) text += "<Alt>";
  if (a.shift) text += "<Shift>";
  if (a.super) text += "<Super>";
  std::string key = a.key;
  // A capital letter names the key and does not imply Shift, which has its own flag: "H" with
  // primary and shift set gives "<Primary><Shift>h", and without shift "<Primary>h".
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  // The lookup compares with a.key as it was given, so the names are case-sensitive: "Enter"
  // becomes "Return", while "enter" would pass through unchanged.
  for (const auto& [name, gdk] : kKeys) {
    if (name == a.key) key = gdk;
  }
  text += key;
  // The parse is only a test. GTK reports text it cannot read as key value 0, and the empty string
  // then tells menu_model to register no shortcut; otherwise the text itself is returned, as that
  // is the form GTK registers.
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(text.c_str(), &keyval, &modifiers);
  return keyval == 0 ? std::string() : text;
}

// What each platform item does: its action and, where the platform has one, its shortcut.
// The page sees the editing shortcuts first, as in a browser (editing_keys.cpp).
struct PlatformAction {
  const char* action;
  // Null when the item has no shortcut. The six editing items need one, because
  // is_editing_shortcut hands theirs to GTK's parser without a check.
  const char* accelerator;
};

// The prefix decides who carries out the item: "app." names must match an entry of
// kApplicationActions and "win." names one of kWindowActions, or GTK finds no action and shows the
// item disabled. The strings are literals, so the returned pointers stay valid.
PlatformAction platform_action(PlatformItem item) {
  switch (item) {
    case PlatformItem::about: return {"app.about", nullptr};
    case PlatformItem::hide: return {"app.hide", nullptr};
    case PlatformItem::hide_others: return {"app.hide-others", nullptr};
    case PlatformItem::show_all: return {"app.show-all", nullptr};
    case PlatformItem::quit: return {"app.quit", "<Primary>q"};
    case PlatformItem::close_window: return {"win.close", "<Primary>w"};
    case PlatformItem::undo: return {"win.undo", "<Primary>z"};
    case PlatformItem::redo: return {"win.redo", "<Primary><Shift>z"};
    case PlatformItem::cut: return {"win.cut", "<Primary>x"};
    case PlatformItem::copy: return {"win.copy", "<Primary>c"};
    case PlatformItem::paste: return {"win.paste", "<Primary>v"};
    case PlatformItem::select_all: return {"win.select-all", "<Primary>a"};
    case PlatformItem::find: return {"win.find", "<Primary>f"};
    case PlatformItem::fullscreen: return {"win.fullscreen", "F11"};
    case PlatformItem::minimize: return {"win.minimize", nullptr};
    case PlatformItem::maximize: return {"win.maximize", nullptr};
  }
  // Reached only by a value outside the cases above. The switch has no default label, so that a
  // compiler can warn of an item added to the enumeration but not here.
  return {"app.about", nullptr};
}

// Builds the model and, as it goes, the shortcuts to register: (detailed action, accelerator).
GObjectPtr<GMenu> menu_model(const MenuBar& bar, std::vector<std::pair<std::string, std::string>>& accelerators) {
  auto model = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Submenu& submenu : bar.submenus) {
    auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators are the boundaries between GMenu sections.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Empty sections are dropped, so separators at the start, at the end or in a row draw nothing
    // extra: separator, A, separator, separator, B yields the two sections [A] and [B]. The menu
    // holds its own reference to an appended section, so section can be replaced at once.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : submenu.items) {
      if (item.kind == MenuItem::Kind::separator) {
        close_section();
        continue;
      }
      const std::string label = menu_label(item.label);
      GObjectPtr<GMenuItem> entry;
      if (item.kind == MenuItem::Kind::custom) {
        // The id travels as the action's string target: "open" gives "app.menu-item::open". An id
        // with characters outside an action name's, such as a space, is written in the quoted form
        // with parentheses, which GLib's parser also accepts.
        const GCharPtr detailed(g_action_print_detailed_name((std::string("app.") + kMenuItemAction).c_str(),
                                                             g_variant_new_string(item.id.c_str())));
        entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), detailed.get()));
        // An accelerator that cannot be parsed, or that GTK does not take, costs the item its
        // shortcut only; the entry is still added to the menu.
        if (item.accelerator) {
          if (auto parsed = parse_accelerator(*item.accelerator)) {
            if (std::string accel = gtk_accelerator(*parsed); !accel.empty()) {
              // The same detailed name as the entry's, target included: the shortcut has to
              // activate this item's id and not merely the shared action.
              accelerators.emplace_back(detailed.get(), accel);
            }
          }
        }
      } else {
        const PlatformAction action = platform_action(item.platform_item);
        entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), action.action));
        if (action.accelerator) accelerators.emplace_back(action.action, action.accelerator);
      }
      g_menu_append_item(section.get(), entry.get());
    }
    // Items after the last separator are still in the open section; without this call they would
    // be missing from the menu.
    close_section();
    g_menu_append_submenu(model.get(), menu_label(submenu.label).c_str(), G_MENU_MODEL(menu.get()));
  }
  return model;
}

// The pointer is the window that add_window_actions registered as the actions' user data.
WebKitWebView* view_of(gpointer window) { return web_view_of(GTK_WINDOW(window)); }

// One handler for all the editing commands: the command is a template argument, so each instance
// has the plain signature GActionEntry wants. It does nothing when the window has no web view.
template <const char* kCommand>
void edit(GSimpleAction*, GVariant*, gpointer window) noexcept {
  guarded([&] {
    if (WebKitWebView* view = view_of(window)) webkit_web_view_execute_editing_command(view, kCommand);
  });
}

// Named arrays, because a string literal cannot itself be a template argument for edit.
constexpr const char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr const char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr const char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr const char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr const char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr const char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// A window not yet realized has no GdkWindow; it then counts as having no state set, so the
// fullscreen action would make it fullscreen. GTK 3 has gtk_window_is_maximized but no such
// question for fullscreen, hence the look at the GDK state.
GdkWindowState window_state(gpointer window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The window's own items: they act on the window whose menu they were chosen in (or
// whose shortcut was pressed), which is the focused one.
const GActionEntry kWindowActions[] = {
    {"close",
     +[](GSimpleAction*, GVariant*, gpointer window) noexcept { guarded([&] { gtk_window_close(GTK_WINDOW(window)); }); },
     nullptr, nullptr, nullptr, {}},
    {"undo", edit<kUndo>, nullptr, nullptr, nullptr, {}},
    {"redo", edit<kRedo>, nullptr, nullptr, nullptr, {}},
    {"cut", edit<kCut>, nullptr, nullptr, nullptr, {}},
    {"copy", edit<kCopy>, nullptr, nullptr, nullptr, {}},
    {"paste", edit<kPaste>, nullptr, nullptr, nullptr, {}},
    {"select-all", edit<kSelectAll>, nullptr, nullptr, nullptr, {}},
    {"find",
     +[](GSimpleAction*, GVariant*, gpointer window) noexcept { guarded([&] { open_find_bar(GTK_WINDOW(window)); }); },
     nullptr, nullptr, nullptr, {}},
    {"fullscreen",
     +[](GSimpleAction*, GVariant*, gpointer window) noexcept {
       guarded([&] {
         if (window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) {
           gtk_window_unfullscreen(GTK_WINDOW(window));
         } else {
           gtk_window_fullscreen(GTK_WINDOW(window));
         }
       });
     },
     nullptr, nullptr, nullptr, {}},
    {"minimize",
     +[](GSimpleAction*, GVariant*, gpointer window) noexcept { guarded([&] { gtk_window_iconify(GTK_WINDOW(window)); }); },
     nullptr, nullptr, nullptr, {}},
    {"maximize",
     +[](GSimpleAction*, GVariant*, gpointer window) noexcept {
       guarded([&] {
         if (gtk_window_is_maximized(GTK_WINDOW(window))) {
           gtk_window_unmaximize(GTK_WINDOW(window));
         } else {
           gtk_window_maximize(GTK_WINDOW(window));
         }
       });
     },
     nullptr, nullptr, nullptr, {}},
};

// The pointer is the backend that set_menu passes as user data when it registers
// kApplicationActions.
GtkBackend& backend_of(gpointer data) { return *static_cast<GtkBackend*>(data); }

// Above the focused window; the first window's icon stands for an icon the desktop lacks.
void show_about(GtkBackend& backend) {
  // With none of the windows active, parent stays null; with no windows at all, the icon is null
  // too, and front() is not called on an empty list.
  const auto windows = backend.browser_windows();
  GtkWindow* parent = nullptr;
  for (const BrowserWindow* w : windows) {
    if (gtk_window_is_active(w->window)) parent = w->window;
  }
  GdkPixbuf* icon = windows.empty() ? nullptr : gtk_window_get_icon(windows.front()->window);
  backend.about_panel().show(backend.app().context, parent, icon);
}

const GActionEntry kApplicationActions[] = {
    {kMenuItemAction,
     +[](GSimpleAction*, GVariant* id, gpointer self) noexcept {
       // The entry's parameter type "s" makes GLib turn away an activation without a string, so id
       // can be read here without a check.
       guarded([&] { backend_of(self).app().menu_event(g_variant_get_string(id, nullptr)); });
     },
     "s", nullptr, nullptr, {}},
    {"about", +[](GSimpleAction*, GVariant*, gpointer self) noexcept { guarded([&] { show_about(backend_of(self)); }); },
     nullptr, nullptr, nullptr, {}},
    {"hide",
     +[](GSimpleAction*, GVariant*, gpointer self) noexcept {
       guarded([&] {
         for (const auto& w : backend_of(self).browser_windows()) hide_for_now(w->window);
       });
     },
     nullptr, nullptr, nullptr, {}},
    // Linux has no hiding of other programs, and another program's windows are not ours to
    // touch: this raises every visible window of ours above them instead, the focused one last.
    {"hide-others",
     +[](GSimpleAction*, GVariant*, gpointer self) noexcept {
       guarded([&] {
         GtkWindow* focused = nullptr;
         for (const auto& w : backend_of(self).browser_windows()) {
           // gtk_window_present would also show a hidden window, and so undo "hide"; those are
           // passed over.
           if (!gtk_widget_get_visible(GTK_WIDGET(w->window))) continue;
           if (gtk_window_is_active(w->window)) {
             focused = w->window;
           } else {
             gtk_window_present(w->window);
           }
         }
         // Presented after the others so that it ends up on top and keeps the focus. When none was
         // active, the last one presented stays in front.
         if (focused) gtk_window_present(focused);
       });
     },
     nullptr, nullptr, nullptr, {}},
    {"show-all",
     +[](GSimpleAction*, GVariant*, gpointer self) noexcept {
       guarded([&] {
         for (const auto& w : backend_of(self).browser_windows()) gtk_widget_show(GTK_WIDGET(w->window));
       });
     },
     nullptr, nullptr, nullptr, {}},
    {"quit", +[](GSimpleAction*, GVariant*, gpointer self) noexcept { guarded([&] { backend_of(self).app().end(0); }); },
     nullptr, nullptr, nullptr, {}},
};

}  // namespace

void add_window_actions(GtkApplicationWindow* window) {
  // Each window gets its own set of actions, with itself as user data; GtkApplicationWindow
  // publishes them under "win.", the prefix platform_action uses.
  g_action_map_add_action_entries(G_ACTION_MAP(window), kWindowActions, G_N_ELEMENTS(kWindowActions), window);
  route_editing_keys(GTK_WINDOW(window));
}

// Tells whether a key press is one of the six editing shortcuts, read from platform_action so that
// menu and key handling agree on them.
bool is_editing_shortcut(const GdkEventKey& event) {
  // The mask drops Caps Lock, Num Lock and the mouse buttons, which would otherwise spoil the
  // exact comparison below.
  const guint held = event.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  // With Shift held the event carries "Z", while the shortcut is written with "z". Ctrl+Shift+Z
  // thus becomes "z" with Ctrl and Shift: redo matches, and undo does not, as its modifiers are
  // Ctrl alone.
  const guint key = gdk_keyval_to_lower(event.keyval);
  for (PlatformItem item : {PlatformItem::undo, PlatformItem::redo, PlatformItem::cut, PlatformItem::copy,
                            PlatformItem::paste, PlatformItem::select_all}) {
    guint accel_key = 0;
    GdkModifierType accel_modifiers{};
    gtk_accelerator_parse(platform_action(item).accelerator, &accel_key, &accel_modifiers);
    if (key == accel_key && held == static_cast<guint>(accel_modifiers)) return true;
  }
  return false;
}

Result<void> GtkBackend::set_menu(const MenuBar& menu) {
  // Adding an action under a name already present replaces the old one, so a repeated call leaves
  // one action for each name.
  g_action_map_add_action_entries(G_ACTION_MAP(application_.get()), kApplicationActions,
                                  G_N_ELEMENTS(kApplicationActions), this);
  std::vector<std::pair<std::string, std::string>> accelerators;
  auto model = menu_model(menu, accelerators);
  for (const Submenu& submenu : menu.submenus) {
    for (const MenuItem& item : submenu.items) {
      if (item.kind == MenuItem::Kind::platform && item.platform_item == PlatformItem::about) {
        // The about panel takes its title from the menu's own wording, here the plain label
        // without the doubled underscores of menu_label.
        about_.set_title(item.label);
      }
    }
  }
  for (const auto& [action, accelerator] : accelerators) {
    // GTK expects a null-terminated list and replaces what the action had before: when two items
    // share an action and target, the later one's shortcut stays.
    const gchar* accels[] = {accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(application_.get(), action.c_str(), accels);
  }
  // Every application window built from now on shows this menu bar. GTK 3 leaves the
  // windows already on screen without it until the setting that says where menu bars go
  // changes: announcing that setting again makes them look anew.
  gtk_application_set_menubar(application_.get(), G_MENU_MODEL(model.get()));
  // This has to follow gtk_application_set_menubar, since the windows look for the menu bar while
  // the notification runs. The setting's value itself is not changed.
  g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-shell-shows-menubar");
  return success();
}

}  // namespace framework::gtk
