/*
 * Builds the application's web view and routes what happens in it to EngineEvents. NewWebView
 * first prepares a content manager that carries the relay and a context that knows the start
 * origin's scheme, because a view takes both only at construction. It then creates the view and
 * connects the signals for messages, finished loads and a lost web process. Handlers that receive
 * only a GObject find the rest through data stored on it: "korvane-view" on the context,
 * "korvane-events" on the view.
 */
#include "shell/gtk/web_view.h"

#include <string>

#include "shell/gtk/relay.h"
#include "shell/gtk/scheme_handler.h"

namespace korvane::shell::gtk {

namespace {

constexpr const char* kCrashMessage = "The web view process crashed and the application needs to be restarted.";

EngineEvents& EventsOf(gpointer data) { return *static_cast<EngineEvents*>(data); }

// Keys a browser would act on; the shell's pages are an application, not a browser.
bool IsBrowserKey(const GdkEventKey* event) {
  guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_F5 || key == GDK_KEY_F7 /* caret browsing */ || key == GDK_KEY_F12) return true;
  if ((event->state & GDK_MOD1_MASK) && (key == GDK_KEY_Left || key == GDK_KEY_Right)) return true;  // history
  if (!(event->state & GDK_CONTROL_MASK)) return false;
  switch (key) {
    case GDK_KEY_r:
    case GDK_KEY_f:
    case GDK_KEY_g:
    case GDK_KEY_p:
    case GDK_KEY_i:
    case GDK_KEY_u:
    // Zooming in is matched as plus and as equal because the two share a key on many layouts; the
    // keypad sends key values of its own.
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return true;
    default:
      return false;
  }
}

void SwallowBrowserInput(WebKitWebView* view) {
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // TRUE ends the signal before WebKit's own handler runs, so the page does not see the key
  // either. Other keys continue as usual.
  g_signal_connect(
      view, "key-press-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) -> gboolean { return IsBrowserKey(event); }), nullptr);
  // Ctrl with the wheel would zoom.
  g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) -> gboolean {
                     return (event->state & GDK_CONTROL_MASK) != 0;
                   }),
                   nullptr);
}

// Only the relay posts here, and only start-origin documents have it; the shown page goes with
// the message so that the core can drop one that races a navigation away.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  auto* events = static_cast<EngineEvents*>(g_object_get_data(G_OBJECT(view), "korvane-events"));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!events || !jsc_value_is_string(value)) return;
  // The string is newly allocated and belongs to the caller, so it is copied and freed before the
  // events are called.
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  events->PageMessageReceived(ShownUri(WEBKIT_WEB_VIEW(view)), std::move(message));
}

// The caller owns the returned reference; on failure the manager is released here.
Result<WebKitUserContentManager*> NewContentWithRelay() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler, kPrivateWorld)) {
    g_object_unref(content);
    return Fail("the page bridge could not be registered");
  }
  std::string pattern(kStartOriginPattern);
  const gchar* allow[] = {pattern.c_str(), nullptr};
  std::string relay = RelayScript();
  // Injection at document start puts the relay's listeners in place before the page's own scripts
  // can make a call.
  WebKitUserScript* script =
      webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivateWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

void AllowAutomation(WebKitWebContext* context) {
  // WebKit's WebDriver asks for a view through the session; it gets the one window's view.
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext* self, WebKitAutomationSession* session, gpointer) {
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer ctx) -> WebKitWebView* {
                                        // The pointer is set once NewWebView has created the view;
                                        // a request before that would get null.
                                        return WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(ctx), "korvane-view"));
                                      }),
                                      self);
                   }),
                   nullptr);
}

}  // namespace

std::string ShownUri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

Result<WebKitWebView*> NewWebView(const WindowOptions& options, EngineEvents& events) {
  auto content = NewContentWithRelay();
  if (!content) return Fail(content.error());
  WebKitWebContext* context = webkit_web_context_new();
  RegisterStartOriginScheme(context, events);
  if (options.allowAutomation) AllowAutomation(context);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_caret_browsing(settings, FALSE);

  // The context, the content manager and the automation flag can be set only at construction, so
  // they are passed as properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            *content, "settings", settings, "is-controlled-by-automation",
                                            options.allowAutomation, nullptr));
  // A plain pointer without a reference: the view already holds the context, and a counted pointer
  // back would keep both alive forever.
  g_object_set_data(G_OBJECT(context), "korvane-view", view);
  g_object_set_data(G_OBJECT(view), "korvane-events", &events);
  // The view holds its own references now, so the local ones are dropped; the content manager is
  // reached through the view from here on.
  g_object_unref(settings);
  g_object_unref(*content);
  g_object_unref(context);

  // Colour channels go from 0..255 to GDK's 0..1, so 51 becomes 0.2.
  GdkRGBA background{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
                     options.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  SwallowBrowserInput(view);
  // Connected here because the handler needs the view, and before a page is loaded, so no message
  // is missed.
  g_signal_connect(webkit_web_view_get_user_content_manager(view),
                   (std::string("script-message-received::") + kMessageHandler).c_str(), G_CALLBACK(&OnScriptMessage),
                   view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // Earlier load stages are ignored. WebKit also reports a failed load as
                     // finished.
                     if (event == WEBKIT_LOAD_FINISHED) EventsOf(data).NavigationCompleted();
                   }),
                   &events);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     // Terminated by API is the program's own doing, never a crash. The web
                     // process is the page's: WebKit starts a new one for the next load.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     EventsOf(data).RendererFailed(
                         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit exceeded" : "crash",
                         kCrashMessage);
                   }),
                   &events);
  return view;
}

}  // namespace korvane::shell::gtk
