/*
 * Puts one GTK window around a WebKitGTK view and carries it from the opening checks to the end of
 * the main loop. Run checks the display, the library version and the start page, binds the runtime
 * methods, lets Start build the widgets and hands the thread to RunLoop. Pages come from a custom
 * scheme answered out of the asset tree; their messages are handled on worker threads and the
 * replies go back as script. Widgets belong to the UI thread, so other threads use PostToUi, or
 * RunOnUi when they need a result, and posted work checks closing_ before it touches the window.
 */
#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "assets/asset_tree.h"
#include "log/logger.h"
#include "shell/gtk/icons.h"
#include "shell/origin.h"
#include "shell/page_scripts.h"
#include "shell/runtime.h"
#include "shell/start_page.h"

namespace korvane::shell::gtk {

EngineVersion InstalledWebKitGtk() {
  // These functions report the library loaded at run time; the WEBKIT_*_VERSION macros would
  // report the headers used for the build. Run compares the result with kMinimumWebKitGtk.
  return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

namespace {

// ---- handing work to the UI thread ----------------------------------------------------------

gboolean RunTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Ends the source after one call; G_SOURCE_CONTINUE would run the same task again and again.
  return G_SOURCE_REMOVE;
}

// GLib calls this as the destroy notify once RunTask is done, so the heap copy made in PostToUi
// has exactly one owner.
void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Queues `task` for the UI thread's loop and returns at once.
void PostToUi(std::function<void()> task) {
  // The null context means the default one, which gtk_main drives. If the calling thread already
  // owns that context, GLib runs the task in place before this call returns; from a worker during
  // the loop it becomes a queued source.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunTask, new std::function<void()>(std::move(task)),
                             DeleteTask);
}

// True only while the calling thread holds the default context, as it does inside gtk_main. Before
// the loop starts it is false even on the main thread, and RunOnUi then takes the PostToUi path.
bool OnUiThread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `task` on the UI thread and waits for its value.
template <class T>
T RunOnUi(std::function<T()> task) {
  // The UI thread must not wait on the future below: it is the thread that would have to run the
  // task, so it would block forever.
  if (OnUiThread()) return task();
  // std::function needs a copyable closure and std::promise can only be moved, so the promise is
  // shared between the closure and this frame.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  PostToUi([promise, task = std::move(task)] { promise->set_value(task()); });
  return future.get();
}

// Takes ownership of a string allocated by GLib: copies it, frees it, and turns null into an empty
// string.
std::string TakeString(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// GTK marks mnemonics with "_", our menus with "&".
std::string ToGtkMnemonic(std::string_view label) {
  // For example, the text "Save_as" with mnemonicIndex 0 becomes "_Save__as": one underscore marks
  // the S, and the literal underscore is doubled so that GTK shows it instead of reading it as a
  // second mnemonic.
  MnemonicLabel parsed = ParseMnemonic(label);
  std::string out;
  for (size_t i = 0; i < parsed.text.size(); ++i) {
    // The index is compared as a signed int, so a negative mnemonicIndex matches no character and
    // no marker is added.
    if (static_cast<int>(i) == parsed.mnemonicIndex) out.push_back('_');
    if (parsed.text[i] == '_') out.push_back('_');
    out.push_back(parsed.text[i]);
  }
  return out;
}

// Translates a menu accelerator into GDK terms. On false, mods has not been written and key holds
// no usable value, so the caller may use them only after true.
bool ParseAccelerator(const Accelerator& accelerator, guint* key, GdkModifierType* mods) {
  *key = gdk_keyval_from_name(accelerator.key.c_str());
  // GDK looks keys up by name, and punctuation has names such as "comma". A key written as ","
  // therefore fails the lookup and is converted from its character code instead; a longer unknown
  // name gives up.
  if (*key == GDK_KEY_VoidSymbol || *key == 0) {
    if (accelerator.key.size() == 1) *key = gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0]));
    else return false;
  }
  *key = gdk_keyval_to_lower(*key);
  // Collected in an int because or-ing enum values in C++ yields an int. Modifiers "cmdorctrl" and
  // "shift" give GDK_CONTROL_MASK | GDK_SHIFT_MASK, which is 4 | 1 = 5.
  int m = 0;
  for (const auto& modifier : accelerator.modifiers) {
    // There is no separate Command key here, so "cmd" and "cmdorctrl" both mean Ctrl.
    if (modifier == "cmdorctrl" || modifier == "ctrl" || modifier == "control" || modifier == "cmd")
      m |= GDK_CONTROL_MASK;
    else if (modifier == "shift") m |= GDK_SHIFT_MASK;
    else if (modifier == "alt" || modifier == "option") m |= GDK_MOD1_MASK;
    else if (modifier == "super") m |= GDK_SUPER_MASK;
  }
  *mods = static_cast<GdkModifierType>(m);
  return true;
}

