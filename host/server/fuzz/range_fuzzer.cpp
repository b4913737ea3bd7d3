// The Range header (with If-Range) on a file of any size up to 64 KB: whatever is asked, the
// answer is the whole file, exactly the bytes named, or a refusal; never more bytes of the
// file than it holds, never bytes from outside it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "server/file_server.h"
#include "server/file_system.h"

namespace {

namespace http = boost::beast::http;
using korvane::net::Bytes;
using korvane::net::ByteSource;
using korvane::server::FileInfo;

// The same second as the If-Range date that the entry point spells out in text. If one changes
// without the other, the header no longer names the file's own time and the current-file branch of
// If-Range goes untested.
constexpr std::time_t kModTime = 1'700'000'000;

// Aborts rather than asserts, so the checks hold in builds with NDEBUG too, and the fuzzer records
// a broken rule as a crash.
void Require(bool ok) {
  if (!ok) std::abort();
}

// Owns its copy of the bytes, so a streamed answer can still be read after the OneFile that handed
// it out is gone.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    // An offset equal to the size is allowed and reads 0 bytes. This check must come first: it
    // keeps the subtraction on the next line from wrapping. With 10 bytes, offset 8 and n 5, the
    // read is cut to 2.
    Require(offset <= bytes_.size());  // nobody reads past the end of the file
    n = std::min<std::size_t>(n, bytes_.size() - offset);
    bytes_.copy(out, n, offset);
    return n;
  }

 private:
  std::string bytes_;
};

