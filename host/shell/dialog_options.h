#pragma once
// What the file dialogs and the message box are asked to show (the same on every backend).

#include <string>

namespace korvane::shell {

enum class FileDialogKind { OpenFile, OpenMultipleFiles, OpenDirectory, SaveFile };

struct FileDialogOptions {
  std::string defaultDirectory = "./";  // relative paths are taken from the working directory
  std::string title;                    // "" → the system's own caption
};

struct MessageDialogOptions {
  enum class Type { Info, Warning, Error, Question };
  Type type = Type::Info;
  std::string title;
  std::string message;
  std::string defaultButton;  // "Yes" or "No" for questions; "" → the system's choice
};

// "./" and other relative directories → absolute, from the process's working directory.
std::string ResolveDialogDirectory(const std::string& directory);

}  // namespace korvane::shell
