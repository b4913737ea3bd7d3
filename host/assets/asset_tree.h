#pragma once
// A read-only file tree: the front end carried inside the executable (or, for tests, a folder
// loaded into memory through the same format). Paths are relative, '/'-separated, without a
// leading slash; "" is the root. Entries never change after construction, so a tree may be
// shared between threads without locking.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvane {

struct AssetEntry {
  std::string name;  // last path element ("" for the root)
  bool isDir = false;
  std::uint64_t size = 0;  // bytes of a file; 0 for a directory
};

// The folder of the tree that holds the web front end (the build of web/): the pages, their
// scripts and styles, pictures and template workbooks. Only tests mount anything else.
inline constexpr std::string_view kFrontEndFolder = "frontend/src";

class AssetTree {
 public:
  // An empty tree (only the root directory).
  AssetTree();

  // The tree linked into this executable (its files lie under kFrontEndFolder).
  static const AssetTree& Embedded();
  // Parses a packed blob (the format the asset packer writes); nullopt when it is damaged.
  // The blob must outlive the tree.
  static std::optional<AssetTree> FromBlob(std::string_view blob);
  // Packs a folder on disk into memory, its files placed under `mountPrefix` ("" for the root);
  // fails with why the folder could not be read.
  static Result<AssetTree> FromDirectory(const std::filesystem::path& dir, std::string_view mountPrefix);

  // The bytes of a file; nullopt for a directory or a missing path.
  std::optional<std::string_view> Open(std::string_view path) const;
  std::optional<AssetEntry> Stat(std::string_view path) const;
  // The entries of a directory in name order; nullopt when `path` is not a directory.
  std::optional<std::vector<AssetEntry>> List(std::string_view path) const;
  // All file paths in lexical order.
  std::vector<std::string> Files() const;
  // The subtree below `prefix` (kFrontEndFolder); nullopt for a malformed prefix
  // (leading or trailing '/', empty, "." or ".." elements).
  std::optional<AssetTree> Sub(std::string_view prefix) const;

  struct Index;  // implementation detail, shared between a tree and its subtrees

 private:
  std::shared_ptr<const Index> index_;
  std::string prefix_;  // "" or "a/b/" — applied to every lookup
};

}  // namespace korvane
