/*
 * Turns a folder into one blob by walking it, sorting the files by tree path and writing an index
 * followed by the file bytes. The index size is computed before anything is written, because each
 * entry stores an offset counted from the start of the blob. A failed walk or an unreadable file
 * gives an error and no partial blob.
 */
#include "assets/asset_pack.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace korvane::assets {
namespace {

// Lowest byte first whatever the machine's own order: 0x0102 becomes 02 01 00 00.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

Result<std::string> PackDirectory(const std::filesystem::path& dir, std::string_view mountPrefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail("not a directory: " + dir.string());
  std::string prefix(mountPrefix);
  // "a" and "a/" both give "a/", while an empty prefix stays empty and puts the files at the root.
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');

  std::vector<std::pair<std::string, fs::path>> files;  // tree path, disk path
  fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // UTF-8 names on every system (a narrow path on Windows is in the ANSI code page).
    const std::u8string relUtf8 = fs::relative(it->path(), dir, ec).generic_u8string();
    std::string rel(relUtf8.begin(), relUtf8.end());
    if (ec) break;
    files.emplace_back(prefix + rel, it->path());
  }
  if (ec) return Fail("cannot read " + dir.string() + ": " + ec.message());
  // The walk has no defined order; sorting gives the same files the same blob each time.
  std::sort(files.begin(), files.end());

  // 16 header bytes plus 20 and the path for each file: a single "a.txt" gives 16 + 20 + 5 = 41,
  // the offset of its data.
  std::uint64_t indexSize = kBlobMagic.size() + 8;
  for (const auto& f : files) indexSize += 8 + 8 + 4 + f.first.size();

  std::string index;
  index.append(kBlobMagic);
  PutU32(index, static_cast<std::uint32_t>(files.size()));
  PutU32(index, 0);
  std::string data;
  for (const auto& [treePath, diskPath] : files) {
    std::ifstream in(diskPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) return Fail("cannot read " + diskPath.string());
    // data does not hold this file yet, so its current size is where the file will start.
    PutU64(index, indexSize + data.size());
    PutU64(index, bytes.size());
    PutU32(index, static_cast<std::uint32_t>(treePath.size()));
    index.append(treePath);
    data.append(bytes);
  }
  index.append(data);
  return index;
}

}  // namespace korvane::assets
