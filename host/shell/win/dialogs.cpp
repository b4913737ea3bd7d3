/*
 * Shows the system's file dialogs and message boxes and blocks until the operator answers. Text
 * arrives as UTF-8, is converted to UTF-16 before anything is shown, and chosen paths go back as
 * UTF-8 through the chosen-path helpers. Failures come back as error results with a readable text,
 * while cancelling a file dialog is an ordinary empty answer. A message box that is already open
 * can have its text replaced, found by its title among the windows of the calling thread.
 */
#include "shell/win/dialogs.h"

#include <shobjidl.h>

#include <string>
#include <string_view>

#include "base/utf.h"
#include "shell/win/chosen_paths.h"
#include "shell/win/com.h"
#include "shell/win/error_text.h"

namespace korvane::shell::win {

Result<std::vector<std::string>> ShowSystemFileDialog(HWND owner, FileDialogKind kind, const FileDialogOptions& options,
                                                      const std::wstring& suggestedName) {
  const bool save = kind == FileDialogKind::SaveFile;
  // The open and save interfaces both derive from IFileDialog, so one pointer serves either kind
  // up to the reading of several results.
  ComPtr<IFileDialog> dialog;
  if (const HRESULT hr =
          ::CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                             save ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
      FAILED(hr))
    return Fail("the file dialog could not be created: " + ErrorText(static_cast<DWORD>(hr)));

  // Starts from the dialog's own defaults and only adds to them, since SetOptions replaces the
  // whole set. Forcing file-system items keeps out choices that have no path to return.
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM;
  if (kind == FileDialogKind::OpenDirectory) flags |= FOS_PICKFOLDERS;
  if (kind == FileDialogKind::OpenMultipleFiles) flags |= FOS_ALLOWMULTISELECT;
  if (save) flags |= FOS_OVERWRITEPROMPT;
  dialog->SetOptions(flags);
  const auto title = Utf8ToWide(options.title);
  if (!title) return Fail("the file dialog's title: " + title.error());
  if (!title->empty()) dialog->SetTitle(title->c_str());
  if (!suggestedName.empty()) dialog->SetFileName(suggestedName.c_str());
  ComPtr<IShellItem> folder;
  const auto directory = Utf8ToWide(ResolveDialogDirectory(options.defaultDirectory));
  if (!directory) return Fail("the file dialog's folder: " + directory.error());
  // The starting folder is a convenience: when it does not exist or cannot be parsed, the dialog
  // still opens, in a folder the system picks.
  if (SUCCEEDED(::SHCreateItemFromParsingName(directory->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.put()))))
    dialog->SetFolder(folder.get());

  // Cancelling also arrives as a failed HRESULT, so it has to be told apart before the rest are
  // reported as errors.
  if (const HRESULT shown = dialog->Show(owner); FAILED(shown)) {
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::vector<std::string>{};
    return Fail("the file dialog could not be shown: " + ErrorText(static_cast<DWORD>(shown)));
  }

  // The operator chose: an answer that cannot be read is the dialog's failure, not a cancel.
  if (kind == FileDialogKind::OpenMultipleFiles) {
    // GetResults belongs to IFileOpenDialog, not to the common base, hence the query for the other
    // interface.
    auto open = dialog.As<IFileOpenDialog>(IID_IFileOpenDialog);
    if (!open) return Fail("the file dialog has no list of chosen files");
    ComPtr<IShellItemArray> items;
    if (const HRESULT hr = open->GetResults(items.put()); FAILED(hr))
      return Fail("the chosen files could not be read: " + ErrorText(static_cast<DWORD>(hr)));
    return ChosenPaths(items.get());
  }
  ComPtr<IShellItem> item;
  if (const HRESULT hr = dialog->GetResult(item.put()); FAILED(hr))
    return Fail("the chosen file could not be read: " + ErrorText(static_cast<DWORD>(hr)));
  std::vector<std::string> chosen;
  if (auto path = ChosenPath(item.get())) chosen.push_back(*std::move(path));
  return chosen;
}

// Has to run on the thread that owns the boxes. MessageBoxW blocks its caller but keeps
// dispatching messages, so this can be reached on that same thread while a box is open.
void UpdateSystemMessageBoxes(const MessageDialogOptions& options) {
  struct Wanted {
    std::wstring title, text;
  };
  const auto title = Utf8ToWide(options.title);
  const auto text = Utf8ToWide(options.message);
  if (!title || !text) return;
  // The callback captures nothing, as a plain function pointer requires, and gets this struct
  // through the LPARAM. A local is enough because the enumeration finishes before the call
  // returns.
  Wanted wanted{*title, *text};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        const auto& want = *reinterpret_cast<const Wanted*>(param);
        wchar_t kind[16] = {};
        ::GetClassNameW(window, kind, 16);
        // The extra character is for the terminator, which GetWindowTextW counts in the size but
        // not in its result. A title of 4 characters gets a buffer of 5 and is cut back to 4; a
        // leftover NUL would make the comparison fail.
        std::wstring caption(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
        caption.resize(std::size_t(::GetWindowTextW(window, caption.data(), int(caption.size()))));
        // A message box is a dialog (#32770) whose text is the static control 0xFFFF.
        if (std::wstring_view(kind) == L"#32770" && caption == want.title)
          ::SetDlgItemTextW(window, 0xFFFF, want.text.c_str());
        // Keeps the enumeration going, so several boxes with the same title all get the new text.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&wanted));
}

Result<std::string> ShowSystemMessageBox(HWND owner, const MessageDialogOptions& options) {
  UINT type = MB_SYSTEMMODAL;
  switch (options.type) {
    // A question gets Yes and No and no icon (the question-mark icon is deprecated on Windows).
    case MessageDialogOptions::Type::Question:
      type |= MB_YESNO;
      // Anything but exactly "Yes", the empty string included, makes No the button that Enter
      // presses.
      if (options.defaultButton != "Yes") type |= MB_DEFBUTTON2;
      break;
    case MessageDialogOptions::Type::Warning:
      type |= MB_OK | MB_ICONWARNING;
      break;
    case MessageDialogOptions::Type::Error:
      type |= MB_OK | MB_ICONERROR;
      break;
    case MessageDialogOptions::Type::Info:
      type |= MB_OK | MB_ICONINFORMATION;
      break;
  }
  const auto message = Utf8ToWide(options.message);
  if (!message) return Fail("the message box's text: " + message.error());
  const auto title = Utf8ToWide(options.title);
  if (!title) return Fail("the message box's title: " + title.error());
  // MessageBoxW returns 0 when no box could be shown, which lands in the default case; the last
  // error is read there before another call can overwrite it.
  switch (::MessageBoxW(owner, message->c_str(), title->c_str(), type)) {
    case IDYES:
      return std::string("Yes");
    case IDNO:
      return std::string("No");
    case IDOK:
      return std::string("Ok");
    default:
      return Fail("the message box could not be shown: " + ErrorText(::GetLastError()));
  }
}

}  // namespace korvane::shell::win