// Keys a browser would act on; the shell's pages are an application, not a browser.
bool IsBrowserAccelerator(const GdkEventKey* event) {
  // With Shift or Caps Lock the key arrives as a capital, so lowering it lets Ctrl+Shift+R match
  // the same case as Ctrl+R.
  guint key = gdk_keyval_to_lower(event->keyval);
  bool ctrl = event->state & GDK_CONTROL_MASK;
  if (key == GDK_KEY_F5 || key == GDK_KEY_F7 /* caret browsing */ || key == GDK_KEY_F12) return true;
  if ((event->state & GDK_MOD1_MASK) && (key == GDK_KEY_Left || key == GDK_KEY_Right)) return true;  // history
  // From here on a key counts only together with Ctrl; plain letters and digits must reach the
  // page as typing.
  if (!ctrl) return false;
  switch (key) {
    case GDK_KEY_r: case GDK_KEY_f: case GDK_KEY_g: case GDK_KEY_p: case GDK_KEY_i: case GDK_KEY_u:
    // Zoom keys are listed by symbol, so "=" stands beside "+" for layouts where both share a key,
    // and the keypad has keyvals of its own.
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_minus: case GDK_KEY_0:
    case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
      return true;
    default:
      return false;
  }
}

// ---- the shell --------------------------------------------------------------------------------

class GtkShell final : public Window {
 public:
  GtkShell(Settings& settings, std::string startRoot) : settings_(settings), startRoot_(std::move(startRoot)) {}

  // Builds the context, view and window without showing the window. Returns nothing on success and
  // a message on failure; it must succeed before RunLoop, which uses view_ and window_.
  std::optional<std::string> Start();
  void RunLoop();

  // Window
  void ExecJs(const std::string& script) override;
  // The dialog methods and SetApplicationMenu go through RunOnUi, so a caller on another thread
  // blocks until the UI thread has finished. ExecJs and Quit only post and give no result back.
  std::string OpenDirectoryDialog(const FileDialogOptions& options) override;
  std::string OpenFileDialog(const FileDialogOptions& options) override;
  std::vector<std::string> OpenMultipleFilesDialog(const FileDialogOptions& options) override;
  std::string SaveFileDialog(const FileDialogOptions& options) override;
  std::string MessageDialog(const MessageDialogOptions& options) override;
  void SetApplicationMenu(const Menu& menu) override;
  void Quit() override;

 private:
  // GLib callbacks are plain C functions, so these are static and receive the shell as the user
  // data given when they were connected.
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  void DownloadInstead(WebKitNavigationAction* action);
  static gboolean OnDownloadDestination(WebKitDownload* download, gchar* suggestedName, gpointer self);

  void AnswerSchemeRequest(WebKitURISchemeRequest* request);
  void HandlePageCall(std::string message);
  void RequestClose();
  void RunHookDetached(const std::function<void(Window&)>& hook);
  std::vector<std::string> RunFileChooser(GtkFileChooserAction action, bool multiple, const FileDialogOptions& options,
                                          const std::string& suggestedName = "");
  void Download(const char* uri);
  GtkWidget* BuildMenuShell(const Menu& menu, bool isBar);
  GtkWidget* BuildEditMenuItem();
  GtkWindow* DialogParent() const;

