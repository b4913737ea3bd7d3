// The router and the file servers, request by request, without a socket.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "net/http_date.h"
#include "server/file_system.h"
#include "server/router.h"
#include "test_util.h"

namespace http = boost::beast::http;
using korvane::AssetTree;
using korvane::testing::TempDir;

namespace {

// Explicit lengths keep the NUL bytes, at which a plain literal would end.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
// 26 bytes, so 17 one-byte ranges ask for less than the file holds: what turns them into a
// whole-file answer is their number, not their size.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
// "0-0,1-1,…": `n` adjacent one-byte ranges.
std::string OneByteRanges(int n) {
  // For n = 3 this gives "bytes=0-0,1-1,2-2". The ranges touch but share no byte, so the overlap
  // rule stays out of the way.
  std::string spec = "bytes=";
  for (int i = 0; i < n; ++i) {
    if (i) spec += ',';
    spec += std::to_string(i);
    spec += '-';
    spec += std::to_string(i);
  }
  return spec;
}
// Four characters of three UTF-8 bytes each. The table requests the same twelve bytes as percent
// escapes, once in upper and once in lower case.
const std::string kXlsxName = "\xE6\x89\x93\xE5\x8D\xB0\xE6\xA8\xA1\xE6\x9D\xBF.xlsx";  // 打印模板.xlsx

// One request and the answer expected for it. A case names just the fields it cares about, but a
// field left out is not always unchecked: see `location` and `contentRange`.
struct Case {
  std::string name = "";
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers = {};
  unsigned status = 200;
  // Left empty, it demands that the answer has no Location at all.
  std::optional<std::string> location = std::nullopt;
  // Left empty, the type is not checked; the same holds for `body`.
  std::optional<std::string> contentType = std::nullopt;
  // Left empty, it demands that the answer has no Content-Range, which is how multipart and
  // whole-file answers are told from a single range.
  std::optional<std::string> contentRange = std::nullopt;
  std::optional<std::string> body = std::nullopt;
  http::verb method = http::verb::get;
  // Names Windows forbids (< > " :) and symbolic links, which Windows programs need a privilege
  // to make (Wine has none): such cases hold on Linux alone and are skipped on Windows.
  bool linuxOnly = false;
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets_.Write("index.html", "<html>landing</html>");
    assets_.Write("print.html", "<!doctype html><p>print</p>");
    assets_.Write("img/rfid.png", kPng);
    assets_.Write("excel/" + kXlsxName, "PK\x03\x04workbook");
    assets_.Write("js/app.js", "console.log(1)");
    assets_.Write("ten.txt", "0123456789");
    assets_.Write("alphabet.txt", kAlphabet);
    // No extension, so the type has to come from the content. The length is explicit because the
    // first byte is NUL.
    assets_.Write("blob", std::string("\x00\x01\x02\x03", 4));
    // Also without an extension; the leading blanks check that sniffing skips them before it looks
    // for a tag.
    assets_.Write("page", "  <html><body>sniffed");
#ifndef _WIN32  // names Windows forbids; the cases that use them are linuxOnly
    assets_.Write("odd/<x>.txt", "x");
    assets_.Write("odd/c:d.txt", "cd");
    assets_.Write("odd/a&b.txt", "ab");
#endif
    assets_.Write("docs/a&b.txt", "ab");
    assets_.Write("docs/sp ace.txt", "sp");
    assets_.Write("docs/sub/inner.txt", "in");
    auto tree = AssetTree::FromDirectory(assets_.path(), "frontend/src");
    // Must stay ahead of the dereference below: a failed load then ends SetUp with its reason.
    ASSERT_TRUE(tree) << tree.error();
    tree_ = *tree->Sub("frontend/src");

