#pragma once
// There is never a second window. What a page opens in a new window (the template workbook
// behind "下载模板") is a file to keep: an http(s) address is downloaded to where the operator
// chooses in the save dialog instead.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

// `dialogParent` is the window the save dialog belongs to; it outlives `view`.
void DownloadNewWindowRequests(WebKitWebView* view, GtkWindow* dialogParent);

}  // namespace korvane::shell::gtk
