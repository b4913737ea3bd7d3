/*
 * Implements the engine interface with one GTK window holding a WebKitGTK view below a menu bar.
 * Open creates the widgets and stores them; the window, page and menu calls use them unchecked, so
 * it must have succeeded first. Page events go from signal handlers to EngineEvents, while scripts
 * and messages go to the view through asynchronous WebKit calls whose results are not awaited.
 * Dialogs are passed on with the window as parent while it is visible. RunLoop blocks in GTK's
 * main loop and destroys the window at its end.
 */
#include "shell/gtk/gtk_engine.h"

#include <cstdio>

#include "shell/gtk/dialogs.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/file_inputs.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/menu_bar.h"
#include "shell/gtk/relay.h"
#include "shell/gtk/scheme_handler.h"
#include "shell/gtk/web_view.h"
#include "shell/origin.h"

namespace korvane::shell::gtk {

namespace {

// Returning G_SOURCE_REMOVE makes GLib run the task once; otherwise it would be called again and
// again.
gboolean RunTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when it lets go of the task, also when the task is dropped without having run,
// so RunTask must not delete it.
void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void SetIcons(GtkWindow* window) {
  GList* icons = nullptr;
  for (std::string_view png : WindowIconPngs()) {
    // The stream reads the icon's bytes in place without copying them, so they must stay valid
    // until it is released.
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    // An image that cannot be decoded is left out, and the others are still used.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) icons = g_list_append(icons, pixbuf);
    g_object_unref(stream);
  }
  gtk_window_set_icon_list(window, icons);
  // The window holds its own references to the icons, so the list and the references made here are
  // released.
  g_list_free_full(icons, g_object_unref);
}

// The window shows its background colour until the web view's first frame is drawn.
void SetBackground(GtkWidget* window, Rgba colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[96];
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", colour.r, colour.g, colour.b,
                colour.a / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  // The provider is attached to this window's style context alone, so the rule does not reach the
  // widgets inside it or other windows.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

// Asks the library loaded at run time, which can be newer or older than the headers the program
// was built with.
EngineVersion InstalledWebKitGtk() {
  return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

void GtkEngine::RunOnUiThread(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunTask, new std::function<void()>(std::move(task)),
                             DeleteTask);
}

std::string GtkEngine::StartOrigin() const { return std::string(kStartOrigin); }

PageChannel GtkEngine::Channel() const { return RelayChannel(); }

Status GtkEngine::CheckEngine() { return CheckEngineVersion(InstalledWebKitGtk(), kMinimumWebKitGtk, "WebKitGTK"); }

Status GtkEngine::Open(const WindowOptions& options, EngineEvents& events) {
  int argc = 0;
  // Comes before any widget is made. Unlike gtk_init, the check returns when there is no display
  // instead of ending the process, so the failure can be reported as a Status.
  if (!gtk_init_check(&argc, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Fail(std::string("cannot open display: ") + (display ? display : "(DISPLAY is not set)"));
  }
  // The view is made before the window, so a failure here returns with no window left behind.
  auto view = NewWebView(options, events);
  if (!view) return Fail(view.error());
  view_ = *view;

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // One minimum is enough to set the hint: 800 and 0 gives a minimum width of 800 and a height of
  // 0.
  if (options.minWidth > 0 || options.minHeight > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.minWidth;
    geometry.min_height = options.minHeight;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  SetBackground(window_, options.background);
  SetIcons(window);

  accels_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accels_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, so that a menu bar packed from the start later on still sits above the
  // view. The view takes all the space the bar leaves.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show_all(box_);  // the window itself stays hidden until ShowWindow
  // Only reports the wish to close. Returning TRUE stops GTK's default handler, which would
  // destroy the window while the loop and the view are still in use.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<EngineEvents*>(data)->CloseRequested();
                     return TRUE;  // the window is destroyed after the loop has ended
                   }),
                   &events);
  DownloadNewWindowRequests(view_, window_);
  ChooseFilesForInputs(view_, window_);
  return {};
}

void GtkEngine::AddStartOriginScript(const std::string& script) {
  std::string pattern(kStartOriginPattern);
  // WebKit reads the allow list up to its null entry. The script stays registered with the view's
  // content manager and runs again on every matching page load.
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), userScript);
  // The content manager has taken its own reference, so the one made here can go.
  webkit_user_script_unref(userScript);
}

void GtkEngine::Navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkEngine::ShowWindow() { gtk_widget_show(window_); }

// No world name is given, so the script runs among the page's own globals. There is no callback
// either, so a script that throws goes unnoticed here.
void GtkEngine::EvaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkEngine::PostToPage(const std::string& message) {
  // Only start-origin pages have the relay; checking the shown page as well keeps a reply from
  // being evaluated in a page that has just replaced it.
  if (!IsOfOrigin(kStartOrigin, ShownUri(view_))) return;
  // Evaluated in the script world kPrivateWorld, whose globals the page's own scripts do not
  // share.
  std::string script = DeliverScript(message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kPrivateWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

GtkWindow* GtkEngine::DialogParent() const { return gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr; }

Result<std::vector<std::string>> GtkEngine::ShowFileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  return RunFileChooser(DialogParent(), kind, options);
}

Result<std::string> GtkEngine::ShowMessageBox(const MessageDialogOptions& options) {
  return RunMessageBox(DialogParent(), options);
}

void GtkEngine::UpdateMessageBox(const MessageDialogOptions& options) { UpdateMessageBoxes(options); }

void GtkEngine::SetMenu(const Menu& menu) {
  // Destroying the old bar also removes its accelerators from the window.
  if (menuBar_) gtk_widget_destroy(menuBar_);
  menuBar_ = BuildMenuBar(menu, accels_, view_);
  gtk_box_pack_start(GTK_BOX(box_), menuBar_, FALSE, FALSE, 0);
  // New GTK widgets start hidden, and the bar was not there when Open showed the box's contents.
  gtk_widget_show_all(menuBar_);
}

Status GtkEngine::OpenInBrowser(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // The text is copied before the error is freed; the second wording serves a failure that came
  // without an error.
  std::string why = error ? error->message : "no application for " + url;
  if (error) g_error_free(error);
  return Fail(why);
}

// Blocks until StopLoop. Destroying the window takes the box, the menu bar and the view with it,
// so no method that uses these widgets may be called afterwards.
void GtkEngine::RunLoop() {
  gtk_main();
  // The page process goes down with the view; that is no crash.
  g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_ID,
                                       g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0, nullptr,
                                       nullptr, nullptr);
  gtk_widget_destroy(window_);
}

// Ends gtk_main only. A dialog waiting in gtk_dialog_run has a loop of its own, and RunLoop goes
// on only after that dialog has closed.
void GtkEngine::StopLoop() { gtk_main_quit(); }

}  // namespace korvane::shell::gtk
