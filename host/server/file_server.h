#pragma once
// The static file server: answers a request for `urlPath` (already stripped of its route
// prefix) from one FileSystem, with index pages, directory listings, content types, byte
// ranges and conditional requests.

#include <string>
#include <string_view>

#include "net/http_server.h"
#include "server/file_system.h"

namespace korvane::server {

// The plain-text error answers: "404 page not found\n", "403 Forbidden\n",
// "500 Internal Server Error\n" and so on.
net::Response ErrorResponse(unsigned status, std::string_view message);
net::Response NotFound();

bool IsGetOrHead(const net::Request& req);

// `urlPath` is the request's path below the route ("" or "a/b" or "/a/b/"); `rawQuery` is kept
// on relative redirects.
net::Response ServeFiles(const FileSystem& fs, const net::Request& req, std::string urlPath, std::string_view rawQuery);

}  // namespace korvane::server
