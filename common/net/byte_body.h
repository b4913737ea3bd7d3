#pragma once
// Answer bodies: Bytes (owned, borrowed or streamed from a ByteSource) and ByteBody, the
// Boost.Beast body type that reads and writes them.

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::net {

// Bytes read on demand, for a body too large to hold in memory (a file on disk).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes at `offset` into `out`; the count read (0 at the end), nullopt on a read error.
  virtual std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const = 0;
};

// A response body: owns its bytes (shared, so copying is cheap), borrows a view whose storage
// outlives the response (a file of the embedded asset tree: no copy), or streams a stretch of a
// ByteSource in chunks as the connection takes them.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string bytes)  // NOLINT(google-explicit-constructor): a string is a body
      : owned_(std::make_shared<const std::string>(std::move(bytes))), view_(*owned_) {}
  Bytes(const char* text) : Bytes(std::string(text)) {}  // NOLINT
  static Bytes Borrow(std::string_view view) {
    Bytes b;
    b.view_ = view;
    return b;
  }
  static Bytes Stream(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t length) {
    Bytes b;
    b.source_ = std::move(source);
    b.offset_ = offset;
    b.length_ = length;
    return b;
  }
  bool streamed() const { return source_ != nullptr; }
  // The bytes in memory; empty for a streamed body.
  std::string_view view() const { return view_; }
  const char* data() const { return view_.data(); }
  std::uint64_t size() const { return streamed() ? length_ : view_.size(); }
  bool empty() const { return size() == 0; }
  // All the bytes, a streamed body read whole (nullopt on a read error or a short read).
  std::optional<std::string> Read() const;
  // As Read(), with an empty text for a failed read; for tests and small bodies.
  std::string str() const { return Read().value_or(std::string()); }

  const ByteSource* source() const { return source_.get(); }
  std::uint64_t offset() const { return offset_; }

 private:
  std::shared_ptr<const std::string> owned_;
  std::string_view view_;
  std::shared_ptr<const ByteSource> source_;
  std::uint64_t offset_ = 0, length_ = 0;
};

// Beast body type over Bytes.
struct ByteBody {
  using value_type = Bytes;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    // A streamed body goes out in pieces of this size.
    static constexpr std::size_t kChunk = 64 * 1024;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (!body_.streamed()) return {{const_buffers_type(body_.data(), body_.size()), false}};
      const std::uint64_t left = body_.size() - sent_;
      if (left == 0) return boost::none;
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      auto n = body_.source()->ReadAt(body_.offset() + sent_, chunk_.data(), chunk_.size());
      // The length is already announced: a failed or short read (the file shrank) can only end
      // the connection.
      if (!n || *n == 0) {
        ec = boost::asio::error::make_error_code(boost::asio::error::broken_pipe);
        return boost::none;
      }
      sent_ += *n;
      return {{const_buffers_type(chunk_.data(), *n), sent_ < body_.size()}};
    }

   private:
    const value_type& body_;
    std::string chunk_;
    std::uint64_t sent_ = 0;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) buf_.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : boost::beast::buffers_range_ref(buffers)) {
        buf_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(boost::beast::error_code& ec) {
      body_ = Bytes(std::move(buf_));
      ec = {};
    }

   private:
    value_type& body_;
    std::string buf_;
  };
};

}  // namespace korvane::net