  // Held by reference: the hooks, bindings and assets are read from the caller's object throughout
  // the run.
  Settings& settings_;
  // The root found by FindStartRoot, against which start-origin request paths are resolved.
  std::string startRoot_;
  // The window contains the box, and the box contains the menu bar and the view. Destroying the
  // window in RunLoop takes the others with it, after which these pointers must not be used.
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkAccelGroup* accelGroup_ = nullptr;
  // Set at the first finished load and not reset, so later navigations neither apply the start
  // state again nor bring back a window that closing has hidden.
  bool shown_ = false;
  // Goes to true once and is never cleared. Work on the UI thread checks it before using the
  // widgets, which are destroyed soon after it is set.
  bool closing_ = false;
};

std::optional<std::string> GtkShell::Start() {
  WebKitWebContext* context = webkit_web_context_new();
  // The shell itself is the callback data, so it has to outlive the context. Registration comes
  // before the view exists, so the first load already finds its handler.
  webkit_web_context_register_uri_scheme(context, std::string(kStartScheme).c_str(), &GtkShell::OnSchemeRequest, this,
                                         nullptr);
  if (settings_.allowAutomation) {
    // WebKit's WebDriver asks for a view through the session; it gets the one window's view.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                                          // view_ is read when the session asks for it, not when
                                          // the signal is connected; at that point of Start it is
                                          // still null.
                                          return static_cast<GtkShell*>(shell)->view_;
                                        }),
                                        self);
                     }),
                     this);
  }

  // The bridge: a relay in a private world plus the page runtime, both in top-level documents
  // of the start origin only. Page script and frames cannot reach the private world's handler.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // signal detail after "::" is the handler name and limits the callback to that one handler.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(&GtkShell::OnScriptMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler, kPrivateWorld))
    return "the page bridge could not be registered";
  std::string pattern(kStartOriginPattern);
  const gchar* allow[] = {pattern.c_str(), nullptr};
  std::string relay = RelayScript();
  std::string runtime = PageRuntimeScript(settings_.bindings);
  // Both scripts are injected at document start, so the bridge is in place before the page's own
  // scripts run. The relay goes into the private world, while the runtime goes into the page's
  // world, where page code can call it.
  WebKitUserScript* relayScript = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivateWorld,
      allow, nullptr);
  WebKitUserScript* runtimeScript = webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, relayScript);
  webkit_user_content_manager_add_script(content, runtimeScript);
  webkit_user_script_unref(relayScript);
  webkit_user_script_unref(runtimeScript);

  WebKitSettings* web = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web, settings_.enableDevTools);
  webkit_settings_set_enable_back_forward_navigation_gestures(web, settings_.enableSwipeNavigation);
  webkit_settings_set_enable_write_console_messages_to_stdout(web, FALSE);
  webkit_settings_set_enable_caret_browsing(web, FALSE);

  // The context, content manager and automation flag can be set only at construction, so the view
  // is made with g_object_new and everything above has to be ready first.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", web, "is-controlled-by-automation", settings_.allowAutomation,
                                       nullptr));
  // The view holds its own references to these three, so the ones taken in this function are
  // dropped.
  g_object_unref(web);
  g_object_unref(content);
  g_object_unref(context);

  // Maps channels from 0..255 to the 0..1 GDK expects; 51 becomes 51 / 255.0 = 0.2. The divisor is
  // a double, since an integer division would leave just 0 or 1.
  GdkRGBA background{settings_.background.r / 255.0, settings_.background.g / 255.0, settings_.background.b / 255.0,
                     settings_.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  if (settings_.disableContextMenu)
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                           WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  if (!settings_.enableBrowserAccelerators)
    g_signal_connect(view_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) -> gboolean {
                       // TRUE ends the handling of the key before WebKit's own handler sees it.
                       // Menu accelerators still work, because a GtkWindow tries its accelerators
                       // before passing a key to the focused widget.
                       return IsBrowserAccelerator(event);
                     }),
                     nullptr);
  if (!settings_.enableZoomControl)
    g_signal_connect(view_, "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) -> gboolean {
                       // Ctrl with the wheel is the zoom gesture; swallowing it leaves ordinary
                       // scrolling untouched.
                       return (event->state & GDK_CONTROL_MASK) != 0;
                     }),
                     nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::OnLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::OnCreate), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings_.width, settings_.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), settings_.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), !settings_.frameless);
  gtk_window_set_keep_above(GTK_WINDOW(window_), settings_.alwaysOnTop);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The window shows its background colour until the web view's first frame is drawn.
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[96];
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", settings_.background.r,
                settings_.background.g, settings_.background.b, settings_.background.a / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GdkGeometry geometry{};
  int hints = 0;
  // One hint covers both dimensions, so a single given minimum is enough to set it, and the other
  // side then stays at its given value, such as 0 for no minimum.
  if (settings_.minWidth > 0 || settings_.minHeight > 0) {
    geometry.min_width = settings_.minWidth;
    geometry.min_height = settings_.minHeight;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (settings_.maxWidth > 0 || settings_.maxHeight > 0) {
    // The maximum hint also covers both sides, and a zero there would be taken as a real limit. A
    // maxWidth of 800 with no maxHeight therefore becomes 800 by 32767.
    geometry.max_width = settings_.maxWidth > 0 ? settings_.maxWidth : G_MAXINT16;
    geometry.max_height = settings_.maxHeight > 0 ? settings_.maxHeight : G_MAXINT16;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  GList* icons = nullptr;
  for (std::string_view png : WindowIconPngs()) {
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    // An image that cannot be decoded is left out and the remaining sizes are still used. The
    // stream reads the PNG bytes in place, so it is released only after decoding.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) icons = g_list_append(icons, pixbuf);
    g_object_unref(stream);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  // The window keeps its own references to the icons, so both the list and the references made
  // here are released.
  g_list_free_full(icons, g_object_unref);

  // The accelerator group and the box must exist before SetApplicationMenu is called below,
  // because building a menu uses the first and packing it uses the second.
  accelGroup_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelGroup_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view is packed from the end and the menu bar from the start, so a bar added or replaced
  // later still lands above the view without any reordering.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show_all(box_);  // the window itself stays hidden until the first page has loaded
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::OnDeleteEvent), this);

  // The loop is not running yet, so RunOnUi goes through PostToUi. GLib finds the default context
  // free, takes it and runs the task in place, so the future is ready when it is read.
  if (settings_.menu) SetApplicationMenu(*settings_.menu);
  return std::nullopt;
}

