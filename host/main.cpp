// The Linux entry: starts the local server and, once it listens, serves until a signal
// (--no-window) or hands over to the window.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/app.h"
#include "assets/asset_tree.h"
#include "base/command_line.h"
#include "log/logger.h"
#include "net/descriptors.h"
#include "program/local_server.h"
#include "program/window_settings.h"
#include "shell/gtk/run.h"
#include "workdir/home_folder.h"

namespace {

struct Options {
  bool noWindow = false;
  std::string assetDir;     // tests: a folder mounted as the front end's folder in place of the embedded tree
  bool automation = false;  // tests: let WebKit's WebDriver drive the window
  bool homeFolder = false;  // menu starts: work in ~/KorvaneRFID, whatever the launcher's directory
};

constexpr korvane::OptionSpec kOptions[] = {
    {"--no-window"},
    {"--asset-dir", "a folder"},
    {"--automation"},
    {"--home-folder"},
};

korvane::Result<Options> ParseOptions(int argc, char** argv) {
  const auto given = korvane::ReadCommandLine(argc, argv, kOptions);
  if (!given) return korvane::Fail(given.error());
  Options options;
  for (const auto& option : *given) {
    if (option.name == "--no-window") options.noWindow = true;
    if (option.name == "--asset-dir") options.assetDir = *option.value;
    if (option.name == "--automation") options.automation = true;
    if (option.name == "--home-folder") options.homeFolder = true;
  }
  return options;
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
  korvane::program::EndProgram(0);
}

// Runs the window until it is closed; the exit status of the process.
int RunWindow(const korvane::AssetTree& tree, const Options& options) {
  auto app = korvane::NewApp();
  korvane::shell::Settings settings = korvane::program::WindowSettings(*app, tree);
  settings.allowAutomation = options.automation;

  const auto run = korvane::shell::gtk::Run(settings);
  if (!run) {
    korvane::log::Print(run.error());
    return 1;
  }
  korvane::program::EndProgram(*run);
}

}  // namespace

int main(int argc, char** argv) {
  const korvane::Result<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "korvane-print: %s\nusage: korvane-print [--no-window] [--asset-dir DIR] [--automation] "
                 "[--home-folder]\n",
                 parsed.error().c_str());
    return 2;
  }
  const Options& options = *parsed;

  // Block the stop signals before any thread starts, so that every thread inherits the mask
  // and sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Every connection and file holds a descriptor; the common soft limit of 1,024 is soon spent.
  korvane::net::RaiseOpenFileLimit();

  static std::optional<korvane::AssetTree> assetDirTree;
  if (!options.assetDir.empty()) {
    auto loaded = korvane::AssetTree::FromDirectory(options.assetDir, korvane::kFrontEndFolder);
    if (!loaded) {
      korvane::log::Print("cannot read the asset folder " + options.assetDir + ": " + loaded.error());
      return 1;
    }
    assetDirTree = *std::move(loaded);
  }
  static const korvane::AssetTree& tree = assetDirTree ? *assetDirTree : korvane::AssetTree::Embedded();

  // After --asset-dir is read, before the server starts: the server serves the working
  // directory's folder "file".
  if (options.homeFolder) {
    if (const korvane::Status entered = korvane::workdir::EnterHomeFolder(korvane::workdir::CurrentHome()); !entered) {
      korvane::log::Print(entered.error());
      return 1;
    }
  }

  korvane::program::StartLocalServerOrEnd(tree);

  if (options.noWindow) return ServeUntilSignal();
  // The window's threads (GTK, WebKit, page calls) keep the default signal handling.
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  return RunWindow(tree, options);
}
