#pragma once
// A multipart/byteranges answer body, read piece by piece from the file as the connection takes
// it: only the parts' header lines are held in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_server.h"

namespace korvane::server {

struct ByteRange {
  std::uint64_t start = 0, length = 0;
  // "bytes 2-4/10"
  std::string ContentRange(std::uint64_t fileSize) const;
};

class MultipartSource : public net::ByteSource {
 public:
  MultipartSource(std::shared_ptr<const net::ByteSource> file, std::uint64_t fileSize,
                  const std::vector<ByteRange>& ranges, std::string_view contentType, std::string_view boundary);
  std::uint64_t size() const { return size_; }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override;

 private:
  // One stretch of the body: header text of our own, or `length` bytes of the file from `fileOffset`.
  struct Piece {
    std::uint64_t at = 0;  // where the piece starts in the body
    std::string text;
    std::uint64_t fileOffset = 0, length = 0;
  };
  std::shared_ptr<const net::ByteSource> file_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace korvane::server
