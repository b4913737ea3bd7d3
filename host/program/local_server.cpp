#include "program/local_server.h"

#include <thread>
#include <utility>

#include "server/server.h"

namespace korvane::program {

Status StartLocalServer(const AssetTree& tree, std::function<void(const std::string& why)> ended) {
  // Lives as long as the process: the server thread is never joined.
  static Server server;
  std::thread([&tree, ended = std::move(ended)] {
    const Status served = server.Start("file", ":1314", std::string(kFrontEndFolder), tree);
    // A port that could not be opened is the waiting caller's to report.
    if (server.WaitUntilListening()) ended(served ? std::string("the local server stopped") : served.error());
  }).detach();
  return server.WaitUntilListening();
}

}  // namespace korvane::program