void GtkShell::RunLoop() {
  // This only starts the load; its requests and signals are served once gtk_main is iterating.
  webkit_web_view_load_uri(view_, std::string(kStartUrl).c_str());
  RunHookDetached(settings_.hooks.startup);
  gtk_main();
  // Set again here so that it holds however gtk_main came to return, and before the destroy, so
  // that tasks checking it leave the widgets alone.
  closing_ = true;
  gtk_widget_destroy(window_);
  // Runs on this thread with the window already gone: dialogs opened from the hook return empty
  // and ExecJs does nothing.
  if (settings_.hooks.shutdown) settings_.hooks.shutdown(*this);
}

// Hooks run away from the UI thread so that they may call the blocking dialog methods while the
// loop keeps serving them. The hook is copied into the thread, and an empty one is skipped.
void GtkShell::RunHookDetached(const std::function<void(Window&)>& hook) {
  if (!hook) return;
  std::thread([hook, this] { hook(*this); }).detach();
}

void GtkShell::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // Earlier stages of a load are ignored. Each finished load passes this point, so domReady runs
  // again after every later navigation or reload, while showing the window below happens once.
  if (event != WEBKIT_LOAD_FINISHED) return;
  shell->RunHookDetached(shell->settings_.hooks.domReady);
  if (!shell->shown_ && !shell->settings_.startHidden) {
    shell->shown_ = true;
    GtkWindow* window = GTK_WINDOW(shell->window_);
    // The state is requested before the window is shown, so it appears that way at once instead of
    // changing size in front of the user.
    switch (shell->settings_.startState) {
      case StartState::Maximised: gtk_window_maximize(window); break;
      case StartState::Minimised: gtk_window_iconify(window); break;
      case StartState::Fullscreen: gtk_window_fullscreen(window); break;
      case StartState::Normal: break;
    }
    // A separate setting from startState; either of the two is enough for fullscreen.
    if (shell->settings_.fullscreen) gtk_window_fullscreen(window);
    gtk_widget_show(shell->window_);
  }
}

