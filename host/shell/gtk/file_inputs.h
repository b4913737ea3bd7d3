#pragma once
// A page's file input opens the application's own chooser: in the working directory like every
// other dialog, filtered by the input's accept list. WebKit's own chooser opens in "Recent" with
// no folder, where typing a path floods the log with GTK's criticals and a bare file name finds
// nothing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

// `dialogParent` is the window the chooser belongs to (while it is shown).
void ChooseFilesForInputs(WebKitWebView* view, GtkWidget* dialogParent);

}  // namespace korvane::shell::gtk
