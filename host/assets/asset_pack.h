#pragma once
// The packed asset format shared by the build-time packer and the run-time reader.
//
//   "KVASSET1"                    8 bytes magic
//   u32 fileCount, u32 reserved   little endian
//   fileCount x { u64 offset, u64 size, u32 pathLength, path bytes }
//   file data                     each file at its offset (from the blob's start)
//
// Paths are '/'-separated, relative, in lexical order; directories are implied by them.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvane::assets {

inline constexpr std::string_view kBlobMagic = "KVASSET1";

// Packs every regular file below `dir` (symlinks to files followed) with its path prefixed by
// `mountPrefix` ("" or "a/b"): the blob, or why the folder could not be read.
Result<std::string> PackDirectory(const std::filesystem::path& dir, std::string_view mountPrefix);

}  // namespace korvane::assets
