// The disk primitives on Linux: openat2 with RESOLVE_BENEATH keeps every open inside the folder
// (a realpath check where the kernel lacks openat2), pread, and readdir on the open folder.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "server/disk_os.h"

namespace korvane::server::disk {
namespace {

// The two fixed texts matter to the file server, which compares them to answer 404 or 403;
// whatever reaches the default branch becomes a 500.
Failure FailFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
      return Fail(std::string(kNotExist));  // EXDEV/ELOOP: a link that leads out of the folder
    case EACCES:
    case EPERM:
      return Fail(std::string(kPermission));
    default:
      return Fail(std::generic_category().message(err));
  }
}

// O_NONBLOCK keeps the open of a FIFO without a writer from hanging the request, and O_NOCTTY
// keeps a terminal from becoming the process's controlling one.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Fallback for kernels without openat2: resolve the whole path and check it stays inside.
int OpenBeneathByRealpath(const std::filesystem::path& root, const std::string& rel) {
  char rootReal[PATH_MAX], fileReal[PATH_MAX];
  if (!::realpath(root.c_str(), rootReal)) return -1;
  const std::string full = std::string(rootReal) + "/" + rel;
  if (!::realpath(full.c_str(), fileReal)) return -1;
  const std::string r = rootReal, f = fileReal;
  // The added slash makes the match end at a folder boundary: with root "/srv/www", the path
  // "/srv/www2/x" shares the first eight characters but fails at the ninth.
  if (f != r && f.compare(0, r.size() + 1, r + "/") != 0) {
    errno = EXDEV;
    return -1;
  }
  return ::open(fileReal, kOpenFlags);
}

int OpenBeneathFd(const std::filesystem::path& root, const std::string& rel) {
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return -1;
  const Handle rootHandle(rootFd);
  // Zeroed first, since openat2 refuses a structure with stray bits in fields it does not expect.
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how);
  // Only a missing system call leads to the fallback; a refusal by openat2 itself stands.
  if (fd < 0 && errno == ENOSYS) return OpenBeneathByRealpath(root, rel);
  return static_cast<int>(fd);
}

}  // namespace

void Close(NativeHandle handle) { ::close(handle); }

Result<Handle> OpenBeneath(const std::filesystem::path& root, std::string_view name) {
  // "/a/b" becomes "a/b" and "/" becomes ".", because RESOLVE_BENEATH rejects absolute paths.
  const std::string rel(name.size() > 1 ? name.substr(1) : ".");
  const int fd = OpenBeneathFd(root, rel);
  if (fd < 0) return FailFromErrno(errno);
  return Handle(fd);
}

Result<Attributes> Stat(const Handle& handle) {
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return FailFromErrno(errno);
  const Kind kind = S_ISREG(st.st_mode) ? Kind::kRegular : S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
  return Attributes{kind, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec};
}

Result<std::size_t> ReadAt(const Handle& handle, std::uint64_t offset, char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(handle.get(), out, n, static_cast<off_t>(offset));
    // A signal that arrives before any byte was read is no failure, so the same read is repeated;
    // pread leaves no file position to restore.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailFromErrno(errno);
    return static_cast<std::size_t>(got);
  }
}

Result<std::vector<FileInfo>> List(const Handle& handle) {
  // A descriptor of its own: closedir closes the one it reads.
  const int dirFd = ::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return FailFromErrno(errno);
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    // Saved before close, which may overwrite errno. The descriptor is still ours here, as
    // fdopendir takes it over only on success.
    const int err = errno;
    ::close(dirFd);
    return FailFromErrno(err);
  }
  std::vector<FileInfo> out;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each call that follows other work.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not report a type. Links are not followed here, so a link to a folder
    // counts as no folder, just as it does when d_type is known.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(FileInfo{std::string(name), isDir, 0, 0});
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return FailFromErrno(err);
  return out;
}

}  // namespace korvane::server::disk
