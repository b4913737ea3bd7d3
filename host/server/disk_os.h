#pragma once
// What the disk file system asks of the operating system, one implementation per system
// (disk_os_posix.cpp, disk_os_win.cpp): open a name beneath a folder without leaving it, the
// attributes of what was opened, reads at an offset and the names in a folder. What a file is to
// the server (its name, bodies, streaming) is built on these once, in disk_file_system.cpp.
//
// Failures are the file systems' own: kNotExist, kPermission, or the system's text.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "server/file_system.h"

namespace korvane::server::disk {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
#else
using NativeHandle = int;  // a file descriptor
#endif

void Close(NativeHandle handle);

// An open file or folder; closed with the last owner. Only a successful open makes one.
class Handle {
 public:
  explicit Handle(NativeHandle handle) : handle_(handle) {}
  ~Handle() {
    if (open_) Close(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}
  Handle& operator=(Handle&&) = delete;
  NativeHandle get() const { return handle_; }

 private:
  NativeHandle handle_;
  bool open_ = true;
};

enum class Kind { kRegular, kDirectory, kOther };

struct Attributes {
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  std::time_t modTime = 0;  // seconds since the epoch
};

// `name` is rooted and clean ("/" or "/a/b") and holds no NUL; "/" opens `root` itself. `root`
// is taken relative to the working directory of the moment. Links are followed only while they
// stay beneath `root`: one that leads out fails with kNotExist, as does a name the system would
// read as something other than a file (a Windows device or stream name).
Result<Handle> OpenBeneath(const std::filesystem::path& root, std::string_view name);

Result<Attributes> Stat(const Handle& handle);

// Up to `n` bytes at `offset` into `out`; 0 at the end of the file.
Result<std::size_t> ReadAt(const Handle& handle, std::uint64_t offset, char* out, std::size_t n);

// The entries of an open folder in any order, without "." and ".."; only their names and
// whether they are folders.
Result<std::vector<FileInfo>> List(const Handle& handle);

}  // namespace korvane::server::disk
