#pragma once
// The local asset and file server: the asset tree under "/", the folder `root` under "/file/".

#include <atomic>
#include <string>

#include "assets/asset_tree.h"
#include "base/result.h"
#include "net/http_server.h"

namespace korvane {

// The HTTP limits of the local server: the layer's defaults, and no request body beyond a
// small bound (nothing here takes one).
net::ServerLimits LocalServerLimits();

class Server {
 public:
  std::string root;
  std::string listenAddress;

  // Serves `tree` below `prefix` and the folder `root` on `listenAddress`, on the calling thread.
  // Returns when listening fails, with why, or when serving ends: with why it failed, or with
  // success once it was stopped. What then becomes of the process is the caller's choice.
  Status Start(std::string root, std::string listenAddress, std::string prefix, const AssetTree& tree);

  // Blocks until Start has opened the port, or has failed to: then with the same error Start
  // returns. A caller that goes on after a success knows the server is listening.
  Status WaitUntilListening() const;

 private:
  enum class Bind { Pending, Listening, Failed };
  // Set once, after bindError_: a waiter that sees Failed may read it.
  std::atomic<Bind> bind_{Bind::Pending};
  std::string bindError_;
};

}  // namespace korvane
