// A device file such as /dev/usb/lp0 (a USB printer through the kernel's usblp driver). Written
// only: what the printer answers is not read back, so tag writes are reported as sent.

#include "zpl/printer_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

}  // namespace

Result<std::unique_ptr<PrinterLink>> OpenFileLink(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  // The device must exist: a printer that is switched off must not turn into a new file.
  const int fd = ::open(uri.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail("printer " + uri.text + ": cannot open " + uri.host + ": " + std::strerror(errno));
  return std::unique_ptr<PrinterLink>(std::make_unique<FileLink>(fd, "printer " + uri.text, timeout));
}

}  // namespace korvane::print::zpl
