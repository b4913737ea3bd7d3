#include "shell/gtk/downloads.h"

#include "log/logger.h"
#include "shell/gtk/dialogs.h"
#include "shell/origin.h"

namespace korvane::shell::gtk {

namespace {

// The page hears where a download went: an event on its window, which the label pages turn
// into a message. The path goes as an argument, never as script text.
constexpr char kSavedScript[] = "window.dispatchEvent(new CustomEvent('korvane-download-saved', { detail: { path } }))";

void TellPageSaved(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const gchar* destination = webkit_download_get_destination(download);
  if (!view || !destination) return;
  gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
  if (!path) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "path", "s", path);
  webkit_web_view_call_async_javascript_function(view, kSavedScript, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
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

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer window) {
  // The same save dialog as the application's own, opening in the working directory.
  std::string name = suggestedName ? suggestedName : "";
  FileDialogOptions options;
  options.defaultDirectory = ResolveDialogDirectory(options.defaultDirectory);
  options.title = "保存“" + name + "”";
  auto chosen =
      RunFileChooser(ParentNow(static_cast<const DialogWindow*>(window)), FileDialogKind::SaveFile, options, name);
  if (!chosen || chosen->empty()) {
    if (!chosen) log::Print("save dialog: " + chosen.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* destination = g_filename_to_uri(chosen->front().c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);  // the dialog has asked before replacing
  webkit_download_set_destination(download, destination);
  g_free(destination);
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
