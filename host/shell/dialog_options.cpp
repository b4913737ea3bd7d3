#include "shell/dialog_options.h"

#include <filesystem>
#include <system_error>

namespace korvane::shell {

std::string ResolveDialogDirectory(const std::string& directory) {
  std::error_code ec;
  std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return directory;
  return absolute.lexically_normal().string();
}

}  // namespace korvane::shell
