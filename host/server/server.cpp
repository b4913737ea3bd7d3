#include "server/server.h"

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

Status Server::Start(std::string rootDir, std::string address, std::string prefix, const AssetTree& tree) {
  root = std::move(rootDir);
  listenAddress = std::move(address);
  // The prefix is fixed and well formed; a malformed one would leave an empty tree.
  const AssetTree subtree = tree.Sub(prefix).value_or(AssetTree());
  net::HttpServer http(server::MakeHandler(subtree, root), LocalServerLimits(), server::AddSafetyHeaders);
  if (Status listened = http.Listen(listenAddress); !listened) {
    bindError_ = listened.error();
    bind_ = Bind::Failed;
    bind_.notify_all();
    return listened;
  }
  // Only once the port is ours, so that a copy that cannot bind says nothing but why.
  log::Printf("EasyHttpd Server Started! (root=> %s,port=>%s)\n", root.c_str(), listenAddress.c_str());
  bind_ = Bind::Listening;
  bind_.notify_all();
  return http.Run();
}

Status Server::WaitUntilListening() const {
  bind_.wait(Bind::Pending);
  if (bind_ == Bind::Failed) return Fail(bindError_);
  return {};
}

}  // namespace korvane
