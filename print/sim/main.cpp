// label-printer-sim: a stand-in for the printer maker's print service. It takes print jobs on
// 127.0.0.1:888 and, instead of printing, writes every label as a PNG plus a line in jobs.jsonl.

#include "sim/label_folder.h"
#include "core/label_renderer.h"
#include "core/origin_policy.h"
#include "core/picture_fetch.h"
#include "sim/folder_job_runner.h"
#include "core/printer.h"
#include "core/serve.h"

#include "base/command_line.h"
#include "log/logger.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace korvane::print;
using namespace korvane::print::sim;

// The defaults and ranges told here are repeated in Options, kOptions and ParseOptions and have to
// change together with them.
const char kUsage[] =
    "Usage: label-printer-sim [--port N] [--out DIR] [--folder-limit-mb N] [--allow-origin ORIGIN]... [--help]\n"
    "\n"
    "Stands in for the label print service: answers POST /postek/print on 127.0.0.1 and writes\n"
    "each printed label as a PNG, with one JSON line per label and per job in DIR/jobs.jsonl.\n"
    "\n"
    "  --port N               port on 127.0.0.1 (default 888; 0 picks a free one)\n"
    "  --out DIR              folder for the pictures and the job log (default ./labels)\n"
    "  --folder-limit-mb N    most the folder may hold, old files included (default 1024);\n"
    "                         labels past it are not stored, and their jobs say so\n"
    "  --allow-origin ORIGIN  also accept jobs from web pages of ORIGIN (repeatable); always\n"
    "                         accepted: http://127.0.0.1:1314 and http://localhost:1314\n"
    "  --help                 this text\n";

struct Options {
  unsigned port = 888;
  std::string out = "labels";
  std::uint64_t folderLimitMb = 1024;
  std::vector<std::string> origins;
  bool help = false;
};

// Each name here has its branch in ParseOptions; a new one needs a branch there too, or its value
// is dropped without a word.
constexpr korvane::OptionSpec kOptions[] = {
    {"--port", "a number from 0 to 65535"},
    {"--out", "a folder"},
    {"--folder-limit-mb", "a number from 1 to 16777216"},
    {"--allow-origin", "an origin such as http://127.0.0.1:5173"},
    {"--help"},
};

// Starts from the defaults in Options and overwrites what was given; the first bad value ends it
// with an error that main prints above the usage text.
korvane::Result<Options> ParseOptions(int argc, char** argv) {
  using korvane::Fail;
  const auto given = korvane::ReadCommandLine(argc, argv, kOptions);
  if (!given) return Fail(given.error());
  Options options;
  for (const auto& [name, raw] : *given) {
    const std::string value = raw.value_or("");
    if (name == "--help") {
      options.help = true;
    } else if (name == "--port") {
      char* end = nullptr;
      unsigned long port = std::strtoul(value.c_str(), &end, 10);
      // An empty value has to be refused by itself: strtoul reads it as 0 with nothing left over,
      // which would pass as "any free port". Numbers too large for the type come back as its
      // maximum and fail the range check.
      if (value.empty() || *end != '\0' || port > 65535) return Fail("--port needs a number from 0 to 65535");
      options.port = unsigned(port);
    } else if (name == "--out") {
      if (value.empty()) return Fail("--out needs a folder");
      options.out = value;
    } else if (name == "--folder-limit-mb") {
      char* end = nullptr;
      unsigned long long megabytes = std::strtoull(value.c_str(), &end, 10);
      // The upper bound is 16777216 MB; shifted left by 20 in main it becomes 2^44 bytes, well
      // within 64 bits.
      if (value.empty() || *end != '\0' || megabytes == 0 || megabytes > (1ull << 24))
        return Fail("--folder-limit-mb needs a number from 1 to 16777216");
      options.folderLimitMb = megabytes;
    } else if (name == "--allow-origin") {
      // Checked here so that a mistyped origin stops the start; the text itself is passed on as
      // given.
      if (!NormalizeOrigin(value)) return Fail("--allow-origin needs an origin such as http://127.0.0.1:5173");
      options.origins.push_back(value);
    }
  }
  return options;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 when the folder cannot be opened, 0 after --help,
// otherwise what Serve returns.
int main(int argc, char** argv) {
  const korvane::Result<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "label-printer-sim: %s\n\n%s", parsed.error().c_str(), kUsage);
    return 2;
  }
  const Options& options = *parsed;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // A POSIX thread inherits the signal mask of the thread that starts it, so blocking comes before
  // anything else is set up.
  BlockStopSignals();
  FolderLimits folderLimits;
  // Megabytes to bytes: 1024 becomes 1073741824. The label count keeps its default from
  // FolderLimits.
  folderLimits.bytes = options.folderLimitMb << 20;
  LabelFolder folder(options.out, folderLimits);
  if (const korvane::Status opened = folder.Open(); !opened) {
    korvane::log::Printf("label-printer-sim: %s", opened.error().c_str());
    return 1;
  }
  LabelRenderer renderer;
  Printer printer(renderer, FetchPicture);
  OriginPolicy origins(options.origins);
  // Declared last, so it is destroyed before the printer and folder its runner was made from.
  JobEndpoint service(origins, FolderJobRunner(printer, folder));

  // The port comes as an argument because options.port may be 0. The shift in the message rounds
  // down: a folder holding 900 KB shows as 0 MB used.
  return Serve("label-printer-sim", argv[0], options.port, service, [&](unsigned port) {
    std::string accepted;
    for (const auto& origin : origins.origins()) accepted += (accepted.empty() ? "" : ", ") + origin;
    korvane::log::Printf(
        "label-printer-sim: listening on 127.0.0.1:%u; labels go to %s (%ld labels, %llu of %llu MB used); jobs "
        "accepted from %s",
        port, std::filesystem::absolute(folder.path()).c_str(), folder.labelsHeld(),
        static_cast<unsigned long long>(folder.bytesHeld() >> 20),
        static_cast<unsigned long long>(options.folderLimitMb), accepted.c_str());
  });
}