gboolean GtkShell::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  // There is never a second window. What a page opens in a new window (the template workbook
  // behind "下载模板") is a file to keep: an http(s) address is downloaded to where the operator
  // chooses instead. Links with a target reach this policy; window.open reaches OnCreate.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    static_cast<GtkShell*>(self)->DownloadInstead(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Leaves other decisions, such as navigation in the view itself, to WebKit's default handling.
  return FALSE;
}

GtkWidget* GtkShell::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<GtkShell*>(self)->DownloadInstead(action);
  return nullptr;  // no new view, no second window
}

void GtkShell::DownloadInstead(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The address may be null and is checked first. One that IsBrowserOpenable refuses is dropped
  // silently: no download starts and no window opens.
  if (uri && IsBrowserOpenable(uri)) Download(uri);
}

void GtkShell::Download(const char* uri) {
  // The call returns a reference that belongs to us. It is kept while the handlers below are in
  // use and dropped in "finished", which WebKit also emits after "failed".
  WebKitDownload* download = webkit_web_view_download_uri(view_, uri);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkShell::OnDownloadDestination), this);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                     if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                       log::Printf("download failed: %s", error->message);
                   }),
                   nullptr);
  // The download is ours until it has ended, successfully or not.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) { g_object_unref(d); }), nullptr);
}

// Returning TRUE on both paths tells WebKit the destination has been dealt with here. The chooser
// runs directly, since signals of the view arrive on the UI thread.
gboolean GtkShell::OnDownloadDestination(WebKitDownload* download, gchar* suggestedName, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The same save dialog as the application's own, opening in the working directory.
  auto chosen = shell->RunFileChooser(GTK_FILE_CHOOSER_ACTION_SAVE, false, FileDialogOptions{},
                                      suggestedName ? suggestedName : "");
  if (chosen.empty()) {
    // Cancelling raises "failed" with the cancelled-by-user code, which the handler in Download
    // leaves out of the log.
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* destination = g_filename_to_uri(chosen.front().c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);  // the dialog has asked before replacing
  webkit_download_set_destination(download, destination);
  g_free(destination);
  return TRUE;
}

gboolean GtkShell::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->RequestClose();
  return TRUE;  // the window is destroyed after the loop has ended
}

// The single way to close, shared by the window's close button and Quit. It must run on the UI
// thread, because it touches the window and ends the loop started there.
void GtkShell::RequestClose() {
  if (closing_) return;
  // The hook vetoes the close by returning true. It runs on the UI thread, so a dialog opened in
  // it is run directly by RunOnUi.
  if (settings_.hooks.beforeClose && settings_.hooks.beforeClose(*this)) return;
  if (settings_.hideWindowOnClose) {
    // Hiding keeps the loop, the page and closing_ as they were, so a later request to close goes
    // through the same steps again.
    gtk_widget_hide(window_);
    return;
  }
  // Set before the loop is told to end, because tasks already due may still run before gtk_main
  // returns.
  closing_ = true;
  gtk_main_quit();
}

void GtkShell::Quit() {
  PostToUi([this] { RequestClose(); });
}

// ---- the start origin -----------------------------------------------------------------------

void GtkShell::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->AnswerSchemeRequest(request);
}

