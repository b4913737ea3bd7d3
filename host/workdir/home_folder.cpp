#include "workdir/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace korvane::workdir {
namespace fs = std::filesystem;

namespace {

// Creates folder unless a directory (or a link to one) is already there.
std::optional<std::string> MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return std::nullopt;
  if (fs::exists(fs::symlink_status(folder, ec))) return "cannot use " + folder.string() + ": it is not a folder";
  if (!fs::create_directory(folder, ec) && ec) return "cannot create " + folder.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace

fs::path ChooseHome(const char* envHome, const char* accountHome) {
  for (const char* candidate : {envHome, accountHome}) {
    if (candidate && fs::path(candidate).is_absolute()) return candidate;
  }
  return {};
}

fs::path CurrentHome() {
  const char* accountHome = nullptr;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) accountHome = found->pw_dir;
  return ChooseHome(std::getenv("HOME"), accountHome);
}

std::optional<std::string> EnterHomeFolder(const fs::path& home) {
  if (home.empty() || !home.is_absolute())
    return std::string("no home folder to work in (HOME is unset or not absolute)");
  std::error_code ec;
  if (!fs::is_directory(home, ec)) return "the home folder " + home.string() + " does not exist";
  const fs::path folder = home / kFolderName;
  if (auto error = MakeFolder(folder)) return error;
  if (auto error = MakeFolder(folder / kFileFolderName)) return error;
  fs::current_path(folder, ec);
  if (ec) return "cannot work in " + folder.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace korvane::workdir
