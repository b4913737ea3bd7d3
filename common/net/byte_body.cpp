// Reading a whole body out of its source, for tests and small streamed bodies.
#include "net/byte_body.h"

namespace korvane::net {

std::optional<std::string> Bytes::Read() const {
  if (!streamed()) return std::string(view_);
  std::string all(static_cast<std::size_t>(length_), '\0');
  std::size_t done = 0;
  while (done < all.size()) {
    auto n = source_->ReadAt(offset_ + done, all.data() + done, all.size() - done);
    if (!n || *n == 0) return std::nullopt;
    done += *n;
  }
  return all;
}

}  // namespace korvane::net