// Answers one request for the start origin. A foreign origin, an address that does not parse and a
// path that does not resolve all end in the same 404 text; a resolved file is sent with its
// content type and status 200.
void GtkShell::AnswerSchemeRequest(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<StartOriginFile> file;
  if (IsStartOrigin(uri ? uri : "")) {
    // The flag keeps the path percent-encoded, so "/a%20b" reaches ResolveStartOriginPath exactly
    // in that form.
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (parsed) {
      file = ResolveStartOriginPath(*settings_.assets, startRoot_, g_uri_get_path(parsed));
      g_uri_unref(parsed);
    }
  }
  std::string_view body = "404 page not found\n";
  const char* type = "text/plain; charset=utf-8";
  int status = 404;
  if (file) {
    body = *settings_.assets->Open(file->treePath);
    // This points into file, which therefore has to stay alive until the response has been given
    // its type below.
    type = file->contentType.c_str();
    status = 200;
  }
  // The tree outlives the view, so its bytes are handed over without a copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  // A miss is still a completed response with a status, so the page sees an ordinary 404 and not a
  // failed load.
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- page calls -----------------------------------------------------------------------------

void GtkShell::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // Only the relay in the private world posts here, and only start-origin documents have it;
  // checking the shown page as well drops a message that races a navigation away.
  const char* uri = webkit_web_view_get_uri(shell->view_);
  if (!uri || !IsStartOrigin(uri)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!jsc_value_is_string(value)) return;
  // jsc_value_to_string returns a newly allocated string, which TakeString copies and frees.
  // Messages that are not strings have been dropped by now.
  shell->HandlePageCall(TakeString(jsc_value_to_string(value)));
}