    // The working directory's side: "file" with a secret next to it.
    work_.Write("secret.txt", "SECRET");
    // 11 bytes, the total in the "bytes 0-4/11" cases.
    work_.Write("file/a.txt", "hello file\n");
    work_.Write("file/sub/b.txt", "bee");
    work_.Write("file/site/index.html", "<p>site index</p>");
    work_.Write("file/a&b 1.txt", "amp");
#ifndef _WIN32
    work_.Write("file/q\"<&>'.txt", "odd");
#endif
    const auto file = work_.path() / "file";
#ifndef _WIN32  // links; the cases that use them are linuxOnly
    std::filesystem::create_directory_symlink(work_.path(), file / "up");
    std::filesystem::create_symlink(work_.path() / "secret.txt", file / "secret-link");
    std::filesystem::create_symlink("a.txt", file / "inner-link");
#endif
    // The asset tree is loaded by now, while the folder is read at each request, so a test may add
    // files under "file/" later and ask this handler for them.
    handler_ = korvane::server::MakeHandler(tree_, file);

    // Read back from the disk rather than set. The file clock may count from another epoch than
    // the system clock, so the time is converted first, then reduced to whole seconds, the finest
    // step an HTTP date can hold.
    const auto written = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file / "a.txt"));
    mtime_ = korvane::net::FormatHttpDate(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(written)));
  }

  korvane::net::Response Get(const Case& c) const {
    korvane::net::Request req{c.method, c.target, 11};
    // An address literal passes the host check on whatever machine the tests run. For the
    // absolute-form targets in the table, the authority in the target decides instead.
    req.set(http::field::host, "127.0.0.1:1314");
    // "{mtime}" stands in for the date of "file/a.txt", which is not known when a table is
    // written. `set` replaces a field of the same name, so a case can override the Host but cannot
    // send one field twice.
    for (const auto& [k, v] : c.headers) req.set(k, v == "{mtime}" ? mtime_ : v);
    return handler_(req);
  }

  void Check(const Case& c) const {
#ifdef _WIN32
    if (c.linuxOnly) return;
#endif
    auto res = Get(c);
    // The trace names the case in the message of each check below, as they all report from the
    // same lines.
    SCOPED_TRACE(c.name + " " + c.target);
    EXPECT_EQ(res.result_int(), c.status);
    // Tells a missing field from one with an empty value, which indexing the response by field
    // would not.
    auto header = [&](http::field f) -> std::optional<std::string> {
      auto it = res.find(f);
      if (it == res.end()) return std::nullopt;
      return std::string(it->value());
    };
    // Compared even when the case gives no location, so an unexpected redirect header fails.
    EXPECT_EQ(header(http::field::location), c.location);
    if (c.contentType) {
      EXPECT_EQ(header(http::field::content_type), c.contentType);
    }
    EXPECT_EQ(header(http::field::content_range), c.contentRange);
    if (c.body) {
      EXPECT_EQ(res.body().str(), *c.body);
    }
  }

  TempDir assets_, work_;
  AssetTree tree_;
  korvane::net::Handler handler_;
  std::string mtime_;
};

const std::string kHtml = "text/html; charset=utf-8";
const std::string kText = "text/plain; charset=utf-8";

