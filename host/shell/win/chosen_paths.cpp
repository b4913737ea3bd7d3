/*
 * Turns shell items into UTF-8 paths, one at a time or as a whole array, with COM references and
 * strings released on every return path.
 */
#include "shell/win/chosen_paths.h"

#include "base/utf.h"
#include "shell/win/com.h"
#include "shell/win/error_text.h"

namespace korvane::shell::win {

std::optional<std::string> ChosenPath(IShellItem* item) {
  CoString path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return std::nullopt;
  auto utf8 = WideToUtf8(path.get());
  if (!utf8) return std::nullopt;
  return *std::move(utf8);
}

Result<std::vector<std::string>> ChosenPaths(IShellItemArray* items) {
  DWORD count = 0;
  if (const HRESULT hr = items->GetCount(&count); FAILED(hr))
    return Fail("the chosen items could not be counted: " + ErrorText(static_cast<DWORD>(hr)));
  std::vector<std::string> chosen;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    // Fails the whole call and drops the paths gathered so far, whereas an item without a usable
    // path is merely skipped: three items, one of them without a path, give two strings.
    if (const HRESULT hr = items->GetItemAt(i, item.put()); FAILED(hr))
      return Fail("a chosen item could not be read: " + ErrorText(static_cast<DWORD>(hr)));
    if (auto path = ChosenPath(item.get())) chosen.push_back(*std::move(path));
  }
  return chosen;
}

}  // namespace korvane::shell::win
