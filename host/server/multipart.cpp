/*
 * Lays the whole body out as consecutive pieces up front, so its size is known before the file is
 * read. The constructor gives each piece its start in the body, and ReadAt finds the piece by
 * binary search and answers from memory or from the file. A read stops at the end of its piece, so
 * a caller has to continue from the new offset until it gets 0.
 */
#include "server/multipart.h"

#include <algorithm>
#include <cstring>

namespace korvane::server {

std::string ByteRange::ContentRange(std::uint64_t fileSize) const {
  // The end is inclusive: start 2 and length 3 give "2-4".
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(fileSize);
}

MultipartSource::MultipartSource(std::shared_ptr<const net::ByteSource> file, std::uint64_t fileSize,
                                 const std::vector<ByteRange>& ranges, std::string_view contentType,
                                 std::string_view boundary)
    : file_(std::move(file)) {
  auto add = [this](Piece piece) {
    // The running total keeps pieces sorted by `at` and free of gaps, as the search in ReadAt
    // requires.
    piece.at = size_;
    // Empty text is what marks a piece as file bytes.
    size_ += piece.text.empty() ? piece.length : piece.text.size();
    pieces_.push_back(std::move(piece));
  };
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string head = (i ? "\r\n--" : "--") + std::string(boundary) + "\r\n";
    head += "Content-Range: " + ranges[i].ContentRange(fileSize) + "\r\n";
    head += "Content-Type: " + std::string(contentType) + "\r\n\r\n";
    add({.text = std::move(head)});
    if (ranges[i].length > 0) add({.text = {}, .fileOffset = ranges[i].start, .length = ranges[i].length});
  }
  add({.text = "\r\n--" + std::string(boundary) + "--\r\n"});
}

std::optional<std::size_t> MultipartSource::ReadAt(std::uint64_t offset, char* out, std::size_t n) const {
  if (offset >= size_ || n == 0) return 0;
  // The last piece starting at or before `offset`.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                             [](std::uint64_t at, const Piece& p) { return at < p.at; });
  // Stepping back is valid: the first piece starts at 0, so upper_bound cannot return begin().
  const Piece& piece = *std::prev(it);
  const std::uint64_t into = offset - piece.at;
  if (!piece.text.empty()) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, piece.text.size() - into));
    std::memcpy(out, piece.text.data() + into, take);
    return take;
  }
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, piece.length - into));
  return file_->ReadAt(piece.fileOffset + into, out, take);
}

}  // namespace korvane::server
