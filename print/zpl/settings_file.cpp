#include "zpl/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::print::zpl {
namespace {

std::string Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes the descriptor however the read ends.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

Result<std::string> ReadSettingsText(const std::string& path) {
  // The usual way to say "no settings file": read as empty.
  if (path == "/dev/null") return std::string();
  const std::string name = "the settings file " + path;
  // Non-blocking: opening a FIFO must not wait for a writer; the kind is checked on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail("cannot read " + name + ": " + std::strerror(errno));
  Descriptor open{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail("cannot read " + name + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Fail(name + " is " + Kind(info.st_mode) + ", not a settings file");
  if (std::size_t(info.st_size) > kMaxSettingsBytes)
    return Fail(name + " is " + std::to_string(info.st_size) + " bytes; a settings file holds at most " +
                std::to_string(kMaxSettingsBytes));
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail("cannot read " + name + ": " + std::strerror(errno));
    if (got == 0) break;
    text.append(buffer, std::size_t(got));
    // The file may grow while it is read.
    if (text.size() > kMaxSettingsBytes)
      return Fail(name + " is over " + std::to_string(kMaxSettingsBytes) + " bytes; a settings file holds at most " +
                  std::to_string(kMaxSettingsBytes));
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

}  // namespace korvane::print::zpl
