#include "program/local_server.h"

#include <cstdlib>
#include <thread>

#include "log/logger.h"
#include "server/server.h"

namespace korvane::program {

Status StartLocalServer(const AssetTree& tree) {
  // Lives as long as the process: the server thread is never joined.
  static Server server;
  std::thread([&tree] {
    const Status served = server.Start("file", ":1314", "frontend/src", tree);
    // A port that could not be opened is the waiting caller's to report. Serving that ends
    // later ends the program: it is nothing without its server.
    if (server.WaitUntilListening()) {
      log::Print(served.error());
      std::_Exit(1);
    }
  }).detach();
  return server.WaitUntilListening();
}

}  // namespace korvane::program
