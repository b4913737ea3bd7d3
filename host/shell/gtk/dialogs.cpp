/*
 * Builds GTK file choosers and message boxes and turns their responses into paths or button names.
 * Both ways of choosing files share one builder and one reader of the result; they differ in
 * whether the call waits in a nested loop or returns at once and answers through a callback.
 * Message boxes wait in a nested loop and are listed while open, so that a task run by that loop
 * can still change their text.
 */
#include "shell/gtk/dialogs.h"

#include <string>
#include <vector>

namespace korvane::shell::gtk {

namespace {

// Both open kinds give the same action; NewFileChooser tells them apart by switching multiple
// selection on.
GtkFileChooserAction ActionFor(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::OpenDirectory:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::SaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::OpenFile:
    case FileDialogKind::OpenMultipleFiles:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

namespace {

// Builds the dialog without showing it. The caller has to destroy it, as GTK keeps a toplevel
// window alive until then.
GtkWidget* NewFileChooser(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                          const std::string& suggestedName) {
  const bool save = kind == FileDialogKind::SaveFile;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.empty() ? nullptr : options.title.c_str(), parent,
                                                  ActionFor(kind), "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) return nullptr;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, kind == FileDialogKind::OpenMultipleFiles);
  // The result is not checked: a folder GTK does not accept does not stop the dialog from opening.
  gtk_file_chooser_set_current_folder(chooser, options.defaultDirectory.c_str());
  if (save && !suggestedName.empty()) {
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  // Lets Enter in the chooser accept, as a click on the Open or Save button does.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return dialog;
}

// Must run before the dialog is destroyed, since the selection is read from it. Any response but
// accept, closing the window included, gives an empty list. GTK leaves out files that have no
// local path, so an accepted dialog can come back empty too.
std::vector<std::string> ChosenFiles(GtkWidget* dialog, int response) {
  std::vector<std::string> chosen;
  if (response != GTK_RESPONSE_ACCEPT) return chosen;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* f = files; f; f = f->next) chosen.emplace_back(static_cast<char*>(f->data));
  // GTK hands over both the list and its strings; the paths have been copied by now.
  g_slist_free_full(files, g_free);
  return chosen;
}

}  // namespace

// Blocks in gtk_dialog_run, whose nested loop goes on running page events and queued tasks, so
// other code on the UI thread can run before this returns.
Result<std::vector<std::string>> RunFileChooser(GtkWindow* parent, FileDialogKind kind,
                                                const FileDialogOptions& options, const std::string& suggestedName) {
  GtkWidget* dialog = NewFileChooser(parent, kind, options, suggestedName);
  if (!dialog) return Fail("the file chooser could not be created");
  std::vector<std::string> chosen = ChosenFiles(dialog, gtk_dialog_run(GTK_DIALOG(dialog)));
  gtk_widget_destroy(dialog);
  return chosen;
}

// Returns before the operator has answered. When it fails, `done` is never called, so the caller
// must itself release whatever the callback would have released.
Status ShowFileChooser(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                       const std::string& suggestedName, std::function<void(std::vector<std::string>)> done,
                       GtkFileFilter* filter) {
  GtkWidget* dialog = NewFileChooser(parent, kind, options, suggestedName);
  if (!dialog) return Fail("the file chooser could not be created");
  if (filter) gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  using Done = std::function<void(std::vector<std::string>)>;
  // The connection owns the heap copy of `done` and deletes it with its closure. GObject holds the
  // closure while the handler runs, so destroying the dialog inside the handler does not free the
  // callback before it is called.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        std::vector<std::string> chosen = ChosenFiles(GTK_WIDGET(self), response);
        gtk_widget_destroy(GTK_WIDGET(self));  // once: a destroyed dialog answers no more
        (*static_cast<Done*>(data))(std::move(chosen));
      }),
      new Done(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
  return {};
}

namespace {

// The message boxes shown at this moment, innermost last (UI thread only).
std::vector<GtkWidget*>& OpenBoxes() {
  static std::vector<GtkWidget*> boxes;
  return boxes;
}

}  // namespace

// Takes effect while RunMessageBox is still waiting, because its nested loop runs the task that
// calls this. Several open boxes with the same title all get the text.
void UpdateMessageBoxes(const MessageDialogOptions& options) {
  for (GtkWidget* box : OpenBoxes())
    if (options.title == gtk_window_get_title(GTK_WINDOW(box)))
      g_object_set(box, "text", options.message.c_str(), nullptr);
}

Result<std::string> RunMessageBox(GtkWindow* parent, const MessageDialogOptions& options) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  switch (options.type) {
    case MessageDialogOptions::Type::Info:
      break;
    case MessageDialogOptions::Type::Warning:
      type = GTK_MESSAGE_WARNING;
      break;
    case MessageDialogOptions::Type::Error:
      type = GTK_MESSAGE_ERROR;
      break;
    case MessageDialogOptions::Type::Question:
      type = GTK_MESSAGE_QUESTION;
      buttons = GTK_BUTTONS_YES_NO;
      break;
  }
  // The message goes in as an argument of "%s", so a percent sign in it is shown as it is and not
  // read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, buttons, "%s", options.message.c_str());
  if (!dialog) return Fail("the message box could not be created");
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (!options.defaultButton.empty()) {
    int response = options.defaultButton == "Yes"  ? GTK_RESPONSE_YES
                   : options.defaultButton == "No" ? GTK_RESPONSE_NO
                                                   : GTK_RESPONSE_OK;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), response);
    // Enter goes to the focused button, so the default one takes the focus as well.
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
      gtk_widget_grab_focus(button);
  }
  // Listed only while the dialog runs. It has to leave the list before it is destroyed, or
  // UpdateMessageBoxes would reach a freed widget.
  OpenBoxes().push_back(dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::erase(OpenBoxes(), dialog);
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_YES:
      return "Yes";
    case GTK_RESPONSE_NO:
      return "No";
    case GTK_RESPONSE_OK:
      return "Ok";
    default:
      // Escape or the close button on a question counts as "No", as on the system box.
      return type == GTK_MESSAGE_QUESTION ? "No" : "";
  }
}

}  // namespace korvane::shell::gtk
