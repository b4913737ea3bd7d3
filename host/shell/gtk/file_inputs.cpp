#include "shell/gtk/file_inputs.h"

#include <string>
#include <vector>

#include "log/logger.h"
#include "shell/gtk/dialogs.h"

namespace korvane::shell::gtk {
namespace {

// A filter of the chooser's own, which it may take: the request keeps its filter.
GtkFileFilter* CopyOf(GtkFileFilter* filter) {
  if (!filter) return nullptr;
  GVariant* form = g_variant_ref_sink(gtk_file_filter_to_gvariant(filter));
  GtkFileFilter* copy = gtk_file_filter_new_from_gvariant(form);
  g_variant_unref(form);
  return copy;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer parent) {
  FileDialogOptions options;
  options.defaultDirectory = ResolveDialogDirectory(options.defaultDirectory);
  const FileDialogKind kind = webkit_file_chooser_request_get_select_multiple(request)
                                  ? FileDialogKind::OpenMultipleFiles
                                  : FileDialogKind::OpenFile;
  GtkWidget* window = static_cast<GtkWidget*>(parent);
  GtkWindow* shownParent = gtk_widget_get_visible(window) ? GTK_WINDOW(window) : nullptr;
  g_object_ref(request);  // until the answer
  // Shown without a loop of its own: a dialog run inside WebKit's signal would run the page's
  // and WebKit's events nested in it.
  auto shown = ShowFileChooser(
      shownParent, kind, options, "",
      [request](std::vector<std::string> chosen) {
        if (chosen.empty()) {
          webkit_file_chooser_request_cancel(request);
        } else {
          std::vector<const gchar*> files;
          for (const auto& path : chosen) files.push_back(path.c_str());
          files.push_back(nullptr);
          webkit_file_chooser_request_select_files(request, files.data());
        }
        g_object_unref(request);
      },
      CopyOf(webkit_file_chooser_request_get_mime_types_filter(request)));
  if (!shown) {
    log::Print("file chooser: " + shown.error());
    webkit_file_chooser_request_cancel(request);
    g_object_unref(request);
  }
  return TRUE;
}

}  // namespace

void ChooseFilesForInputs(WebKitWebView* view, GtkWidget* dialogParent) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(&OnRunFileChooser), dialogParent);
}

}  // namespace korvane::shell::gtk
