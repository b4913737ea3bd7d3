// The entry: starts the local server on a thread of its own, then serves until a signal
// (--no-window) or hands over to the window.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "assets/asset_tree.h"
#include "server/server.h"

namespace {

struct Options {
  bool noWindow = false;
};

// Returns false (after printing why) for an unknown argument.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-window") {
      options.noWindow = true;
    } else {
      std::fprintf(stderr, "korvane-print: unknown option %s\nusage: korvane-print [--no-window]\n", argv[i]);
      return false;
    }
  }
  return true;
}

// Serves until SIGINT or SIGTERM arrives.
int ServeUntilSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  std::printf("Label pages: http://127.0.0.1:1314/print.html\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  // Block the stop signals before any thread starts, so that every thread inherits the mask
  // and sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  static korvane::Server server;
  std::thread([] { server.Start("file", ":1314", "frontend/src", korvane::AssetTree::Embedded()); }).detach();

  // Until the window arrives, both forms serve only.
  return ServeUntilSignal();
}
