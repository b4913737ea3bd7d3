/*
 * Presents an asset tree as a file system. TreeFileSystem::Open turns a rooted name into a tree
 * path, looks it up and returns a TreeFile, which answers reads, byte sources and folder listings.
 * Files and sources hold views into the tree's bytes, so the tree must outlive them.
 */
#include "server/file_system.h"

namespace korvane::server {
namespace {

// Bytes of the tree, which lives as long as the process.
class ViewSource : public net::ByteSource {
 public:
  explicit ViewSource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    // At or past the end the answer is 0 bytes, not an empty optional. Without this check copy
    // would throw for an offset beyond the size.
    if (offset >= bytes_.size()) return 0;
    return bytes_.copy(out, n, static_cast<std::size_t>(offset));
  }

 private:
  std::string_view bytes_;
};

class TreeFile : public OpenFile {
 public:
  TreeFile(const AssetTree& tree, std::string path, FileInfo info, std::string_view content)
      : tree_(tree), path_(std::move(path)), info_(std::move(info)), content_(content) {}
  const FileInfo& Info() const override { return info_; }

  Result<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const override {
    // An offset equal to the size passes and gives no bytes; beyond it substr would throw.
    if (info_.isDir || offset > content_.size()) return Fail("read " + info_.name + ": beyond the file");
    // substr cuts the length to what is left: 10 bytes read from offset 8 with length 5 give 2.
    return net::Bytes::Borrow(content_.substr(offset, length));
  }

  std::shared_ptr<const net::ByteSource> Source() const override { return std::make_shared<ViewSource>(content_); }

  Result<std::vector<FileInfo>> ReadDir() const override {
    auto entries = tree_.List(path_);
    if (!entries) return Fail("read " + info_.name + ": not a folder");
    std::vector<FileInfo> out;
    out.reserve(entries->size());
    for (const auto& e : *entries) out.push_back(FileInfo{e.name, e.isDir, e.size, 0});
    return out;
  }

 private:
  const AssetTree& tree_;
  std::string path_;
  FileInfo info_;
  std::string_view content_;  // a file's bytes inside the tree; empty for a directory
};

}  // namespace

Result<std::unique_ptr<OpenFile>> TreeFileSystem::Open(std::string_view name) const {
  // The first character is dropped whatever it is, so names must be rooted. An empty name also
  // means the root; substr(1) on it would throw.
  std::string path(name.substr(name.empty() ? 0 : 1));  // "/a/b" -> "a/b", "/" -> ""
  auto entry = tree_.Stat(path);
  if (!entry) return Fail(std::string(kNotExist));
  std::string_view content;
  if (!entry->isDir) {
    auto bytes = tree_.Open(path);
    if (!bytes) return Fail("open " + path + ": not readable in the asset tree");
    content = *bytes;
  }
  return std::make_unique<TreeFile>(tree_, std::move(path), FileInfo{entry->name, entry->isDir, entry->size, 0},
                                    content);
}

}  // namespace korvane::server
