#pragma once
// There is never a second window. What a page opens in a new window (the template workbook
// behind "下载模板") is a file to keep: an http(s) address is downloaded to where the operator
// chooses in the save dialog instead.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

// `dialogParent` is the window the save dialog belongs to (while it is shown). The page hears
// where each download was saved: the event "korvane-download-saved" on its window, with the
// path as `detail.path`.
void DownloadNewWindowRequests(WebKitWebView* view, GtkWidget* dialogParent);

}  // namespace korvane::shell::gtk
