// A device file such as /dev/usb/lp0 (a USB printer through the kernel's usblp driver), or a
// plain file to look at the ZPL a job makes. Written only: what the printer answers is not read
// back, so tag writes are reported as sent. A plain file is written only when this service
// created it (a later job appends to it) or when the settings allow an existing one: a mistyped
// printer address must not append labels to some file that happens to be there.

#include "zpl/printer_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvane::print::zpl {
namespace {

class FileLink : public PrinterLink {
 public:
  FileLink(int fd, std::string name, std::chrono::milliseconds timeout)
      : fd_(fd), name_(std::move(name)), timeout_(timeout) {}
  ~FileLink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(std::size_t(written));
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EAGAIN) {
        pollfd wait{fd_, POLLOUT, 0};
        if (::poll(&wait, 1, int(timeout_.count())) == 0)
          return Fail(name_ + " took no data for " + std::to_string(timeout_.count() / 1000) + " s");
        continue;
      }
      return Fail(name_ + ": " + std::strerror(written < 0 ? errno : EIO));
    }
    return {};
  }

  Status Finish() override {
    const int fd = fd_;
    fd_ = -1;
    // A device reports a failed transfer, and a file a full disk, at the latest when closed.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
      const int error = errno;
      ::close(fd);
      return Fail(name_ + ": " + std::strerror(error));
    }
    if (::close(fd) != 0) return Fail(name_ + ": " + std::strerror(errno));
    return {};
  }

 private:
  int fd_;
  std::string name_;
  std::chrono::milliseconds timeout_;
};

// The plain files this process created as printers, by device and inode.
class CreatedFiles {
 public:
  void Add(const struct stat& info) {
    std::lock_guard lock(mutex_);
    files_.emplace(info.st_dev, info.st_ino);
  }
  bool Holds(const struct stat& info) const {
    std::lock_guard lock(mutex_);
    return files_.count({info.st_dev, info.st_ino}) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

CreatedFiles& Created() {
  static CreatedFiles files;
  return files;
}

bool UnderDev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

}  // namespace

Result<std::unique_ptr<PrinterLink>> OpenFileLink(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  const std::string cannot = "printer " + uri.text + ": cannot open " + uri.host + ": ";
  int fd = ::open(uri.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  bool created = false;
  // A device must exist: a printer that is switched off must not turn into a new file.
  if (fd < 0 && errno == ENOENT && !UnderDev(uri.host)) {
    fd = ::open(uri.host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    created = fd >= 0;
  }
  if (fd < 0) return Fail(cannot + std::strerror(errno));
  auto link = std::make_unique<FileLink>(fd, "printer " + uri.text, timeout);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail(cannot + std::strerror(errno));
  if (created) Created().Add(info);
  if (S_ISREG(info.st_mode) && !created && !uri.appendToFile && !Created().Holds(info))
    return Fail("printer " + uri.text + ": " + uri.host +
                " is an existing file that this service did not create; it is not written (append-to-file = yes "
                "allows it)");
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode))
    return Fail("printer " + uri.text + ": " + uri.host + " is neither a device nor a file");
  return std::unique_ptr<PrinterLink>(std::move(link));
}

}  // namespace korvane::print::zpl
