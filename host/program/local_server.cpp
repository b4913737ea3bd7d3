#include "program/local_server.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "log/logger.h"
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

void EndProgram(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void StartLocalServerOrEnd(const AssetTree& tree) {
  const auto ended = [](const std::string& why) {
    log::Print(why);
    EndProgram(1);
  };
  if (const Status listening = StartLocalServer(tree, ended); !listening) ended(listening.error());
}

}  // namespace korvane::program
