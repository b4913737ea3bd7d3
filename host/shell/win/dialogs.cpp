#include "shell/win/dialogs.h"

#include <shobjidl.h>

#include "shell/win/com.h"
#include "base/utf.h"
#include "shell/win/error_text.h"

namespace korvane::shell::win {
namespace {

// A path that is not well-formed UTF-16 (NTFS allows lone surrogates) has no UTF-8 form for the
// page; it counts as not chosen.
std::string ItemPath(IShellItem* item) {
  CoString path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return {};
  return WideToUtf8(path.get()).value_or(std::string());
}

}  // namespace

Result<std::vector<std::string>> ShowSystemFileDialog(HWND owner, FileDialogKind kind, const FileDialogOptions& options,
                                                      const std::wstring& suggestedName) {
  const bool save = kind == FileDialogKind::SaveFile;
  ComPtr<IFileDialog> dialog;
  if (const HRESULT hr =
          ::CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                             save ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
      FAILED(hr))
    return Fail("the file dialog could not be created: " + ErrorText(static_cast<DWORD>(hr)));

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
  if (SUCCEEDED(::SHCreateItemFromParsingName(directory->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.put()))))
    dialog->SetFolder(folder.get());

  std::vector<std::string> chosen;
  if (const HRESULT shown = dialog->Show(owner); FAILED(shown)) {
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return chosen;
    return Fail("the file dialog could not be shown: " + ErrorText(static_cast<DWORD>(shown)));
  }

  if (kind == FileDialogKind::OpenMultipleFiles) {
    auto open = dialog.As<IFileOpenDialog>(IID_IFileOpenDialog);
    ComPtr<IShellItemArray> items;
    if (!open || FAILED(open->GetResults(items.put()))) return chosen;
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      ComPtr<IShellItem> item;
      if (SUCCEEDED(items->GetItemAt(i, item.put()))) {
        if (std::string path = ItemPath(item.get()); !path.empty()) chosen.push_back(std::move(path));
      }
    }
    return chosen;
  }
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return chosen;
  if (std::string path = ItemPath(item.get()); !path.empty()) chosen.push_back(std::move(path));
  return chosen;
}

Result<std::string> ShowSystemMessageBox(HWND owner, const MessageDialogOptions& options) {
  UINT type = MB_SYSTEMMODAL;
  switch (options.type) {
    // A question gets Yes and No and no icon (the question-mark icon is deprecated on Windows).
    case MessageDialogOptions::Type::Question:
      type |= MB_YESNO;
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
