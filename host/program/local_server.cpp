#include "program/local_server.h"

#include <thread>

#include "server/server.h"

namespace korvane::program {

shell::Status StartLocalServer(const AssetTree& tree) {
  // Lives as long as the process: the server thread is never joined.
  static Server server;
  std::thread([&tree] { server.Start("file", ":1314", "frontend/src", tree); }).detach();
  // A copy that cannot bind ends from the server thread before this returns.
  server.WaitUntilListening();
  return {};
}

}  // namespace korvane::program
