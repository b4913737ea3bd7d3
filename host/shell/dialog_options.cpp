#include "shell/dialog_options.h"

#include <filesystem>
#include <system_error>

namespace korvane::shell {

std::string ResolveDialogDirectory(const std::string& directory) {
  std::error_code ec;
  // UTF-8 both ways: on Windows a path's narrow form is the ANSI code page.
  const std::string text = directory.empty() ? std::string(".") : directory;
  const std::filesystem::path path(std::u8string(text.begin(), text.end()));
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return directory;
  const std::u8string resolved = absolute.lexically_normal().u8string();
  return std::string(resolved.begin(), resolved.end());
}

}  // namespace korvane::shell