TEST_F(HandlerTest, RequestTable) {
  // Redirects from the router are absolute paths, those from the file servers are relative ("./",
  // "js/", "../print.html"). In the range cases on ten bytes, "0-9,0-9" asks for 20, more than the
  // file. "0-4,3-6" asks for 9 and "6-8,-5" (6-8 and 5-9) for 8, so those show that overlap alone
  // is enough to get the whole file. "0-1,2-3" touches without sharing a byte and stays a 206.
  const std::vector<Case> cases = {
      // The asset tree.
      {.name = "landing page", .target = "/", .contentType = kHtml, .body = "<html>landing</html>"},
      {.name = "index redirect", .target = "/index.html", .status = 301, .location = "./", .body = ""},
      {.name = "index redirect keeps query", .target = "/index.html?a=1", .status = 301, .location = "./?a=1"},
      {.name = "label page", .target = "/print.html", .contentType = kHtml, .body = "<!doctype html><p>print</p>"},
      {.name = "rfid logo", .target = "/img/rfid.png", .contentType = "image/png", .body = kPng},
      {.name = "script", .target = "/js/app.js", .contentType = "text/javascript; charset=utf-8"},
      {.name = "workbook, encoded name",
       .target = "/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx",
       .contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       .body = "PK\x03\x04workbook"},
      {.name = "workbook, lower-case escapes",
       .target = "/excel/%e6%89%93%e5%8d%b0%e6%a8%a1%e6%9d%bf.xlsx",
       .body = "PK\x03\x04workbook"},
      {.name = "sniffed binary", .target = "/blob", .contentType = "application/octet-stream"},
      {.name = "sniffed html", .target = "/page", .contentType = kHtml},
      {.name = "missing", .target = "/nothing.js", .status = 404, .contentType = kText, .body = "404 page not found\n"},
      {.name = "directory without slash", .target = "/js", .status = 301, .location = "js/"},
      {.name = "file with slash", .target = "/print.html/", .status = 301, .location = "../print.html"},
      {.name = "listing, names escaped",
       .target = "/docs/",
       .contentType = kHtml,
       .body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
               "<a href=\"a&amp;b.txt\">a&amp;b.txt</a>\n"
               "<a href=\"sp%20ace.txt\">sp ace.txt</a>\n"
               "<a href=\"sub/\">sub/</a>\n"
               "</pre>\n"},
      {.name = "listing, names Windows forbids escaped",
       .target = "/odd/",
       .contentType = kHtml,
       .body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
               "<a href=\"%3Cx%3E.txt\">&lt;x&gt;.txt</a>\n"
               "<a href=\"a&amp;b.txt\">a&amp;b.txt</a>\n"
               "<a href=\"./c:d.txt\">c:d.txt</a>\n"
               "</pre>\n",
       .linuxOnly = true},
      {.name = "tree files have no time",
       .target = "/ten.txt",
       .headers = {{"If-Modified-Since", "{mtime}"}},
       .body = "0123456789"},

      // Byte ranges.
      {.name = "one range",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=2-4"}},
       .status = 206,
       .contentType = kText,
       .contentRange = "bytes 2-4/10",
       .body = "234"},
      {.name = "suffix range",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=-3"}},
       .status = 206,
       .contentRange = "bytes 7-9/10",
       .body = "789"},
      {.name = "end clamped",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=5-100"}},
       .status = 206,
       .contentRange = "bytes 5-9/10",
       .body = "56789"},
      {.name = "open end",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=8-"}},
       .status = 206,
       .contentRange = "bytes 8-9/10",
       .body = "89"},
      {.name = "unsatisfiable",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=10-"}},
       .status = 416,
       .contentType = kText,
       .contentRange = "bytes */10",
       .body = "invalid range: failed to overlap\n"},
      {.name = "malformed range",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=4-2"}},
       .status = 416,
       .body = "invalid range\n"},
      {.name = "other unit", .target = "/ten.txt", .headers = {{"Range", "lines=1-2"}}, .status = 416},
      // No request makes the answer larger than the file: ranges that overlap, or too many of
      // them, get the whole file.
      {.name = "ranges larger than the file",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=0-9,0-9"}},
       .body = "0123456789"},
      {.name = "overlapping ranges",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=0-4,3-6"}},
       .body = "0123456789"},
      {.name = "overlapping out of order",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=6-8,-5"}},
       .body = "0123456789"},
      {.name = "the same byte twice",
       .target = "/ten.txt",
       .headers = {{"Range", "bytes=1-1,1-1"}},
       .body = "0123456789"},
      {.name = "17 ranges", .target = "/alphabet.txt", .headers = {{"Range", OneByteRanges(17)}}, .body = kAlphabet},
      {.name = "5,000 ranges",
       .target = "/alphabet.txt",
       .headers = {{"Range", OneByteRanges(5000)}},
       .body = kAlphabet},
      {.name = "16 ranges", .target = "/alphabet.txt", .headers = {{"Range", OneByteRanges(16)}}, .status = 206},
      {.name = "adjacent ranges", .target = "/ten.txt", .headers = {{"Range", "bytes=0-1,2-3"}}, .status = 206},

      // The folder "file".
      {.name = "file prefix redirect", .target = "/file", .status = 301, .location = "/file/"},
      {.name = "file prefix redirect keeps query", .target = "/file?x=1", .status = 301, .location = "/file/?x=1"},
      {.name = "disk file", .target = "/file/a.txt", .contentType = kText, .body = "hello file\n"},
      {.name = "disk range",
       .target = "/file/a.txt",
       .headers = {{"Range", "bytes=0-4"}},
       .status = 206,
       .contentRange = "bytes 0-4/11",
       .body = "hello"},
      {.name = "not modified",
       .target = "/file/a.txt",
       .headers = {{"If-Modified-Since", "{mtime}"}},
       .status = 304,
       .body = ""},
      {.name = "modified since",
       .target = "/file/a.txt",
       .headers = {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       .body = "hello file\n"},
      {.name = "precondition failed",
       .target = "/file/a.txt",
       .headers = {{"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       .status = 412},
      {.name = "if-range stale",
       .target = "/file/a.txt",
       .headers = {{"Range", "bytes=0-4"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       .body = "hello file\n"},
      {.name = "if-range current",
       .target = "/file/a.txt",
       .headers = {{"Range", "bytes=0-4"}, {"If-Range", "{mtime}"}},
       .status = 206,
       .contentRange = "bytes 0-4/11",
       .body = "hello"},
      {.name = "disk directory without slash", .target = "/file/sub", .status = 301, .location = "sub/"},
      {.name = "disk file with slash", .target = "/file/a.txt/", .status = 301, .location = "../a.txt"},
      {.name = "disk index page", .target = "/file/site/", .contentType = kHtml, .body = "<p>site index</p>"},
      {.name = "disk index redirect", .target = "/file/site/index.html", .status = 301, .location = "./"},
      {.name = "link inside the folder", .target = "/file/inner-link", .body = "hello file\n", .linuxOnly = true},

      // Traversal and odd spellings: never the secret next to "file".
      {.name = "dot-dot", .target = "/file/../secret.txt", .status = 301, .location = "/secret.txt"},
      {.name = "encoded dot-dot", .target = "/file/%2e%2e/secret.txt", .status = 301, .location = "/secret.txt"},
      {.name = "encoded slashes", .target = "/file%2F..%2Fsecret.txt", .status = 301, .location = "/secret.txt"},
      {.name = "encoded slash after prefix", .target = "/file%2Fa.txt", .status = 404, .body = "404 page not found\n"},
      {.name = "cleaned secret is not in the tree", .target = "/secret.txt", .status = 404},
      {.name = "backslashes", .target = "/file/..%5Csecret.txt", .status = 404},
      {.name = "raw backslashes", .target = "/file/..\\secret.txt", .status = 404},
      {.name = "doubled slash", .target = "//print.html", .status = 301, .location = "/print.html"},
      {.name = "dot segment", .target = "/./img/rfid.png", .status = 301, .location = "/img/rfid.png"},
      {.name = "climb above root", .target = "/../../etc/passwd", .status = 301, .location = "/etc/passwd"},
      {.name = "NUL byte", .target = "/file/a.txt%00.png", .status = 400},
      {.name = "bad escape", .target = "/file/%zz", .status = 400},
      {.name = "absolute form", .target = "http://127.0.0.1:1314/file/a.txt", .body = "hello file\n"},
      {.name = "absolute form climbing",
       .target = "http://127.0.0.1/../../etc/passwd",
       .status = 301,
       .location = "/etc/passwd"},
      {.name = "neither form", .target = "etc/passwd", .status = 400},
      {.name = "symlinked folder out",
       .target = "/file/up/secret.txt",
       .status = 404,
       .body = "404 page not found\n",
       .linuxOnly = true},
      {.name = "symlinked file out", .target = "/file/secret-link", .status = 404, .linuxOnly = true},
      // Names Windows would read as a stream, a device or another name: missing files on Linux.
      {.name = "stream name", .target = "/file/a.txt::$DATA", .status = 404, .body = "404 page not found\n"},
      {.name = "device name", .target = "/file/NUL", .status = 404},
      {.name = "device name with extension", .target = "/file/com1.txt", .status = 404},
      {.name = "trailing dot", .target = "/file/a.txt.", .status = 404},
      {.name = "trailing blank", .target = "/file/a.txt%20", .status = 404},
      {.name = "overlong name", .target = "/file/" + std::string(5000, 'a'), .status = 404},
      {.name = "overlong path",
       .target = "/file/" +
                 [] {
                   std::string s;
                   // 6,000 characters made of one-letter folder names: here the path as a whole is
                   // too long, while the case before it has a single name of 5,000 letters. Both
                   // must look like missing files, not server errors.
                   for (int i = 0; i < 3000; ++i) s += "d/";
                   return s;
                 }() +
                 "x",
       .status = 404},
  };
  // Check uses EXPECT throughout, so one failing case does not hide the ones after it.
  for (const auto& c : cases) Check(c);
}

TEST_F(HandlerTest, DiskListingEscapesNamesAndMarksDirectories) {
  // Matched by fragments, not as a whole body, because the folder's content differs between
  // platforms.
  auto res = Get({.target = "/file/"});
  ASSERT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[http::field::content_type], kHtml);
  const std::string body = res.body().str();
  EXPECT_NE(body.find("<a href=\"a.txt\">a.txt</a>\n"), std::string::npos) << body;
  // The link is escaped twice, the text once. In the href the blank becomes %20, while "&" may
  // stand in a path and is escaped for HTML alone; the visible name keeps its blank.
  EXPECT_NE(body.find("<a href=\"a&amp;b%201.txt\">a&amp;b 1.txt</a>\n"), std::string::npos) << body;
#ifndef _WIN32  // a name Windows forbids
  // A quote in the name must not end the href attribute: it is %22 in the link and &#34; in the
  // text.
  EXPECT_NE(body.find("<a href=\"q%22%3C&amp;%3E%27.txt\">q&#34;&lt;&amp;&gt;&#39;.txt</a>\n"), std::string::npos)
      << body;
#endif
  EXPECT_NE(body.find("<a href=\"sub/\">sub/</a>\n"), std::string::npos);
  EXPECT_NE(body.find("<a href=\"site/\">site/</a>\n"), std::string::npos);
  // Name order.
  EXPECT_LT(body.find("a.txt"), body.find("site/"));
  // `find` returns the first place of each name, so comparing the places compares the order of the
  // lines.
  EXPECT_LT(body.find("site/"), body.find("sub/"));
}

TEST_F(HandlerTest, ALargeFolderListsItsFirstEntriesAndCountsTheRest) {
  // 205 more than the 1,000 a listing shows, which is the number expected in the closing note.
  for (int i = 0; i < 1205; ++i) {
    char name[32];
    // Padding to four digits makes name order equal number order, so f0000 to f0999 are the first
    // thousand by name.
    std::snprintf(name, sizeof name, "file/big/f%04d.txt", i);
    work_.Write(name, "");
  }
  auto res = Get({.target = "/file/big/"});
  ASSERT_EQ(res.result_int(), 200u);
  const std::string body = res.body().str();
  std::size_t links = 0;
  // Goes on one character behind each match, so the loop moves forward and counts each link once.
  for (auto at = body.find("<a href="); at != std::string::npos; at = body.find("<a href=", at + 1)) ++links;
  EXPECT_EQ(links, 1000u);
  EXPECT_NE(body.find("<a href=\"f0000.txt\">"), std::string::npos);  // the first by name
  EXPECT_NE(body.find("<a href=\"f0999.txt\">"), std::string::npos);
  // The first name over the limit must not appear at all, not even as text without a link.
  EXPECT_EQ(body.find("f1000.txt"), std::string::npos);
  EXPECT_NE(body.find("(205 more entries not listed)\n</pre>"), std::string::npos);
}

TEST_F(HandlerTest, DiskFilesCarryLastModified) {
  auto res = Get({.target = "/file/a.txt"});
  // The same string that the conditional cases send back as "{mtime}", so a client that repeats
  // this header gets 304.
  EXPECT_EQ(res[http::field::last_modified], mtime_);
  EXPECT_EQ(res[http::field::accept_ranges], "bytes");
  // A tree file has no time to announce. The field has to be missing, since a made-up date would
  // invite conditional requests that cannot be answered properly.
  auto tree = Get({.target = "/ten.txt"});
  EXPECT_EQ(tree.find(http::field::last_modified), tree.end());
}

TEST_F(HandlerTest, SeveralRangesGiveMultipart) {
  // On ten bytes "8-" becomes 8-9. Two apart ranges of 2 bytes each stay below the file size, so
  // both are sent.
  auto res = Get({.target = "/ten.txt", .headers = {{"Range", "bytes=0-1,8-"}}});
  ASSERT_EQ(res.result_int(), 206u);
  const std::string type(res[http::field::content_type]);
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  // The boundary is taken from the header, since the test cannot know it beforehand. The body
  // below must then use the very same one.
  const std::string b = type.substr(prefix.size());
  // Pins the exact framing: no line break before the first delimiter, one before each later
  // delimiter, and two dashes after the last. The part headers repeat the file's own type, not the
  // multipart one.
  EXPECT_EQ(res.body().str(), "--" + b + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: " + kText +
                                  "\r\n\r\n01\r\n--" + b + "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: " + kText +
                                  "\r\n\r\n89\r\n--" + b + "--\r\n");
  // With several ranges each part names its own, so the answer itself must not carry the field.
  EXPECT_EQ(res.find(http::field::content_range), res.end());
  EXPECT_TRUE(res.body().streamed()) << "a multipart answer is read from the file as it is sent";

  // HEAD announces the same length without reading the parts.
  auto head = Get({.target = "/ten.txt", .headers = {{"Range", "bytes=0-1,8-"}}, .method = http::verb::head});
  EXPECT_EQ(head.result_int(), 206u);
  // The length covers delimiters and part headers as well as the four file bytes, so HEAD has to
  // lay out the same body as GET.
  EXPECT_EQ(head[http::field::content_length], std::to_string(res.body().size()));
  EXPECT_TRUE(head.body().empty());
}

TEST_F(HandlerTest, SeveralLargeRangesAreStreamedNotHeld) {
  // 3 MiB, which is the 3145728 in the expected Content-Range lines.
  std::string big(3 * 1024 * 1024, '\0');
  std::uint32_t x = 7;
  // A fixed-seed generator: the same bytes on each run, without the short repeats that would let
  // data from a wrong offset pass. The top byte is used because the low bits of such a generator
  // repeat quickly.
  for (auto& ch : big) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  work_.Write("file/big.txt", big);
  for (const char* target : {"/file/big.txt", "/big.txt"}) {  // from disk, and from the asset tree
    // The tree from SetUp was loaded before this file existed, so tree and handler are made again.
    // The disk pass needs no such step.
    if (std::string(target) == "/big.txt") {
      assets_.Write("big.txt", big);
      tree_ = *AssetTree::FromDirectory(assets_.path(), "frontend/src")->Sub("frontend/src");
      handler_ = korvane::server::MakeHandler(tree_, work_.path() / "file");
    }
    // Two ranges of 1,000,000 bytes each. They do not overlap and their sum is below the file
    // size, so they qualify for multipart. The later stretch is asked for first, and the parts
    // must come in the order asked, not in file order.
    auto res = Get({.target = target, .headers = {{"Range", "bytes=2000000-2999999,10-1000009"}}});
    ASSERT_EQ(res.result_int(), 206u) << target;
    EXPECT_TRUE(res.body().streamed()) << target;
    // The size is known without reading the parts, and `str()` below then has to deliver that many
    // bytes.
    EXPECT_EQ(res[http::field::content_length], std::to_string(res.body().size()));
    const std::string body = res.body().str();
    // 31 is the length of "multipart/byteranges; boundary=".
    const std::string b = std::string(res[http::field::content_type]).substr(31);
    // Both stretches are far larger than one read is likely to take, so joining the reads at wrong
    // offsets would show up in this comparison.
    EXPECT_EQ(body, "--" + b + "\r\nContent-Range: bytes 2000000-2999999/3145728\r\nContent-Type: " + kText +
                        "\r\n\r\n" + big.substr(2000000, 1000000) + "\r\n--" + b +
                        "\r\nContent-Range: bytes 10-1000009/3145728\r\nContent-Type: " + kText + "\r\n\r\n" +
                        big.substr(10, 1000000) + "\r\n--" + b + "--\r\n")
        << target;
  }
}

TEST_F(HandlerTest, ADiskFileThatShrankSinceItWasOpenedIsAReadError) {
  // The answer's length comes from the size at opening: a short read must not pass as the body.
  work_.Write("file/shrinks.txt", "0123456789");
  // The file system is used directly, without the handler, because the file has to shrink between
  // opening and reading.
  korvane::server::DiskFileSystem fs(work_.path() / "file");
  auto opened = fs.Open("/shrinks.txt");
  ASSERT_TRUE(opened) << opened.error();
  const auto& file = *opened;
  // Fixes the size seen at opening, on which a Content-Length would be based, before the file is
  // cut.
  ASSERT_EQ(file->Info().size, 10u);
  std::filesystem::resize_file(work_.path() / "file/shrinks.txt", 4);
  // Ten bytes are asked for and four are left: the answer has to be an error, not the four bytes.
  // Body must refuse in the same way, or a client would be promised more than it gets.
  EXPECT_FALSE(file->Read(0, 10));
  EXPECT_FALSE(file->Body(0, 10));
  // The handle itself stays usable, and a stretch that still exists reads normally. The line after
  // repeats the read and gets the same bytes, as the offset is given by the caller and does not
  // move along.
  ASSERT_TRUE(file->Read(0, 4));
  EXPECT_EQ(file->Read(0, 4)->str(), "0123");
}

TEST_F(HandlerTest, TreeFilesAreServedWithoutCopying) {
  auto res = Get({.target = "/img/rfid.png"});
  auto bytes = tree_.Open("img/rfid.png");
  ASSERT_TRUE(bytes);
  // Compares addresses, not contents: the body has to point into the tree's own storage. Equal
  // bytes in a copy would fail here.
  EXPECT_EQ(res.body().data(), bytes->data());
}

TEST(HandlerWithoutFolder, FileRouteIsNotFound) {
  TempDir assets;
  assets.Write("index.html", "x");
  auto tree = AssetTree::FromDirectory(assets.path(), "");
  ASSERT_TRUE(tree) << tree.error();
  // Making the handler succeeds though the folder is missing; the lack shows when a request comes.
  auto handler = korvane::server::MakeHandler(*tree, assets.path() / "no-such-folder");
  for (const char* target : {"/file/", "/file/a.txt"}) {
    // Sent without a Host field, which the handler accepts.
    korvane::net::Request req{http::verb::get, target, 11};
    auto res = handler(req);
    // The folder itself answers like a file in it, so a client cannot tell a missing root from a
    // missing name.
    EXPECT_EQ(res.result_int(), 404u) << target;
    EXPECT_EQ(res.body().str(), "404 page not found\n") << target;
  }
}

TEST(HandlerRelativeRoot, FolderIsTakenFromTheWorkingDirectoryAtEachRequest) {
  TempDir a, b;
  a.Write("file/which.txt", "A");
  b.Write("file/which.txt", "B");
  AssetTree empty;
  // The root is relative and the handler is made before the working directory changes. If the path
  // were made absolute here, neither of the files below would be found.
  auto handler = korvane::server::MakeHandler(empty, "file");
  const auto old = std::filesystem::current_path();
  korvane::net::Request req{http::verb::get, "/file/which.txt", 11};
  // Changes the directory of the whole process, so this test must not share a process with others
  // running at the same time.
  std::filesystem::current_path(a.path());
  EXPECT_EQ(handler(req).body().str(), "A");
  std::filesystem::current_path(b.path());
  // The same handler and request now give the other file, so nothing of the first lookup may be
  // kept.
  EXPECT_EQ(handler(req).body().str(), "B");
  // Put back before the temporary folders are removed, so that the process is not left in a
  // deleted folder. The checks above are EXPECTs, so a failed one still gets here.
  std::filesystem::current_path(old);
}

}  // namespace
