#pragma once
// The core's menu model as a GtkMenuBar, with its accelerators in the window's accelerator
// group (the window handles them before the web view, so they work with the focus in the page).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/menu.h"

namespace korvane::shell::gtk {

// A new, unshown menu bar. `view` receives the edit menu's commands.
GtkWidget* BuildMenuBar(const Menu& menu, GtkAccelGroup* accels, WebKitWebView* view);

}  // namespace korvane::shell::gtk
