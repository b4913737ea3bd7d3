#include "server/server.h"

#include <cstdlib>

#include "log/logger.h"
#include "net/http_server.h"
#include "server/router.h"

namespace korvane {

void Server::Start(std::string rootDir, std::string address, std::string prefix, const AssetTree& tree) {
  root = std::move(rootDir);
  listenAddress = std::move(address);
  // The prefix is fixed and well formed; a malformed one would leave an empty tree.
  const AssetTree subtree = tree.Sub(prefix).value_or(AssetTree());
  net::HttpServer http(server::MakeHandler(subtree, root));
  log::Printf("EasyHttpd Server Started! (root=> %s,port=>%s)\n", root.c_str(), listenAddress.c_str());
  std::string error = http.Listen(listenAddress);
  if (error.empty()) error = http.Run();
  if (error.empty()) error = "http: Server closed";
  log::Print(error);
  std::_Exit(1);
}

}  // namespace korvane
