#pragma once
// The read-only file systems the static file server serves from: the embedded asset tree and a
// folder on disk.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_tree.h"
#include "net/http_server.h"
#include "base/result.h"

namespace korvane::server {

// The two failures the file server answers in a way of their own (404 and 403), as Go's
// fs.ErrNotExist and fs.ErrPermission; any other failure is the system's text (500).
inline constexpr std::string_view kNotExist = "file does not exist";
inline constexpr std::string_view kPermission = "permission denied";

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
  // `length` bytes from `offset` of a file (the caller keeps within its size).
  virtual Result<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const = 0;
  // A response body of `length` bytes from `offset`. By default the bytes read at once; a file
  // on disk streams a large stretch as the connection takes it.
  virtual Result<net::Bytes> Body(std::uint64_t offset, std::uint64_t length) const { return Read(offset, length); }
  // The file's bytes for reading piece by piece while an answer is sent; they stay readable for
  // as long as the source lives.
  virtual std::shared_ptr<const net::ByteSource> Source() const = 0;
  // The entries of a directory, in any order.
  virtual Result<std::vector<FileInfo>> ReadDir() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // `name` is rooted and clean: "/" or "/a/b". Never a null file.
  virtual Result<std::unique_ptr<OpenFile>> Open(std::string_view name) const = 0;
};

// The asset tree (or one of its subtrees). Files carry no modification time; reads are views
// into the tree, never copies.
class TreeFileSystem : public FileSystem {
 public:
  explicit TreeFileSystem(AssetTree tree) : tree_(std::move(tree)) {}
  Result<std::unique_ptr<OpenFile>> Open(std::string_view name) const override;

 private:
  AssetTree tree_;
};

// A folder on disk, named relative to the working directory at the time of each request.
// Nothing outside the folder is reachable: symbolic links (and on Windows junctions) are
// followed only while they stay inside it (one that leads out answers "not found"), and only
// regular files and directories are opened.
class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::unique_ptr<OpenFile>> Open(std::string_view name) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace korvane::server
