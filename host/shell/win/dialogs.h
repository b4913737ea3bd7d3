#pragma once
// The system's file dialogs and the message box, on the UI thread.

#include <windows.h>

#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "base/result.h"

namespace korvane::shell::win {

// Full paths chosen by the operator, empty when cancelled; an error when the dialog could not be
// shown or its answer could not be read. `suggestedName` is the save dialog's file name ("" for none).
Result<std::vector<std::string>> ShowSystemFileDialog(HWND owner, FileDialogKind kind, const FileDialogOptions& options,
                                                      const std::wstring& suggestedName = L"");

// "Yes"/"No" (or "Ok"); an error when no box could be shown.
Result<std::string> ShowSystemMessageBox(HWND owner, const MessageDialogOptions& options);
// Gives the message boxes of this thread titled `options.title` the text `options.message`.
void UpdateSystemMessageBoxes(const MessageDialogOptions& options);

}  // namespace korvane::shell::win
