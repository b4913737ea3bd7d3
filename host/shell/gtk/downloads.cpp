#include "shell/gtk/downloads.h"

#include "log/logger.h"
#include "shell/download_notice.h"
#include "shell/gtk/dialogs.h"
#include "shell/origin.h"

namespace korvane::shell::gtk {

namespace {

// The page hears where a download went; the path goes as an argument, never as script text.
void TellPageSaved(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const gchar* destination = webkit_download_get_destination(download);
  if (!view || !destination) return;
  // A path, as it was given (webkit_download_set_destination takes one since WebKitGTK 2.40).
  gchar* path = g_str_has_prefix(destination, "file:") ? g_filename_from_uri(destination, nullptr, nullptr)
                                                       : g_strdup(destination);
  if (!path) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "path", "s", path);
  webkit_web_view_call_async_javascript_function(view, kDownloadSavedFunction, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(path);
}

// The window the save dialogs belong to, held weakly: a download can outlive it, and then its
// dialog has no parent rather than a freed one.
struct DialogWindow {
  GtkWidget* widget = nullptr;
};

GtkWindow* ParentNow(const DialogWindow* window) {
  GtkWidget* widget = window->widget;
  return widget && gtk_widget_get_visible(widget) ? GTK_WINDOW(widget) : nullptr;
}

// The same save dialog as the application's own, opening in the working directory. It is shown
// without a loop of its own and the destination is given once the operator has answered: a
// dialog run inside WebKit's signal would run the page's and WebKit's events nested in it.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer window) {
  std::string name = suggestedName ? suggestedName : "";
  FileDialogOptions options;
  options.defaultDirectory = ResolveDialogDirectory(options.defaultDirectory);
  options.title = SaveDownloadTitle(name);
  g_object_ref(download);  // until the answer
  auto shown = ShowFileChooser(ParentNow(static_cast<const DialogWindow*>(window)), FileDialogKind::SaveFile, options,
                               name, [download](std::vector<std::string> chosen) {
                                 if (chosen.empty()) {
                                   webkit_download_cancel(download);
                                 } else {
                                   webkit_download_set_allow_overwrite(download, TRUE);  // the dialog has asked
                                   webkit_download_set_destination(download, chosen.front().c_str());
                                 }
                                 g_object_unref(download);
                               });
  if (!shown) {
    log::Print("save dialog: " + shown.error());
    webkit_download_cancel(download);
    g_object_unref(download);
  }
  return TRUE;
}

void Download(WebKitWebView* view, const char* uri, DialogWindow* window) {
  WebKitDownload* download = webkit_web_view_download_uri(view, uri);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), window);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                     g_object_set_data(G_OBJECT(d), "korvane-failed", GINT_TO_POINTER(1));
                     if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                       log::Printf("download failed: %s", error->message);
                   }),
                   nullptr);
  // The download is ours until it has ended, successfully or not.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     if (!g_object_get_data(G_OBJECT(d), "korvane-failed")) TellPageSaved(d);
                     g_object_unref(d);
                   }),
                   nullptr);
}

void DownloadInstead(WebKitWebView* view, WebKitNavigationAction* action, gpointer window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && IsBrowserOpenable(uri)) Download(view, uri, static_cast<DialogWindow*>(window));
}

// Links with a target reach the new-window policy; window.open reaches "create".
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer window) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  DownloadInstead(view,
                  webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
                  window);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer window) {
  DownloadInstead(view, action, window);
  return nullptr;  // no new view, no second window
}

}  // namespace

void DownloadNewWindowRequests(WebKitWebView* view, GtkWidget* dialogParent) {
  auto* window = new DialogWindow{dialogParent};
  g_object_add_weak_pointer(G_OBJECT(dialogParent), reinterpret_cast<gpointer*>(&window->widget));
  // Kept as long as the view; a download may still run on afterwards and find no window.
  g_object_set_data_full(
      G_OBJECT(view), "korvane-dialog-window", window, +[](gpointer data) {
        auto* w = static_cast<DialogWindow*>(data);
        if (w->widget) g_object_remove_weak_pointer(G_OBJECT(w->widget), reinterpret_cast<gpointer*>(&w->widget));
        delete w;
      });
  g_signal_connect(view, "decide-policy", G_CALLBACK(&OnDecidePolicy), window);
  g_signal_connect(view, "create", G_CALLBACK(&OnCreate), window);
}

}  // namespace korvane::shell::gtk
