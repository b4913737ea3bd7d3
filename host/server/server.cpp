#include "server/server.h"

#include <cstdlib>

#include "log/logger.h"
#include "net/http_server.h"
#include "server/router.h"
#include "server/web_safety.h"

namespace korvane {

net::ServerLimits LocalServerLimits() {
  net::ServerLimits limits;
  limits.bodyLimit = 64 * 1024;
  return limits;
}

void Server::Start(std::string rootDir, std::string address, std::string prefix, const AssetTree& tree) {
  root = std::move(rootDir);
  listenAddress = std::move(address);
  // The prefix is fixed and well formed; a malformed one would leave an empty tree.
  const AssetTree subtree = tree.Sub(prefix).value_or(AssetTree());
  net::HttpServer http(server::MakeHandler(subtree, root), LocalServerLimits(), server::AddSafetyHeaders);
  std::string error = http.Listen(listenAddress);
  if (error.empty()) {
    // Only once the port is ours, so that a copy that cannot bind says nothing but why.
    log::Printf("EasyHttpd Server Started! (root=> %s,port=>%s)\n", root.c_str(), listenAddress.c_str());
    listening_ = true;
    listening_.notify_all();
    error = http.Run();
  }
  if (error.empty()) error = "http: Server closed";
  log::Print(error);
  std::_Exit(1);
}

}  // namespace korvane
