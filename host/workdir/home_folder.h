#pragma once
// The working folder of a start from the desktop menu (--home-folder): a folder in the operator's
// home that they can write to and find again, instead of whatever directory the launcher used
// (often "/" or the install folder).

#include <filesystem>

#include "base/result.h"

namespace korvane::workdir {

// The folder's name inside the home folder; its sub-folder "file" is served under /file/.
inline constexpr const char* kFolderName = "KorvaneRFID";
inline constexpr const char* kFileFolderName = "file";

// The home folder: envHome ($HOME) when it is an absolute path, else accountHome (the user
// database's entry), else empty. Either may be null.
std::filesystem::path ChooseHome(const char* envHome, const char* accountHome);

// ChooseHome for this process: $HOME, else the entry of the real user id.
std::filesystem::path CurrentHome();

// Creates home/KorvaneRFID and its "file" folder where missing (keeping what is there) and makes
// it the working directory. The home folder itself must already exist.
Status EnterHomeFolder(const std::filesystem::path& home);

}  // namespace korvane::workdir
