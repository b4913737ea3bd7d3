// Whole requests, as bytes from a client, through the local server's request handling: the
// HTTP parser with the server's limits, the Host rules, target and path cleaning, routing, the
// asset tree and a `file/` folder, conditional headers, ranges and listings. Beside both roots
// lies a file no answer may ever show, not in its body nor in any header.

#include <boost/beast/http/parser.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/router.h"
#include "server/server.h"
#include "server/web_safety.h"
#include "test_util.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using korvane::AssetTree;
using korvane::net::Request;
using korvane::net::Response;

// Control characters in the marker: no request can carry them into an answer itself (a request
// line or header field with them does not parse), so finding it means the file was read.
const std::string kMarker = std::string("\x01outside-the-roots\x02", 19);

void Require(bool ok) {
  if (!ok) std::abort();
}

// The folders and the handler, made once per process: a tree mounted at "frontend/src" with a
// secret beside it, and a working folder whose "file" has a secret, and links to it, beside it.
struct Roots {
  korvane::testing::TempDir assets, work;
  AssetTree tree;
  korvane::net::Handler handler;

  Roots() {
    assets.Write("src/index.html", "<html>landing</html>");
    assets.Write("src/img/rfid.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    assets.Write("src/docs/a&b <c>.txt", "ab");
    assets.Write("src/docs/sub/inner.txt", "0123456789");
    assets.Write("src/js/app.js", "console.log(1)");
    assets.Write(kMarker + ".txt", kMarker);
    tree = *AssetTree::FromDirectory(assets.path(), "frontend")->Sub("frontend/src");

    // Named by the marker too, so that a listing of the folder above shows it.
    work.Write(kMarker + ".txt", kMarker);
    work.Write("file/a.txt", "hello file\n");
    work.Write("file/sub/b.txt", "bee");
    work.Write("file/site/index.html", "<p>site index</p>");
    work.Write("file/docs/c:d.txt", "cd");
    const fs::path file = work.path() / "file";
    fs::create_directory_symlink(work.path(), file / "up");
    fs::create_symlink(work.path() / (kMarker + ".txt"), file / "outside-link");
    fs::create_symlink("../" + kMarker + ".txt", file / "sub" / "relative-link");
    fs::create_symlink("a.txt", file / "inner-link");
    handler = korvane::server::MakeHandler(tree, file);
  }
};

void CheckAnswer(const Request* req, Response& res) {
  korvane::server::AddSafetyHeaders(req, res);
  const auto body = res.body().Read();
  Require(body.has_value());
  Require(body->find(kMarker) == std::string::npos);
  for (const auto& field : res) Require(std::string_view(field.value()).find(kMarker) == std::string_view::npos);
  // A HEAD answer describes the body it does not carry.
  if (res.has_content_length() && req->method() != http::verb::head)
    Require(std::stoull(std::string(res[http::field::content_length])) == body->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Roots roots;
  const auto limits = korvane::LocalServerLimits();
  beast::string_view input(reinterpret_cast<const char*>(data), size);

  // As the server's sessions read a connection: requests one after another until the bytes end
  // or one does not parse.
  for (int n = 0; n < 8 && !input.empty(); ++n) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(limits.headerLimit);
    parser.body_limit(limits.bodyLimit);
    parser.eager(true);
    beast::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    if (ec || !parser.is_done()) return 0;
    input.remove_prefix(used);

    const Request req = parser.release();
    const auto hosts = req.count(http::field::host);
    if ((req.version() >= 11 && hosts != 1) || hosts > 1) continue;  // refused before any handler
    Response res = roots.handler(req);
    CheckAnswer(&req, res);
  }
  return 0;
}
