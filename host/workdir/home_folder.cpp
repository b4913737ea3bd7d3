/*
 * Picks the operator's home folder and makes a working folder inside it the process's current
 * directory. CurrentHome gathers the two candidates for ChooseHome, and EnterHomeFolder checks the
 * result before creating anything.
 */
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
Status MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  // is_directory follows links but symlink_status does not, so a dangling link is reported here as
  // existing and not a folder.
  if (fs::exists(fs::symlink_status(folder, ec))) return Fail("cannot use " + folder.string() + ": it is not a folder");
  // A false result without an error code means the directory appeared in the meantime, which is
  // fine.
  if (!fs::create_directory(folder, ec) && ec) return Fail("cannot create " + folder.string() + ": " + ec.message());
  return {};
}

}  // namespace

fs::path ChooseHome(const char* envHome, const char* accountHome) {
  for (const char* candidate : {envHome, accountHome}) {
    // An empty string is not absolute, so an empty HOME falls through to the account entry.
    if (candidate && fs::path(candidate).is_absolute()) return candidate;
  }
  return {};
}

fs::path CurrentHome() {
  const char* accountHome = nullptr;
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Holds the strings that entry points to, so it must outlive the use of accountHome.
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) accountHome = found->pw_dir;
  return ChooseHome(std::getenv("HOME"), accountHome);
}

Status EnterHomeFolder(const fs::path& home) {
  if (home.empty() || !home.is_absolute()) return Fail("no home folder to work in (HOME is unset or not absolute)");
  std::error_code ec;
  if (!fs::is_directory(home, ec)) return Fail("the home folder " + home.string() + " does not exist");
  const fs::path folder = home / kFolderName;
  if (Status made = MakeFolder(folder); !made) return made;
  if (Status made = MakeFolder(folder / kFileFolderName); !made) return made;
  // Changing directory comes last, so a failure in an earlier step leaves the working directory as
  // it was.
  fs::current_path(folder, ec);
  if (ec) return Fail("cannot work in " + folder.string() + ": " + ec.message());
  return {};
}

}  // namespace korvane::workdir