void GtkShell::HandlePageCall(std::string message) {
  // Each call runs on a thread of its own: a dialog call may wait for the operator for long.
  std::thread([this, message = std::move(message)] {
    // Several calls can be in here at once, so bound methods must cope with running in parallel,
    // and replies may arrive in a different order from the calls.
    std::string reply = settings_.bindings.HandleMessage(message);
    // The reply script is built on the worker, and only its evaluation is handed over. The closing
    // check has to be inside the task, since closing may begin while the task is waiting.
    PostToUi([this, script = DeliverReplyScript(reply)] {
      if (closing_) return;
      // Evaluated in the private world, where the relay lives. No callback is passed, so the
      // outcome of the evaluation is not reported.
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kPrivateWorld,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }).detach();
}

void GtkShell::ExecJs(const std::string& script) {
  PostToUi([this, script] {
    // The null world passed below means the page's own world, so this script sees the page's
    // variables, unlike the replies sent by HandlePageCall.
    if (closing_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

// ---- dialogs --------------------------------------------------------------------------------

GtkWindow* GtkShell::DialogParent() const {
  // No parent while the window is hidden, whether before the first load or after a close that only
  // hides it; a dialog tied to a hidden window might not be presented properly.
  return gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
}

std::vector<std::string> GtkShell::RunFileChooser(GtkFileChooserAction action, bool multiple,
                                                  const FileDialogOptions& options, const std::string& suggestedName) {
  // The arguments are captured by value. The result is a list for single choice too, and an empty
  // list stands for a cancelled dialog as well as for a shell that is closing.
  return RunOnUi<std::vector<std::string>>([this, action, multiple, options, suggestedName] {
    std::vector<std::string> chosen;
    if (closing_) return chosen;
    bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* accept = save ? "_Save" : "_Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                    DialogParent(), action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_current_folder(chooser, ResolveDialogDirectory(options.defaultDirectory).c_str());
    if (save && !suggestedName.empty()) {
      gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // gtk_dialog_run spins a nested loop, so the page and posted tasks stay alive while the dialog
    // is open. Any response other than accept leaves the list empty.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) chosen.emplace_back(static_cast<char*>(f->data));
      // Both the list and the names in it belong to the caller, so they are freed after copying.
      g_slist_free_full(files, g_free);
    }
    gtk_widget_destroy(dialog);
    return chosen;
  });
}

std::string GtkShell::OpenDirectoryDialog(const FileDialogOptions& options) {
  auto chosen = RunFileChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, options);
  // An empty string tells the caller that nothing was chosen; the other single-choice dialogs
  // follow the same rule.
  return chosen.empty() ? "" : chosen.front();
}

std::string GtkShell::OpenFileDialog(const FileDialogOptions& options) {
  auto chosen = RunFileChooser(GTK_FILE_CHOOSER_ACTION_OPEN, false, options);
  return chosen.empty() ? "" : chosen.front();
}

std::vector<std::string> GtkShell::OpenMultipleFilesDialog(const FileDialogOptions& options) {
  return RunFileChooser(GTK_FILE_CHOOSER_ACTION_OPEN, true, options);
}

std::string GtkShell::SaveFileDialog(const FileDialogOptions& options) {
  auto chosen = RunFileChooser(GTK_FILE_CHOOSER_ACTION_SAVE, false, options);
  return chosen.empty() ? "" : chosen.front();
}

// Returns "Yes", "No" or "Ok" for the button pressed, and an empty string if the shell is closing
// or an OK box is dismissed without a button.
std::string GtkShell::MessageDialog(const MessageDialogOptions& options) {
  return RunOnUi<std::string>([this, options]() -> std::string {
    if (closing_) return "";
    GtkMessageType type = GTK_MESSAGE_INFO;
    GtkButtonsType buttons = GTK_BUTTONS_OK;
    switch (options.type) {
      case MessageDialogOptions::Type::Info: break;
      case MessageDialogOptions::Type::Warning: type = GTK_MESSAGE_WARNING; break;
      case MessageDialogOptions::Type::Error: type = GTK_MESSAGE_ERROR; break;
      case MessageDialogOptions::Type::Question:
        type = GTK_MESSAGE_QUESTION;
        buttons = GTK_BUTTONS_YES_NO;
        break;
    }
    // The message goes through "%s" because this parameter is a printf format; a text containing
    // "50%" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(DialogParent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               buttons, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (!options.defaultButton.empty()) {
      // The names are compared exactly, and anything but "Yes" or "No" means OK. If the box has no
      // such button, as with "Ok" on a question, the lookup below gives null and the focus stays
      // where it was.
      int response = options.defaultButton == "Yes" ? GTK_RESPONSE_YES
                     : options.defaultButton == "No" ? GTK_RESPONSE_NO
                                                     : GTK_RESPONSE_OK;
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), response);
      // Enter goes to the focused button, so the default one takes the focus as well.
      if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
        gtk_widget_grab_focus(button);
    }
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
      case GTK_RESPONSE_YES: return "Yes";
      case GTK_RESPONSE_NO: return "No";
      case GTK_RESPONSE_OK: return "Ok";
      default:
        // Escape or the close button on a Yes/No box counts as No, as on the system box.
        return type == GTK_MESSAGE_QUESTION ? "No" : "";
    }
  });
}

// ---- menu -----------------------------------------------------------------------------------

GtkWidget* GtkShell::BuildEditMenuItem() {
  // Supplies the standard editing commands, each applied to the web view, so a menu with the
  // EditMenu role needs no click handlers of its own.
  GtkWidget* item = gtk_menu_item_new_with_mnemonic("_Edit");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelGroup_);
  struct Command { const char* label; const char* command; guint key; int mods; };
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
    // The window handles these keys before the view does, so Ctrl+C arrives as a menu activation
    // and is turned back into an editing command below.
    gtk_widget_add_accelerator(entry, "activate", accelGroup_, command.key, static_cast<GdkModifierType>(command.mods),
                               GTK_ACCEL_VISIBLE);
    // Only the pointer is stored. The command names are string literals that last as long as the
    // process, so no destroy function is needed; the cast is there because the API takes a
    // non-const pointer.
    g_object_set_data(G_OBJECT(entry), "korvane-command", const_cast<char*>(command.command));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer view) {
                       webkit_web_view_execute_editing_command(
                           WEBKIT_WEB_VIEW(view), static_cast<const char*>(g_object_get_data(G_OBJECT(self), "korvane-command")));
                     }),
                     view_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  return item;
}

