// The disk folder's files, on every system: the name a file is served under, bodies read whole
// or streamed, and listings, over the system's primitives in disk_os.h.
#include <string>
#include <utility>

#include "server/disk_os.h"
#include "server/file_system.h"

namespace korvane::server {
namespace {

// An open file read at given offsets; shared by the file and the bodies streamed from it, so it
// stays open until the last of them is sent.
class HandleSource : public net::ByteSource {
 public:
  explicit HandleSource(disk::Handle handle) : handle_(std::move(handle)) {}
  const disk::Handle& handle() const { return handle_; }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    auto got = disk::ReadAt(handle_, offset, out, n);
    if (!got) return std::nullopt;
    return *got;
  }

 private:
  disk::Handle handle_;
};

// Bodies larger than this are streamed rather than read whole into memory.
constexpr std::uint64_t kStreamAbove = 256 * 1024;

class DiskFile : public OpenFile {
 public:
  DiskFile(disk::Handle handle, FileInfo info)
      : source_(std::make_shared<HandleSource>(std::move(handle))), info_(std::move(info)) {}
  const FileInfo& Info() const override { return info_; }

  Result<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const override {
    // A file that shrank since it was opened is a read error: the answer's length is already set.
    auto bytes = net::Bytes::Stream(source_, offset, length).Read();
    if (!bytes) return Fail("read " + info_.name + ": the file is shorter than when it was opened or unreadable");
    return net::Bytes(std::move(*bytes));
  }

  Result<net::Bytes> Body(std::uint64_t offset, std::uint64_t length) const override {
    if (length <= kStreamAbove) return Read(offset, length);
    return net::Bytes::Stream(source_, offset, length);
  }

  std::shared_ptr<const net::ByteSource> Source() const override { return source_; }

  Result<std::vector<FileInfo>> ReadDir() const override { return disk::List(source_->handle()); }

 private:
  std::shared_ptr<HandleSource> source_;
  FileInfo info_;
};

// The last element of a rooted, clean name; "/" for the folder itself.
std::string BaseName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return std::string(base.empty() ? "/" : base);
}

}  // namespace

Result<std::unique_ptr<OpenFile>> DiskFileSystem::Open(std::string_view name) const {
  if (name.find('\0') != std::string_view::npos) return Fail(std::string(kNotExist));
  auto handle = disk::OpenBeneath(root_, name);
  if (!handle) return Fail(handle.error());
  auto attributes = disk::Stat(*handle);
  if (!attributes) return Fail(attributes.error());
  // Devices, FIFOs and sockets are not files to serve (a FIFO would block a worker).
  if (attributes->kind == disk::Kind::kOther) return Fail(std::string(kPermission));
  const bool isDir = attributes->kind == disk::Kind::kDirectory;
  FileInfo info{BaseName(name), isDir, isDir ? 0 : attributes->size, attributes->modTime};
  return std::make_unique<DiskFile>(std::move(*handle), std::move(info));
}

}  // namespace korvane::server
