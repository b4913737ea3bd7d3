/*
 * Turns the menu model into GTK widgets by walking it recursively: the top level becomes a menu
 * bar, and each nested level a menu attached to its item. Labels and accelerators are translated
 * on the way. Clicks run the model's own callbacks, except in the edit menu, whose entries are
 * built here from a fixed table and send editing commands straight to the web view. All levels
 * share one accelerator group.
 */
#include "shell/gtk/menu_bar.h"

#include <functional>
#include <optional>
#include <string>

namespace korvane::shell::gtk {

namespace {

// GTK marks mnemonics with "_", our menus with "&".
std::string ToGtkMnemonic(std::string_view label) {
  MnemonicLabel parsed = ParseMnemonic(label);
  std::string out;
  for (size_t i = 0; i < parsed.text.size(); ++i) {
    // The index refers to the parsed text, so the marker goes in before its character. A literal
    // underscore is doubled to keep GTK from reading it as a marker: "&Save_as" parses to
    // "Save_as" with index 0 and comes out as "_Save__as".
    if (static_cast<int>(i) == parsed.mnemonicIndex) out.push_back('_');
    if (parsed.text[i] == '_') out.push_back('_');
    out.push_back(parsed.text[i]);
  }
  return out;
}

struct KeyChord {
  guint key;
  GdkModifierType mods;
};

// nullopt for a key GDK does not know.
std::optional<KeyChord> ToKeyChord(const Accelerator& accelerator) {
  guint key = gdk_keyval_from_name(accelerator.key.c_str());
  // Punctuation has GDK names such as "comma", so "," fails the lookup and is converted from its
  // character code instead. Longer unknown names give up.
  if (key == GDK_KEY_VoidSymbol || key == 0) {
    if (accelerator.key.size() != 1) return std::nullopt;
    key = gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0]));
  }
  int mods = 0;
  for (const auto& modifier : accelerator.modifiers) {
    if (modifier == "cmdorctrl" || modifier == "ctrl" || modifier == "control" || modifier == "cmd")
      mods |= GDK_CONTROL_MASK;
    else if (modifier == "shift")
      mods |= GDK_SHIFT_MASK;
    else if (modifier == "alt" || modifier == "option")
      mods |= GDK_MOD1_MASK;
    else if (modifier == "super")
      mods |= GDK_SUPER_MASK;
  }
  // GTK expects the lower-case key with Shift kept in the modifiers, so "Z" with shift becomes z
  // plus GDK_SHIFT_MASK.
  return KeyChord{gdk_keyval_to_lower(key), static_cast<GdkModifierType>(mods)};
}

GtkWidget* BuildEditMenuItem(GtkAccelGroup* accels, WebKitWebView* view) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic("_Edit");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accels);
  struct Command {
    const char* label;
    const char* command;
    guint key;
    int mods;
  };
  static const Command kCommands[] = {
      {"_Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK},
      {"_Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Cu_t", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK},
      {"_Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK},
      {"_Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK},
      {"Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK},
  };
  for (const auto& command : kCommands) {
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(command.label);
    gtk_widget_add_accelerator(entry, "activate", accels, command.key, static_cast<GdkModifierType>(command.mods),
                               GTK_ACCEL_VISIBLE);
    // The signal's one user-data slot carries the view, so the command name travels on the entry.
    // It points to a string literal, hence no destroy function.
    g_object_set_data(G_OBJECT(entry), "korvane-command", const_cast<char*>(command.command));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer target) {
                       webkit_web_view_execute_editing_command(
                           WEBKIT_WEB_VIEW(target),
                           static_cast<const char*>(g_object_get_data(G_OBJECT(self), "korvane-command")));
                     }),
                     view);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  return item;
}

// Gives the signal its own heap copy of the callback, so a click does not depend on the menu
// model's lifetime. GLib deletes the copy when it drops the connection's closure.
void ConnectClick(GtkWidget* widget, const std::function<void()>& click) {
  g_signal_connect_data(
      widget, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer action) { (*static_cast<std::function<void()>*>(action))(); }),
      new std::function<void()>(click),
      +[](gpointer action, GClosure*) { delete static_cast<std::function<void()>*>(action); }, GConnectFlags{});
}

GtkWidget* BuildMenuShell(const Menu& menu, bool isBar, GtkAccelGroup* accels, WebKitWebView* view) {
  GtkWidget* shell = isBar ? gtk_menu_bar_new() : gtk_menu_new();
  if (!isBar) gtk_menu_set_accel_group(GTK_MENU(shell), accels);
  for (const MenuItem& item : menu.items) {
    GtkWidget* widget = nullptr;
    // Checked before the kind, because AddRole leaves the kind at its default.
    if (item.role == MenuRole::EditMenu) {
      widget = BuildEditMenuItem(accels, view);
    } else if (item.kind == MenuItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(ToGtkMnemonic(item.label).c_str());
      if (item.kind == MenuItem::Kind::Submenu && item.submenu)
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenuShell(*item.submenu, false, accels, view));
      if (item.accelerator) {
        // An accelerator with an unknown key is dropped, while the item itself stays usable.
        if (auto chord = ToKeyChord(*item.accelerator))
          gtk_widget_add_accelerator(widget, "activate", accels, chord->key, chord->mods, GTK_ACCEL_VISIBLE);
      }
      if (item.click) ConnectClick(widget, item.click);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
  return shell;
}

}  // namespace

GtkWidget* BuildMenuBar(const Menu& menu, GtkAccelGroup* accels, WebKitWebView* view) {
  return BuildMenuShell(menu, true, accels, view);
}

}  // namespace korvane::shell::gtk
