#pragma once
// The file chooser and the message box on GTK, both modal to `parent` (nullptr while the
// window is hidden) and run on the UI thread.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "base/result.h"

namespace korvane::shell::gtk {

// The chosen paths, none when cancelled. A save dialog given `suggestedName` starts with it
// and asks before replacing a file.
Result<std::vector<std::string>> RunFileChooser(GtkWindow* parent, FileDialogKind kind,
                                                const FileDialogOptions& options,
                                                const std::string& suggestedName = "");

// The same chooser without a loop of its own: shown modal to `parent`, it hands the chosen paths
// (none when cancelled or closed) to `done` once the operator has answered. For signal handlers
// of the web engine, which must not run a nested main loop. `filter`, when given, is the only
// file type offered.
Status ShowFileChooser(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                       const std::string& suggestedName, std::function<void(std::vector<std::string>)> done,
                       GtkFileFilter* filter = nullptr);

// "Yes", "No" or "Ok"; Escape or the close button gives "No" on a question, "" otherwise.
Result<std::string> RunMessageBox(GtkWindow* parent, const MessageDialogOptions& options);
// Gives the message boxes RunMessageBox has open with the title `options.title` the text
// `options.message`.
void UpdateMessageBoxes(const MessageDialogOptions& options);

}  // namespace korvane::shell::gtk
