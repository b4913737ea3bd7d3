#include "shell/gtk/downloads.h"

#include "log/logger.h"
#include "shell/gtk/dialogs.h"
#include "shell/origin.h"

namespace korvane::shell::gtk {

namespace {

GtkWindow* VisibleOrNull(GtkWindow* window) { return gtk_widget_get_visible(GTK_WIDGET(window)) ? window : nullptr; }

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer parent) {
  // The same save dialog as the application's own, opening in the working directory.
  FileDialogOptions options;
  options.defaultDirectory = ResolveDialogDirectory(options.defaultDirectory);
  auto chosen = RunFileChooser(VisibleOrNull(GTK_WINDOW(parent)), FileDialogKind::SaveFile, options,
                               suggestedName ? suggestedName : "");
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

void Download(WebKitWebView* view, const char* uri, GtkWindow* parent) {
  WebKitDownload* download = webkit_web_view_download_uri(view, uri);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), parent);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                     if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                       log::Printf("download failed: %s", error->message);
                   }),
                   nullptr);
  // The download is ours until it has ended, successfully or not.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) { g_object_unref(d); }), nullptr);
}

void DownloadInstead(WebKitWebView* view, WebKitNavigationAction* action, GtkWindow* parent) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && IsBrowserOpenable(uri)) Download(view, uri, parent);
}

// Links with a target reach the new-window policy; window.open reaches "create".
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer parent) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  DownloadInstead(view,
                  webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
                  GTK_WINDOW(parent));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer parent) {
  DownloadInstead(view, action, GTK_WINDOW(parent));
  return nullptr;  // no new view, no second window
}

}  // namespace

void DownloadNewWindowRequests(WebKitWebView* view, GtkWindow* dialogParent) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&OnDecidePolicy), dialogParent);
  g_signal_connect(view, "create", G_CALLBACK(&OnCreate), dialogParent);
}

}  // namespace korvane::shell::gtk
