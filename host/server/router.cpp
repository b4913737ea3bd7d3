/*
 * Builds one handler that sends a request either to the folder on disk or to the asset tree. The
 * target is parsed, then cleaned, and a path that changes in cleaning is redirected before a file
 * system sees it. What remains is routed by its prefix and handed to ServeFiles. CheckHost wraps
 * the whole route, so the host rules cover redirects and errors as well.
 */
#include "server/router.h"

#include <boost/asio/ip/host_name.hpp>
#include <memory>

#include "server/file_server.h"
#include "server/file_system.h"
#include "server/web_safety.h"
#include "url/url_path.h"

namespace korvane::server {
namespace http = boost::beast::http;
using net::Response;
using url::CleanRequestPath;
using url::EscapePath;
using url::HtmlEscape;
using url::ParseTarget;
using url::Target;

namespace {

constexpr std::string_view kFilePrefix = "/file/";

// A redirect to a path of our own, answered with a short HTML note for GET.
Response RouterRedirect(const net::Request& req, std::string location) {
  Response res{http::status::moved_permanently, 11};
  res.set(http::field::location, location);
  if (IsGetOrHead(req)) res.set(http::field::content_type, "text/html; charset=utf-8");
  std::string body;
  // HEAD gets the Content-Type but no note, and its Content-Length is then 0.
  if (req.method() == http::verb::get) body = "<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n";
  res.content_length(body.size());
  res.body() = net::Bytes(std::move(body));
  return res;
}

// Serves `target` from `fs` once `prefix` is removed from both the decoded and the raw path;
// a path that does not carry the prefix in both spellings is not found.
Response StripPrefixAndServe(const FileSystem& fs, const net::Request& req, const Target& target,
                             std::string_view prefix) {
  if (!target.path.starts_with(prefix)) return NotFound();
  // "/file%2Fa.txt" decodes to "/file/a.txt" and passes the first test, but its raw spelling lacks
  // the prefix, so it ends here as 404.
  if (!target.rawPath.empty() && !target.rawPath.starts_with(prefix)) return NotFound();
  return ServeFiles(fs, req, target.path.substr(prefix.size()), target.rawQuery);
}

}  // namespace

net::Handler MakeHandler(const AssetTree& subtree, std::filesystem::path fileRoot) {
  // Held by shared_ptr, so the file systems live as long as a copy of the route does.
  auto tree = std::make_shared<const TreeFileSystem>(subtree);
  auto disk = std::make_shared<const DiskFileSystem>(std::move(fileRoot));
  auto route = [tree, disk](const net::Request& req) -> Response {
    const std::string_view rawTarget(req.target().data(), req.target().size());
    if (rawTarget == "*" && req.method() == http::verb::options) {
      Response res{http::status::ok, 11};
      res.content_length(0);
      return res;
    }
    auto target = ParseTarget(rawTarget);
    if (!target || target->path.find('\0') != std::string::npos) return ErrorResponse(400, "400 Bad Request");

    const std::string cleaned = CleanRequestPath(target->path);
    const std::string query = target->rawQuery.empty() ? "" : "?" + target->rawQuery;
    // "/file" cleans to itself, so it needs its own test before the general one: "/file?x=1" goes
    // to "/file/?x=1".
    if (cleaned + "/" == kFilePrefix) return RouterRedirect(req, EscapePath(std::string(kFilePrefix)) + query);
    // Must come before the prefix is tested: "/file/../secret.txt" starts with "/file/" but cleans
    // to "/secret.txt". The path was decoded, so it is escaped again for the header.
    if (cleaned != target->path) return RouterRedirect(req, EscapePath(cleaned) + query);

    if (target->path.starts_with(kFilePrefix)) return StripPrefixAndServe(*disk, req, *target, kFilePrefix);
    return StripPrefixAndServe(*tree, req, *target, "/");
  };
  boost::system::error_code ec;
  std::string machineName = boost::asio::ip::host_name(ec);
  // If the host name cannot be read, the check runs with an empty machine name.
  return CheckHost(std::move(route), ec ? std::string() : std::move(machineName));
}

}  // namespace korvane::server
