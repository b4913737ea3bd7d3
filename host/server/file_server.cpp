/*
 * Turns a URL path into an answer: ServeFiles opens the cleaned path through a FileSystem,
 * redirects where the trailing slash does not fit what was found, then passes a file or an index
 * page to ServeContent and any other folder to DirectoryListing. ServeContent settles the
 * conditional headers first, then the content type, then the ranges, so a 304 or 412 costs no read
 * of the file. A HEAD request takes the same route with the body left empty, which keeps its
 * headers in step with GET.
 */
#include "server/file_server.h"

#include <algorithm>
#include <random>
#include <vector>

#include "net/http_date.h"
#include "mime/mime_types.h"
#include "server/multipart.h"
#include "url/url_path.h"

namespace korvane::server {
namespace http = boost::beast::http;
using net::Bytes;
using net::Response;
using url::CleanPath;
using url::HtmlEscape;
using url::RelativeLink;

namespace {

// Most ranges one request may ask for; more are answered with the whole file.
constexpr std::size_t kMaxRanges = 16;

// ServeContent answers kInvalid with a plain 416, kNoOverlap with a 416 that names the file's
// size, and kTooMany with the whole file.
enum class RangeResult { kOk, kInvalid, kNoOverlap, kTooMany };

struct RangeRequest {
  RangeResult result = RangeResult::kOk;
  std::vector<ByteRange> ranges;  // with kOk only
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// At most 19 digits are taken: 9999999999999999999 still fits in 64 bits, so the sum cannot
// overflow. Signs, blanks and an empty string give nullopt.
std::optional<std::uint64_t> ParseDigits(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// "bytes=0-99,200-,-50": ends past the file are clamped; ranges starting past it are dropped.
RangeRequest ParseRanges(std::string_view header, std::uint64_t size) {
  std::vector<ByteRange> out;
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {RangeResult::kInvalid, {}};
  header.remove_prefix(kUnit.size());
  bool noOverlap = false;
  while (true) {
    const auto comma = header.find(',');
    std::string_view spec = Trim(header.substr(0, comma));
    // Empty list elements are skipped, so "bytes=0-1,,5-6" asks for two ranges.
    if (!spec.empty()) {
      const auto dash = spec.find('-');
      if (dash == std::string_view::npos) return {RangeResult::kInvalid, {}};
      std::string_view first = Trim(spec.substr(0, dash)), last = Trim(spec.substr(dash + 1));
      ByteRange r;
      if (first.empty()) {
        // Suffix: the last N bytes.
        auto n = ParseDigits(last);
        if (!n) return {RangeResult::kInvalid, {}};
        if (*n == 0) {
          noOverlap = true;  // "-0" selects nothing
        } else {
          // For a file of 1000 bytes "-50" gives start 950 and length 50, while "-5000" is cut to
          // the whole file. The length is 0 only when the file is empty.
          r.start = size - std::min(*n, size);
          r.length = size - r.start;
          if (r.length == 0)
            noOverlap = true;
          else
            out.push_back(r);
          // Checked as ranges are added, so a long header is given up at the 17th range kept
          // instead of growing the vector.
          if (out.size() > kMaxRanges) return {RangeResult::kTooMany, {}};
        }
      } else {
        auto start = ParseDigits(first);
        if (!start) return {RangeResult::kInvalid, {}};
        // The end of such a range is not looked at. An empty file always lands here, which keeps
        // size - 1 below from wrapping.
        if (*start >= size) {
          noOverlap = true;
        } else {
          r.start = *start;
          if (last.empty()) {
            r.length = size - r.start;
          } else {
            auto end = ParseDigits(last);
            if (!end || *end < r.start) return {RangeResult::kInvalid, {}};
            // Both ends are inclusive: with 1000 bytes, "0-99" has length 100, and "900-5000" is
            // cut to 900-999, also 100.
            r.length = std::min(*end, size - 1) - r.start + 1;
          }
          out.push_back(r);
          if (out.size() > kMaxRanges) return {RangeResult::kTooMany, {}};
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // One usable range is enough for kOk. A header with only empty elements is kOk without ranges,
  // which means the whole file.
  if (noOverlap && out.empty()) return {RangeResult::kNoOverlap, {}};
  return {RangeResult::kOk, std::move(out)};
}

// Ranges that never overlap one another (and so add up to at most the file).
bool Disjoint(std::vector<ByteRange> ranges) {
  // Sorts a copy, so the answer keeps the order the client asked for. Once sorted, comparing
  // neighbours is enough: 0-99 with 100-199 passes, 0-99 with 50-149 does not.
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].start < ranges[i - 1].start + ranges[i - 1].length) return false;
  return true;
}

// The location is relative, so the client resolves it against the address it asked for and the
// route prefix need not be known here.
Response Redirect(std::string location, std::string_view rawQuery) {
  if (!rawQuery.empty()) location += "?" + std::string(rawQuery);
  Response res{http::status::moved_permanently, 11};
  res.set(http::field::location, location);
  res.content_length(0);
  return res;
}

Response NotModified(const std::optional<std::string>& lastModified) {
  Response res{http::status::not_modified, 11};
  if (lastModified) res.set(http::field::last_modified, *lastModified);
  return res;
}

Response FsErrorResponse(const std::string& error) {
  if (error == kNotExist) return NotFound();
  if (error == kPermission) return ErrorResponse(403, "403 Forbidden");
  return ErrorResponse(500, "500 Internal Server Error");
}

// kNone stands for a header that is absent or cannot be evaluated; it then has no effect on the
// answer.
enum class Cond { kNone, kTrue, kFalse };

Cond CheckIfModifiedSince(const net::Request& req, std::time_t modTime) {
  if (!IsGetOrHead(req) || modTime == 0) return Cond::kNone;
  auto it = req.find(http::field::if_modified_since);
  if (it == req.end()) return Cond::kNone;
  auto t = net::ParseHttpDate(it->value());
  if (!t) return Cond::kNone;
  // Equal times count as unmodified: a client sends back the Last-Modified it was given, in whole
  // seconds.
  return modTime <= *t ? Cond::kFalse : Cond::kTrue;
}

// The conditional headers, for files without an entity tag. Returns a finished answer (304 or
// 412) or nullopt; clears `range` when If-Range does not hold.
std::optional<Response> CheckPreconditions(const net::Request& req, std::time_t modTime,
                                           const std::optional<std::string>& lastModified, std::string& range) {
  Cond c = Cond::kNone;
  if (auto it = req.find(http::field::if_match); it != req.end()) {
    // Without entity tags only "*" can match, so If-Match with a tag list ends in 412. Its
    // presence also keeps If-Unmodified-Since from being read.
    c = Trim(it->value()) == "*" ? Cond::kTrue : Cond::kFalse;
  } else if (auto ius = req.find(http::field::if_unmodified_since); ius != req.end() && modTime != 0) {
    if (auto t = net::ParseHttpDate(ius->value())) c = modTime <= *t ? Cond::kTrue : Cond::kFalse;
  }
  if (c == Cond::kFalse) return ErrorResponse(412, "412 Precondition Failed");

  // If-None-Match takes the place of If-Modified-Since even when its tags do not match, which is
  // why the date is checked only in the else branch.
  if (auto inm = req.find(http::field::if_none_match); inm != req.end()) {
    if (Trim(inm->value()) == "*") {
      if (IsGetOrHead(req)) return NotModified(lastModified);
      return ErrorResponse(412, "412 Precondition Failed");
    }
  } else if (CheckIfModifiedSince(req, modTime) == Cond::kFalse) {
    return NotModified(lastModified);
  }

  if (!range.empty() && IsGetOrHead(req)) {
    if (auto ir = req.find(http::field::if_range); ir != req.end()) {
      auto t = net::ParseHttpDate(ir->value());
      // An entity tag never matches (there are none); a date must equal the file's time.
      if (!t || modTime == 0 || *t != modTime) range.clear();
    }
  }
  return std::nullopt;
}

std::string Boundary() {
  // One generator per thread needs no lock. Each digit takes four random bits, so 60 of them make
  // it very unlikely that a file contains the boundary.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string b;
  for (int i = 0; i < 60; ++i) b.push_back(kHex[rng() & 15]);
  return b;
}

Response ServeContent(const net::Request& req, const OpenFile& file) {
  const FileInfo& info = file.Info();
  std::optional<std::string> lastModified;
  if (info.modTime != 0) lastModified = net::FormatHttpDate(info.modTime);

  std::string range(req[http::field::range]);
  if (auto done = CheckPreconditions(req, info.modTime, lastModified, range)) return *std::move(done);

  const std::uint64_t size = info.size;
  std::string contentType;
  if (const auto dot = info.name.rfind('.'); dot != std::string::npos)
    contentType = mime::ContentTypeByExtension(std::string_view(info.name).substr(dot));
  // Without a type from the extension, the first 512 bytes at most decide it. This read happens
  // for HEAD too, so that it reports the same type as GET.
  if (contentType.empty()) {
    auto head = file.Read(0, std::min<std::uint64_t>(size, 512));
    if (!head) return ErrorResponse(500, "500 Internal Server Error");
    contentType = mime::SniffContentType(head->view());
  }

  std::vector<ByteRange> ranges;
  if (!range.empty()) {
    RangeRequest request = ParseRanges(range, size);
    ranges = std::move(request.ranges);
    switch (request.result) {
      case RangeResult::kOk:
        break;
      case RangeResult::kNoOverlap:
        if (size == 0) {
          ranges.clear();  // an empty file: send it whole rather than refuse
          break;
        } else {
          Response res = ErrorResponse(416, "invalid range: failed to overlap");
          res.set(http::field::content_range, "bytes */" + std::to_string(size));
          return res;
        }
      case RangeResult::kInvalid:
        return ErrorResponse(416, "invalid range");
      case RangeResult::kTooMany:
        ranges.clear();
        break;
    }
  }
  // No request may make the answer larger than the file (plus the parts' header lines): too
  // many ranges, or ranges that overlap, get the whole file instead.
  if (ranges.size() > 1 && !Disjoint(ranges)) ranges.clear();

  Response res{http::status::ok, 11};
  if (lastModified) res.set(http::field::last_modified, *lastModified);
  res.set(http::field::accept_ranges, "bytes");
  const bool head = req.method() == http::verb::head;
  // A single range is sent as plain bytes with its place in Content-Range; the multipart form is
  // kept for two or more.
  if (ranges.size() == 1) {
    const auto& r = ranges.front();
    res.result(http::status::partial_content);
    res.set(http::field::content_range, r.ContentRange(size));
    res.set(http::field::content_type, contentType);
    auto bytes = head ? Result<Bytes>(Bytes()) : file.Body(r.start, r.length);
    if (!bytes) return ErrorResponse(500, "500 Internal Server Error");
    // Set from the range and not from the body, which is empty for HEAD.
    res.content_length(r.length);
    res.body() = std::move(*bytes);
    return res;
  }
  if (ranges.size() > 1) {
    const std::string boundary = Boundary();
    // Built for HEAD as well, because its size, including the lines between the parts, is the
    // Content-Length.
    auto body = std::make_shared<MultipartSource>(file.Source(), size, ranges, contentType, boundary);
    res.result(http::status::partial_content);
    res.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
    res.content_length(body->size());
    if (!head) res.body() = Bytes::Stream(body, 0, body->size());
    return res;
  }
  res.set(http::field::content_type, contentType);
  auto bytes = head ? Result<Bytes>(Bytes()) : file.Body(0, size);
  if (!bytes) return ErrorResponse(500, "500 Internal Server Error");
  res.content_length(size);
  res.body() = std::move(*bytes);
  return res;
}

constexpr std::size_t kMaxListedEntries = 1000;
// A second bound beside the entry count, for folders with long names. It is tested before each
// entry, so the last one may carry the page past it.
constexpr std::size_t kMaxListingBytes = 256 * 1024;

Response DirectoryListing(const net::Request& req, const OpenFile& dir) {
  const FileInfo& info = dir.Info();
  std::optional<std::string> lastModified;
  if (info.modTime != 0) lastModified = net::FormatHttpDate(info.modTime);
  // Comes before ReadDir, so an unchanged folder is not read at all.
  if (CheckIfModifiedSince(req, info.modTime) == Cond::kFalse) return NotModified(lastModified);
  auto entries = dir.ReadDir();
  if (!entries) return ErrorResponse(500, "Error reading directory");
  // A page lists the first entries by name, within a bound: an answer is held whole until the
  // client reads it, and a folder may hold a hundred thousand names.
  const std::size_t listed = std::min(entries->size(), kMaxListedEntries);
  const auto byName = [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; };
  // Only the first `listed` entries are put in order; the rest stay unsorted and are merely
  // counted. Names compare by byte, so "Z" comes before "a".
  std::partial_sort(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(listed), entries->end(), byName);
  std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  std::size_t shown = 0;
  for (; shown < listed && body.size() < kMaxListingBytes; ++shown) {
    const FileInfo& e = (*entries)[shown];
    // The slash lets a link to a folder reach its listing without the redirect in ServeFiles.
    const std::string name = e.name + (e.isDir ? "/" : "");
    // The link is made fit for a URL first and then escaped for HTML, since it stands inside an
    // attribute; the visible name needs only the escape.
    body += "<a href=\"" + HtmlEscape(RelativeLink(name)) + "\">" + HtmlEscape(name) + "</a>\n";
  }
  // Covers entries cut by either bound: 1200 names with 1000 shown report 200 more.
  if (shown < entries->size()) body += "(" + std::to_string(entries->size() - shown) + " more entries not listed)\n";
  body += "</pre>\n";
  Response res = net::MakeResponse(http::status::ok, "text/html; charset=utf-8", Bytes(std::move(body)));
  if (lastModified) res.set(http::field::last_modified, *lastModified);
  return res;
}

std::string BaseName(std::string_view urlPath) {
  // The last element of a path, ignoring trailing slashes ("/a/b/" -> "b", "/" -> "/").
  while (urlPath.size() > 1 && urlPath.back() == '/') urlPath.remove_suffix(1);
  if (urlPath == "/") return "/";
  const auto slash = urlPath.rfind('/');
  return std::string(slash == std::string_view::npos ? urlPath : urlPath.substr(slash + 1));
}

}  // namespace

Response ErrorResponse(unsigned status, std::string_view message) {
  return net::MakeTextError(static_cast<http::status>(status), std::string(message) + "\n");
}

Response NotFound() { return ErrorResponse(404, "404 page not found"); }

bool IsGetOrHead(const net::Request& req) {
  return req.method() == http::verb::get || req.method() == http::verb::head;
}

Response ServeFiles(const FileSystem& fs, const net::Request& req, std::string urlPath, std::string_view rawQuery) {
  // "" becomes "/" and "a/b" becomes "/a/b". The path is never empty after this, which back()
  // below relies on.
  if (urlPath.empty() || urlPath[0] != '/') urlPath.insert(0, "/");
  // "/docs/index.html" is sent to "./", which the client resolves to "/docs/", so the page has one
  // address. The length test keeps size() - 11 from wrapping.
  if (urlPath.size() >= 11 && urlPath.compare(urlPath.size() - 11, 11, "/index.html") == 0)
    return Redirect("./", rawQuery);

  const std::string name = CleanPath(urlPath);
  auto opened = fs.Open(name);
  if (!opened) return FsErrorResponse(opened.error());
  const auto& file = *opened;

  const bool trailingSlash = urlPath.back() == '/';
  // Relative links in an index page or listing resolve below the folder only if its address ends
  // in a slash: "/a/docs" is sent to "docs/", giving "/a/docs/".
  if (file->Info().isDir && !trailingSlash) return Redirect(BaseName(urlPath) + "/", rawQuery);
  // From "/a/b.txt/" the client resolves "../b.txt" to "/a/b.txt".
  if (!file->Info().isDir && trailingSlash) return Redirect("../" + BaseName(urlPath), rawQuery);

  if (file->Info().isDir) {
    // The root is left out of the join, as "/" would give "//index.html", which is not the clean
    // name Open expects.
    const std::string index = (name == "/" ? "" : name) + "/index.html";
    if (auto indexFile = fs.Open(index); indexFile && !(*indexFile)->Info().isDir)
      return ServeContent(req, **indexFile);
    return DirectoryListing(req, *file);
  }
  return ServeContent(req, *file);
}

}  // namespace korvane::server
