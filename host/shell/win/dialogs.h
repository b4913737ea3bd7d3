#pragma once
// The system's file dialogs and the question box, on the UI thread. Failures and cancels give
// the empty result.

#include <windows.h>

#include <string>
#include <vector>

#include "shell/window.h"

namespace korvane::shell::win {

enum class FileDialogKind { Folder, OpenOne, OpenMany, Save };

// Full paths chosen by the operator; empty when cancelled or when the dialog failed.
// `suggestedName` is the save dialog's file name ("" for none).
std::vector<std::string> ShowFileDialog(HWND owner, FileDialogKind kind, const FileDialogOptions& options,
                                        const std::wstring& suggestedName = L"");

// "Yes"/"No" (or "Ok"), or "" when no box could be shown.
std::string ShowMessageBox(HWND owner, const MessageDialogOptions& options);

}  // namespace korvane::shell::win
