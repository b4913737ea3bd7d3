// label-print-service: the print service for a ZPL II RFID label printer. It takes the print
// page's jobs on 127.0.0.1:888, as the simulator does, and sends every label to the printer.

#include "core/label_renderer.h"
#include "core/origin_policy.h"
#include "core/picture_fetch.h"
#include "core/job_endpoint.h"
#include "core/printer.h"
#include "core/serve.h"
#include "zpl/settings.h"
#include "zpl/zpl_job.h"

#include "log/logger.h"

#include <cstdio>
#include <string>

namespace {

using namespace korvane;
namespace zpl = korvane::print::zpl;

const char kUsage[] =
    "Usage: label-print-service --printer URI [--dpi N] [--darkness N] [--speed N] [--timeout S]\n"
    "                           [--verify yes|no] [--port N] [--allow-origin ORIGIN]... [--config FILE]\n"
    "\n"
    "Prints the label pages' jobs (POST /postek/print on 127.0.0.1) on a ZPL II RFID label printer,\n"
    "writing each row's EPC into the label's tag.\n"
    "\n"
    "  --printer URI          tcp://HOST[:PORT] (port 9100 when absent), cups://QUEUE (a raw queue)\n"
    "                         or file:///dev/usb/lp0\n"
    "  --dpi N                the printer's resolution: 203, 300 (default) or 600\n"
    "  --darkness N           darkness 0-30 (~SD); the printer's own when not given\n"
    "  --speed N              print speed in inches per second, 1-14 (^PR); the printer's own when not given\n"
    "  --timeout S            seconds to connect, for the printer to take data and to answer (default 10)\n"
    "  --verify yes|no        over tcp://, ask the printer for each tag's result and its status (default yes)\n"
    "  --port N               port on 127.0.0.1 (default 888; 0 picks a free one)\n"
    "  --allow-origin ORIGIN  also accept jobs from web pages of ORIGIN (repeatable); always\n"
    "                         accepted: http://127.0.0.1:1314 and http://localhost:1314\n"
    "  --config FILE          settings file (default ~/.config/korvane/label-print-service.conf when it\n"
    "                         exists): one \"key = value\" a line, keys as the options without \"--\"\n"
    "  --help                 this text\n";

}  // namespace

int main(int argc, char** argv) {
  print::BlockStopSignals();
  auto settings = zpl::ReadSettings(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "label-print-service: %s\n\n%s", settings.error().c_str(), kUsage);
    return 2;
  }
  if (settings->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!settings->printerGiven) {
    std::fprintf(stderr, "label-print-service: no printer: give --printer URI or printer = URI in %s\n\n%s",
                 zpl::DefaultSettingsFile().c_str(), kUsage);
    return 2;
  }

  print::LabelRenderer renderer;
  print::Printer printer(renderer, print::FetchPicture);
  // Any Gen2 tag takes the job's EPC if it is whole 16-bit words; data that no tag takes is not
  // printed at all (a VOID label would waste a tag).
  printer.SetTagRules({print::kGen2MaxEpcBits, false});
  zpl::ZplJobRunner runner(printer, renderer, settings->service);
  print::OriginPolicy origins(settings->origins);
  print::JobEndpoint service(origins, [&runner](const auto& commands) { return runner.Run(commands); });

  const auto& service_settings = settings->service;
  return print::Serve("label-print-service", argv[0], settings->port, service, [&](unsigned port) {
    std::string accepted;
    for (const auto& origin : origins.origins()) accepted += (accepted.empty() ? "" : ", ") + origin;
    log::Printf("label-print-service: listening on 127.0.0.1:%u; labels go to %s at %d dpi%s%s; jobs accepted from %s",
                port, service_settings.printer.text.c_str(), service_settings.zpl.dpi,
                settings->file.empty() ? "" : "; settings from ", settings->file.c_str(), accepted.c_str());
  });
}
