/*
 * Serves files out of a packed blob through an index that maps each full path to a node.
 * BuildIndex checks the blob and builds the nodes once; FromBlob and FromDirectory wrap the result
 * in a tree, and Sub makes further trees that share the index and differ in their prefix. Lookups
 * go through Find, which joins prefix and path. File contents are handed out as views, not copies,
 * so the memory behind the blob must outlive them.
 */
#include "assets/asset_tree.h"

#include <cstring>
#include <map>
#include <set>

#include "assets/asset_pack.h"
#include "assets/embedded_pages.h"
#include "log/logger.h"

namespace korvane {

// Nodes hold views into the blob, so an owned blob must stay unchanged and in place once the nodes
// are built.
struct AssetTree::Index {
  struct Node {
    bool isDir = false;
    std::string_view data;             // file bytes (a view into the blob)
    std::vector<AssetEntry> children;  // directory entries in name order
  };
  std::string owned;                               // the blob, when the tree owns it (FromDirectory)
  std::map<std::string, Node, std::less<>> nodes;  // full path -> node; "" is the root
};

namespace {

// Starts at the highest byte and shifts it up: the bytes 02 01 give 0x01, then 0x0102.
std::uint64_t GetLE(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A relative '/'-separated path without empty, "." or ".." elements; "" is the root.
bool ValidPath(std::string_view path) {
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view elem = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Returns nullptr as soon as an entry breaks the format, so no half-built index gets out.
std::shared_ptr<AssetTree::Index> BuildIndex(std::string_view blob, std::string owned) {
  auto index = std::make_shared<AssetTree::Index>();
  index->owned = std::move(owned);
  // The view is taken after the move into the index, since moving a string may change where its
  // bytes are.
  if (!index->owned.empty()) blob = index->owned;
  index->nodes[""].isDir = true;
  if (blob.size() < 16 || blob.substr(0, 8) != assets::kBlobMagic) return nullptr;
  const std::uint64_t count = GetLE(blob.data() + 8, 4);
  std::size_t pos = 16;
  // Directory to its (name, isDir) pairs; the set drops repeats and sorts by name, which gives the
  // listings their order.
  std::map<std::string, std::set<std::pair<std::string, bool>>> children;
  for (std::uint64_t i = 0; i < count; ++i) {
    // pos never passes the end of the blob, so the subtraction cannot wrap; 20 is the fixed part
    // of an entry (8 + 8 + 4).
    if (blob.size() - pos < 20) return nullptr;
    const std::uint64_t offset = GetLE(blob.data() + pos, 8);
    const std::uint64_t size = GetLE(blob.data() + pos + 8, 8);
    const std::uint64_t pathLen = GetLE(blob.data() + pos + 16, 4);
    pos += 20;
    if (blob.size() - pos < pathLen) return nullptr;
    std::string path(blob.substr(pos, pathLen));
    pos += pathLen;
    // The size is compared with what is left after offset, because offset + size could overflow on
    // a damaged blob.
    if (path.empty() || !ValidPath(path) || offset > blob.size() || size > blob.size() - offset) return nullptr;
    auto& node = index->nodes[path];
    if (node.isDir || !node.data.empty()) return nullptr;  // duplicate or file/dir clash
    node.data = blob.substr(offset, size);
    // Register the file and every parent directory.
    std::string child = path;
    bool childIsDir = false;
    // Climbs to the root: "a/b/c.txt" puts c.txt into "a/b", then b into "a", then a into "".
    while (true) {
      const std::size_t slash = child.rfind('/');
      std::string parent = slash == std::string::npos ? "" : child.substr(0, slash);
      std::string name = slash == std::string::npos ? child : child.substr(slash + 1);
      children[parent].emplace(name, childIsDir);
      auto& p = index->nodes[parent];
      if (!p.isDir && !p.data.empty()) return nullptr;
      const bool known = p.isDir;
      p.isDir = true;
      // A directory already known has its own parents registered, so the climb can stop.
      if (known || parent.empty()) break;
      child = parent;
      childIsDir = true;
    }
  }
  for (auto& [dir, names] : children) {
    auto& list = index->nodes[dir].children;
    for (const auto& [name, isDir] : names) {
      const std::string full = dir.empty() ? name : dir + "/" + name;
      const auto& n = index->nodes.find(full)->second;
      // Catches an empty file that is also a directory: with an empty "a" and then "a/b", the root
      // lists "a" both as file and as directory, and one of the two disagrees with the node.
      if (isDir != n.isDir) return nullptr;
      list.push_back(AssetEntry{name, n.isDir, n.isDir ? 0 : n.data.size()});
    }
  }
  return index;
}

}  // namespace

AssetTree::AssetTree() {
  auto index = std::make_shared<Index>();
  index->nodes[""].isDir = true;
  index_ = std::move(index);
}

const AssetTree& AssetTree::Embedded() {
  // Built on the first call and then shared; C++ makes concurrent first callers wait for it.
  static const AssetTree tree = [] {
    // Reads the index at the blob's front only; a file's pages are read when it is served.
    auto parsed = FromBlob(assets::EmbeddedBlob());
    if (!parsed) {
      log::Print("embedded asset tree is damaged; serving an empty tree");
      return AssetTree();
    }
    return *std::move(parsed);
  }();
  return tree;
}

// The tree keeps a view and no copy, so the blob must outlive it and the trees made from it by
// Sub.
std::optional<AssetTree> AssetTree::FromBlob(std::string_view blob) {
  auto index = BuildIndex(blob, {});
  if (!index) return std::nullopt;
  AssetTree tree;
  tree.index_ = std::move(index);
  return tree;
}

Result<AssetTree> AssetTree::FromDirectory(const std::filesystem::path& dir, std::string_view mountPrefix) {
  auto blob = assets::PackDirectory(dir, mountPrefix);
  if (!blob) return Fail(blob.error());
  // The packed blob goes in as the owned string, so its bytes live as long as the index does.
  auto index = BuildIndex({}, *std::move(blob));
  if (!index)
    return Fail("the files of " + dir.string() + " cannot be placed under \"" + std::string(mountPrefix) + "\"");
  AssetTree tree;
  tree.index_ = std::move(index);
  return tree;
}

namespace {
const AssetTree::Index::Node* Find(const AssetTree::Index& index, const std::string& prefix, std::string_view path) {
  if (!ValidPath(path)) return nullptr;
  std::string key = prefix;
  if (path.empty()) {
    // Prefixes end in "/", but directory nodes are stored without it.
    if (!key.empty()) key.pop_back();  // "a/b/" names the directory "a/b"
  } else {
    key.append(path);
  }
  auto it = index.nodes.find(key);
  return it == index.nodes.end() ? nullptr : &it->second;
}
}  // namespace

std::optional<std::string_view> AssetTree::Open(std::string_view path) const {
  const auto* node = Find(*index_, prefix_, path);
  if (!node || node->isDir) return std::nullopt;
  return node->data;
}

// The name is the last path element; for "" it is empty. Directories report size 0.
std::optional<AssetEntry> AssetTree::Stat(std::string_view path) const {
  const auto* node = Find(*index_, prefix_, path);
  if (!node) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return AssetEntry{std::move(name), node->isDir, node->isDir ? 0 : node->data.size()};
}

std::optional<std::vector<AssetEntry>> AssetTree::List(std::string_view path) const {
  const auto* node = Find(*index_, prefix_, path);
  if (!node || !node->isDir) return std::nullopt;
  return node->children;
}

std::vector<std::string> AssetTree::Files() const {
  std::vector<std::string> out;
  // Paths that share a prefix are neighbours in the sorted map, so the scan starts at the first
  // and stops at the first that differs. For "a/" that leaves out "a" itself and "a-b".
  for (auto it = index_->nodes.lower_bound(prefix_); it != index_->nodes.end(); ++it) {
    if (it->first.compare(0, prefix_.size(), prefix_) != 0) break;
    if (!it->second.isDir) out.push_back(it->first.substr(prefix_.size()));
  }
  return out;
}

// The folder is not looked up: a prefix that names no directory gives a tree in which Open, Stat
// and List find nothing. Calls nest, so Sub("a") and then Sub("b") gives the prefix "a/b/".
std::optional<AssetTree> AssetTree::Sub(std::string_view prefix) const {
  if (prefix.empty() || !ValidPath(prefix)) return std::nullopt;
  AssetTree tree;
  tree.index_ = index_;
  tree.prefix_ = prefix_ + std::string(prefix) + "/";
  return tree;
}

}  // namespace korvane
