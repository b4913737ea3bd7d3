#pragma once
// The read-only file systems the static file server serves from: the embedded asset tree and a
// folder on disk.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_tree.h"
#include "net/http_server.h"

namespace korvane::server {

enum class FsError { kNone, kNotFound, kForbidden, kOther };

struct FileInfo {
  std::string name;
  bool isDir = false;
  std::uint64_t size = 0;
  std::time_t modTime = 0;  // seconds since the epoch; 0 when the file has none
};

class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual const FileInfo& Info() const = 0;
  // `length` bytes from `offset` of a file (the caller keeps within its size); nullopt on a read error.
  virtual std::optional<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const = 0;
  // A response body of `length` bytes from `offset`. By default the bytes read at once; a file
  // on disk streams a large stretch as the connection takes it.
  virtual std::optional<net::Bytes> Body(std::uint64_t offset, std::uint64_t length) const {
    return Read(offset, length);
  }
  // The file's bytes for reading piece by piece while an answer is sent; they stay readable for
  // as long as the source lives.
  virtual std::shared_ptr<const net::ByteSource> Source() const = 0;
  // The entries of a directory, in any order; nullopt on a read error.
  virtual std::optional<std::vector<FileInfo>> ReadDir() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // `name` is rooted and clean: "/" or "/a/b". nullptr with `error` set on failure.
  virtual std::unique_ptr<OpenFile> Open(std::string_view name, FsError& error) const = 0;
};

// The asset tree (or one of its subtrees). Files carry no modification time; reads are views
// into the tree, never copies.
class TreeFileSystem : public FileSystem {
 public:
  explicit TreeFileSystem(AssetTree tree) : tree_(std::move(tree)) {}
  std::unique_ptr<OpenFile> Open(std::string_view name, FsError& error) const override;

 private:
  AssetTree tree_;
};

// A folder on disk, named relative to the working directory at the time of each request.
// Nothing outside the folder is reachable: symbolic links are followed only while they stay
// inside it (one that leads out answers "not found"), and only regular files and directories
// are opened.
class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(std::filesystem::path root) : root_(std::move(root)) {}
  std::unique_ptr<OpenFile> Open(std::string_view name, FsError& error) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace korvane::server
