#include "shell/win/temp_folder.h"

#include <windows.h>

#include "base/utf.h"
#include "shell/win/error_text.h"

namespace korvane::shell::win {

Result<std::wstring> TempFolder() {
  // GetTempPathW answers a buffer too small with the size it needs (and writes nothing), so the
  // answer is only the path when it fits; the environment may change between two calls.
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD got = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (got == 0) return Fail(ErrorText(::GetLastError()));
    if (got < folder.size()) {
      folder.resize(got);
      return folder;
    }
    folder.assign(got, L'\0');
  }
  return Fail(ErrorText(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace korvane::shell::win
