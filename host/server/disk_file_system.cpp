#include "server/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korvane::server {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FsError ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
      return FsError::kNotFound;  // EXDEV/ELOOP: a link that leads out of the folder
    case EACCES:
    case EPERM:
      return FsError::kForbidden;
    default:
      return FsError::kOther;
  }
}

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Fallback for kernels without openat2: resolve the whole path and check it stays inside.
int OpenBeneathByRealpath(const std::filesystem::path& root, const std::string& rel) {
  char rootReal[PATH_MAX], fileReal[PATH_MAX];
  if (!::realpath(root.c_str(), rootReal)) return -1;
  const std::string full = std::string(rootReal) + "/" + rel;
  if (!::realpath(full.c_str(), fileReal)) return -1;
  const std::string r = rootReal, f = fileReal;
  if (f != r && f.compare(0, r.size() + 1, r + "/") != 0) {
    errno = EXDEV;
    return -1;
  }
  return ::open(fileReal, kOpenFlags);
}

int OpenBeneath(const std::filesystem::path& root, const std::string& rel) {
  Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (rootFd.get() < 0) return -1;
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd.get(), rel.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) return OpenBeneathByRealpath(root, rel);
  return static_cast<int>(fd);
}

// An open file read at given offsets; shared by the file and the bodies streamed from it, so it
// stays open until the last of them is sent.
class FdSource : public net::ByteSource {
 public:
  explicit FdSource(Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    for (;;) {
      const ssize_t got = ::pread(fd_.get(), out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      return static_cast<std::size_t>(got);
    }
  }

 private:
  Fd fd_;
};

// Bodies larger than this are streamed rather than read whole into memory.
constexpr std::uint64_t kStreamAbove = 256 * 1024;

class DiskFile : public OpenFile {
 public:
  DiskFile(Fd fd, FileInfo info) : source_(std::make_shared<FdSource>(std::move(fd))), info_(std::move(info)) {}
  const FileInfo& Info() const override { return info_; }

  std::optional<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const override {
    // A file that shrank since it was opened is a read error: the answer's length is already set.
    auto bytes = net::Bytes::Stream(source_, offset, length).Read();
    if (!bytes) return std::nullopt;
    return net::Bytes(std::move(*bytes));
  }

  std::optional<net::Bytes> Body(std::uint64_t offset, std::uint64_t length) const override {
    if (length <= kStreamAbove) return Read(offset, length);
    return net::Bytes::Stream(source_, offset, length);
  }

  std::shared_ptr<const net::ByteSource> Source() const override { return source_; }

  std::optional<std::vector<FileInfo>> ReadDir() const override {
    const int dirFd = ::openat(source_->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
      ::close(dirFd);
      return std::nullopt;
    }
    std::vector<FileInfo> out;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDir = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      out.push_back(FileInfo{std::string(name), isDir, 0, 0});
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return out;
  }

 private:
  std::shared_ptr<FdSource> source_;
  FileInfo info_;
};

}  // namespace

std::unique_ptr<OpenFile> DiskFileSystem::Open(std::string_view name, FsError& error) const {
  if (name.find('\0') != std::string_view::npos) {
    error = FsError::kNotFound;
    return nullptr;
  }
  std::string rel(name.size() > 1 ? name.substr(1) : ".");
  Fd fd(OpenBeneath(root_, rel));
  if (fd.get() < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  // Devices, FIFOs and sockets are not files to serve (a FIFO would block a worker).
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error = FsError::kForbidden;
    return nullptr;
  }
  const std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.empty()) base = "/";
  FileInfo info{std::string(base), S_ISDIR(st.st_mode),
                S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0, st.st_mtim.tv_sec};
  error = FsError::kNone;
  return std::make_unique<DiskFile>(std::move(fd), std::move(info));
}

}  // namespace korvane::server