// One file, "/data.bin", in memory.
class OneFile : public korvane::server::OpenFile, public korvane::server::FileSystem {
 public:
  explicit OneFile(std::string bytes) : bytes_(std::move(bytes)) {
    info_.name = "data.bin";
    info_.size = bytes_.size();
    info_.modTime = kModTime;
  }
  const FileInfo& Info() const override { return info_; }
  korvane::Result<Bytes> Read(std::uint64_t offset, std::uint64_t length) const override {
    // Stricter than ReadAt: a stretch that runs past the end aborts instead of coming back short,
    // so the server has to clamp a range before it reads.
    Require(offset + length <= bytes_.size());
    return Bytes(bytes_.substr(offset, length));
  }
  std::shared_ptr<const ByteSource> Source() const override { return std::make_shared<StringSource>(bytes_); }
  korvane::Result<std::vector<FileInfo>> ReadDir() const override { return korvane::Fail("not a folder"); }
  korvane::Result<std::unique_ptr<korvane::server::OpenFile>> Open(std::string_view name) const override {
    if (name != "/data.bin") return korvane::Fail(std::string(korvane::server::kNotExist));
    // The opened file is a fresh OneFile with its own copy, which the caller owns apart from this
    // file system.
    return std::make_unique<OneFile>(bytes_);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  FileInfo info_;
};

struct Span {
  std::uint64_t first = 0, last = 0, total = 0;
};

// "bytes 2-4/10"
std::optional<Span> ParseContentRange(std::string_view value) {
  Span s;
  if (std::sscanf(std::string(value).c_str(), "bytes %lu-%lu/%lu", &s.first, &s.last, &s.total) != 3)
    return std::nullopt;
  return s;
}

// Checks one part of a 206 answer against the file and returns its length.
std::uint64_t CheckPart(const std::string& file, std::string_view contentRange, std::string_view payload) {
  auto span = ParseContentRange(contentRange);
  // The order matters: `span` is tested before it is read, and first <= last keeps the length
  // below from wrapping. Both ends are inclusive, so "bytes 2-4/10" stands for 4 - 2 + 1 = 3
  // bytes.
  Require(span && span->total == file.size() && span->first <= span->last && span->last < file.size());
  Require(payload.size() == span->last - span->first + 1);
  Require(payload == std::string_view(file).substr(span->first, payload.size()));
  return payload.size();
}

// A multipart/byteranges body: every part is a stretch of the file, and together no more than it.
void CheckMultipart(const std::string& file, std::string_view contentType, const std::string& body) {
  constexpr std::string_view kPrefix = "multipart/byteranges; boundary=";
  Require(contentType.starts_with(kPrefix));
  // On the wire a delimiter is the announced boundary with two dashes before it.
  const std::string boundary = "--" + std::string(contentType.substr(kPrefix.size()));
  std::string_view rest = body;
  Require(rest.starts_with(boundary));
  rest.remove_prefix(boundary.size());
  std::uint64_t total = 0;
  std::size_t parts = 0;
  // At the top of the loop `rest` stands just behind a delimiter: a line break there opens another
  // part, two dashes close the body.
  while (rest != "--\r\n") {
    Require(rest.starts_with("\r\n"));
    const auto headerEnd = rest.find("\r\n\r\n");
    Require(headerEnd != std::string_view::npos);
    // Runs from the line break that ends the delimiter through the one that ends the last header.
    // So a Content-Range in first place still has "\r\n" before it, and the value search below
    // finds an end even in last place.
    const std::string_view header = rest.substr(0, headerEnd + 2);
    const auto at = header.find("\r\nContent-Range: ");
    Require(at != std::string_view::npos);
    // 17 is the length of "\r\nContent-Range: ".
    const auto valueAt = at + 17;
    const std::string_view value = header.substr(valueAt, header.find("\r\n", valueAt) - valueAt);
    auto span = ParseContentRange(value);
    Require(span.has_value());
    // Cut by the length the header claims, not by searching for the boundary, since the body is
    // raw file data. If fewer bytes are left, substr returns a shorter view and CheckPart fails on
    // the size.
    const std::string_view payload = rest.substr(headerEnd + 4, span->last - span->first + 1);
    total += CheckPart(file, value, payload);
    ++parts;
    rest.remove_prefix(headerEnd + 4 + payload.size());
    Require(rest.starts_with("\r\n" + boundary));
    rest.remove_prefix(2 + boundary.size());
  }
  // One satisfiable range is answered as a plain 206, and more than 16 get the whole file, so a
  // multipart body has 2 to 16 parts.
  Require(parts >= 2 && parts <= 16);
  Require(total <= file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto fileSize = in.ConsumeIntegralInRange<std::size_t>(0, 65536);
  const bool head = in.ConsumeBool();
  const bool ifRange = in.ConsumeBool();
  const std::string range = in.ConsumeRemainingBytesAsString();

  std::string bytes(fileSize, '\0');
  // Neighbouring bytes differ and each run of 26 is shifted by one letter: byte 0 is 'a', byte 1
  // 'h', byte 26 'b'. A constant fill would let bytes from a wrong offset pass.
  for (std::size_t i = 0; i < fileSize; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const OneFile fs(bytes);

  korvane::net::Request req{head ? http::verb::head : http::verb::get, "/data.bin", 11};
  req.set(http::field::range, range);
  if (ifRange) req.set(http::field::if_range, "Tue, 14 Nov 2023 22:13:20 GMT");  // the file's own time
  const auto res = korvane::server::ServeFiles(fs, req, "/data.bin", "");

  const auto body = res.body().Read();
  Require(body.has_value());
  Require(res.has_content_length());
  const std::uint64_t length = std::stoull(std::string(res[http::field::content_length]));
  // A HEAD answer of the file carries no body (the session drops an error's body itself).
  const bool ofTheFile = res.result() == http::status::ok || res.result() == http::status::partial_content;
  // Groups as (head && ofTheFile) ? empty : full length. An error answer to HEAD still holds its
  // body at this point.
  Require(head && ofTheFile ? body->empty() : body->size() == length);
  switch (res.result()) {
    case http::status::ok:
      Require(length == bytes.size() && (head || *body == bytes));
      break;
    case http::status::partial_content:
      if (res[http::field::content_type].starts_with("multipart/byteranges")) {
        Require(res.find(http::field::content_range) == res.end());
        if (!head) CheckMultipart(bytes, res[http::field::content_type], *body);
      } else {
        // For an empty file no length passes both tests, so a 206 of it is a failure.
        Require(length >= 1 && length <= bytes.size());
        if (!head) CheckPart(bytes, res[http::field::content_range], *body);
      }
      break;
    case http::status::range_not_satisfiable:
      break;
    // The request carries no condition that could lead to 304 or 412, and the file exists, so
    // another status is an error.
    default:
      std::abort();
  }
  return 0;
}
