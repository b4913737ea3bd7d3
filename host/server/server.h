#pragma once
// The local asset and file server: the asset tree under "/", the folder `root` under "/file/".

#include <atomic>
#include <string>

#include "assets/asset_tree.h"
#include "net/http_server.h"

namespace korvane {

// The HTTP limits of the local server: the layer's defaults, and no request body beyond a
// small bound (nothing here takes one).
net::ServerLimits LocalServerLimits();

class Server {
 public:
  std::string root;
  std::string listenAddress;

  // Serves `tree` below `prefix` and the folder `root` on `listenAddress`. Never returns: when
  // listening or serving fails, the error is logged and the process ends with exit status 1.
  [[noreturn]] void Start(std::string root, std::string listenAddress, std::string prefix, const AssetTree& tree);

  // Blocks until Start has opened the port. When it cannot, the process ends instead, so a
  // caller that goes on after this call knows the server is listening.
  void WaitUntilListening() const { listening_.wait(false); }

 private:
  std::atomic<bool> listening_{false};
};

}  // namespace korvane