// Builds the bar or one drop-down and calls itself for submenus, so nesting may be of any depth.
// The caller receives the widget unattached and has to place it in a parent.
GtkWidget* GtkShell::BuildMenuShell(const Menu& menu, bool isBar) {
  GtkWidget* shell = isBar ? gtk_menu_bar_new() : gtk_menu_new();
  if (!isBar) gtk_menu_set_accel_group(GTK_MENU(shell), accelGroup_);
  for (const MenuItem& item : menu.items) {
    GtkWidget* widget = nullptr;
    // The role is tested before the kind, so an item with the EditMenu role gets the standard
    // submenu, and its own label, accelerator and click are not used.
    if (item.role == MenuRole::EditMenu) {
      widget = BuildEditMenuItem();
    } else if (item.kind == MenuItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(ToGtkMnemonic(item.label).c_str());
      if (item.kind == MenuItem::Kind::Submenu && item.submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenuShell(*item.submenu, false));
      }
      guint key = 0;
      GdkModifierType mods{};
      // An accelerator that cannot be parsed costs the item its shortcut only; the item is still
      // added and can be clicked.
      if (item.accelerator && ParseAccelerator(*item.accelerator, &key, &mods))
        gtk_widget_add_accelerator(widget, "activate", accelGroup_, key, mods, GTK_ACCEL_VISIBLE);
      if (item.click) {
        // The signal owns a heap copy of the handler, freed when the connection goes away with the
        // widget, so the Menu passed in need not outlive this call. Handlers run on the UI thread
        // and hold up the loop until they return.
        g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer click) {
                                (*static_cast<std::function<void()>*>(click))();
                              }),
                              new std::function<void()>(item.click),
                              +[](gpointer click, GClosure*) { delete static_cast<std::function<void()>*>(click); },
                              GConnectFlags{});
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
  return shell;
}

void GtkShell::SetApplicationMenu(const Menu& menu) {
  // The bool has no meaning: RunOnUi passes the task's result to a promise and so needs a value.
  // Because the call waits, the new bar is in place when it returns, unless the shell is closing.
  RunOnUi<bool>([this, menu] {
    if (closing_) return false;
    // Destroying the old bar also removes its accelerators from the window.
    if (menuBar_) gtk_widget_destroy(menuBar_);
    menuBar_ = BuildMenuShell(menu, true);
    // Packed without expanding, so the bar keeps its natural height and the view takes the rest.
    gtk_box_pack_start(GTK_BOX(box_), menuBar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menuBar_);
    return true;
  });
}

}  // namespace

// Blocks until the loop has ended, then returns nothing; if the shell could not be started,
// returns a message saying why. The checks come first, so a failed one leaves no window behind.
std::optional<std::string> Run(Settings& settings) {
  if (!settings.assets) return "no asset tree was given to the shell";
  int argc = 0;
  // Unlike gtk_init, this reports a missing display instead of ending the process, which lets the
  // caller present the message.
  if (!gtk_init_check(&argc, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::string("cannot open display: ") + (display ? display : "(DISPLAY is not set)");
  }
  if (std::string message = CheckEngineVersion(InstalledWebKitGtk(), kMinimumWebKitGtk, "WebKitGTK"); !message.empty())
    return message;
  auto root = FindStartRoot(*settings.assets);
  if (!root) return "no start page (index.html) in the asset tree";

  auto shell = std::make_unique<GtkShell>(settings, *root);
  // Bound before Start, because Start builds the page runtime script from these bindings. The
  // shell exists by now, as the quit method needs its pointer.
  settings.bindings.BindRuntime(MakeRuntimeMethods(
      [](const std::string& url) {
        // The launch is moved to the UI thread whichever thread asks for it, and the caller waits
        // to learn whether it worked. A failure is logged and returned as false.
        return RunOnUi<bool>([url] {
          GError* error = nullptr;
          bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
          if (error) {
            log::Print("cannot open " + url + " in the browser: " + error->message);
            g_error_free(error);
          }
          return ok;
        });
      },
      [window = shell.get()] { window->Quit(); }));
  if (auto error = shell->Start()) return error;
  shell->RunLoop();
  // Threads still waiting on a dialog or a call keep a pointer to the shell; the process is
  // about to end, so it is left alive rather than freed under them.
  shell.release();
  return std::nullopt;
}

}  // namespace korvane::shell::gtk
