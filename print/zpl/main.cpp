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

// Printed whole in three places: to stdout for --help, and to stderr after the error line when the
// settings are bad or no printer is named. It goes out through fputs or as a %s argument, not as a
// format string, so text added here may hold a percent sign.
const char kUsage[] =
    "Usage: label-print-service --printer URI [--dpi N] [--darkness N] [--speed N] [--timeout S]\n"
    "                           [--verify yes|no] [--port N] [--allow-origin ORIGIN]... [--config FILE]\n"
    "                           [--append-to-file yes|no]\n"
    "\n"
    "Prints the label pages' jobs (POST /postek/print on 127.0.0.1) on a ZPL II RFID label printer,\n"
    "writing each row's EPC into the label's tag. Every job is kept, label by label, in\n"
    "$XDG_STATE_HOME/korvane/label-print-service.db (else ~/.local/state/korvane/); follow one\n"
    "with GET /postek/jobs/ID.\n"
    "\n"
    "  --printer URI          tcp://HOST[:PORT] (port 9100 when absent), cups://QUEUE (a raw queue)\n"
    "                         or file:///PATH: a device such as /dev/usb/lp0, or a file this service\n"
    "                         creates (to look at the ZPL); an existing file only with --append-to-file yes\n"
    "  --append-to-file yes|no  let a file:// printer be an existing regular file (default no)\n"
    "  --dpi N                the printer's resolution: 203, 300 (default) or 600\n"
    "  --darkness N           darkness 0-30 (~SD); the printer's own when not given\n"
    "  --speed N              print speed in inches per second, 1-14 (^PR); the printer's own when not given\n"
    "  --timeout S            seconds to connect, for the printer to take data and to answer, 1-60\n"
    "                         (default 10)\n"
    "  --verify yes|no        over tcp://, ask the printer for each tag's result and its status (default yes)\n"
    "  --port N               port on 127.0.0.1 (default 888; 0 picks a free one)\n"
    "  --allow-origin ORIGIN  also accept jobs from web pages of ORIGIN (repeatable); always\n"
    "                         accepted: http://127.0.0.1:1314 and http://localhost:1314\n"
    "  --config FILE          settings file (default ~/.config/korvane/label-print-service.conf when it\n"
    "                         exists): one \"key = value\" a line, keys as the options without \"--\"\n"
    "  --help                 this text\n";

}  // namespace

// Exit codes: 2 when the settings cannot be read or name no printer, 1 when the state folder or
// the job store cannot be had, 0 after --help, and otherwise whatever Serve returns. The order of
// the locals matters, as later ones are built on earlier ones and C++ destroys them in reverse.
int main(int argc, char** argv) {
  print::BlockStopSignals();
  auto settings = zpl::ReadSettings(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "label-print-service: %s\n\n%s", settings.error().c_str(), kUsage);
    return 2;
  }
  // Tested before the printer is, so that --help works without one.
  if (settings->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A missing printer is not an error of ReadSettings. It is caught here, where the message can
  // also name the settings file that the printer may be written into.
  if (!settings->printerGiven) {
    // The file read, else the one that would be.
    const std::string file = settings->file.value_or(zpl::DefaultSettingsFile());
    std::fprintf(stderr, "label-print-service: no printer: give --printer URI or printer = URI in %s\n\n%s",
                 file.c_str(), kUsage);
    return 2;
  }

  print::LabelRenderer renderer;
  print::Printer printer(renderer, print::FetchPicture);
  // Has to come before the endpoint is built, which is handed printer.tagRules(): the endpoint and
  // the printer then work by the same rules.
  printer.SetTagRules(zpl::ServiceTagRules());
  zpl::ZplJobRunner runner(printer, renderer, settings->service);
  auto folder = print::StateFolder();
  if (!folder) {
    log::Printf("label-print-service: %s", folder.error().c_str());
    return 1;
  }
  // Opened before the service listens, so that a store which cannot be opened ends the program
  // before any job is accepted.
  auto store = print::OpenJobStore(*folder / "label-print-service.db", "label-print-service");
  if (!store) {
    log::Printf("label-print-service: %s", store.error().c_str());
    return 1;
  }
  // The lambda holds the runner by reference, so the runner must be declared before the queue and
  // outlive it. The first star opens the Result, the second follows the pointer in it; the store,
  // too, is declared earlier and is still there while the queue is torn down.
  print::JobQueue queue(**store, [&runner](const auto& commands, print::JobProgress& progress) {
    return runner.Run(commands, progress);
  });
  print::OriginPolicy origins(settings->origins);
  print::JobEndpoint service(origins, queue, printer.tagRules());
  // Taken from the same zpl.dpi that the runner was given, so that the endpoint and the printed
  // labels agree on the resolution.
  service.SetDotsPerMm(zpl::PrinterDotsPerMm(settings->service.zpl.dpi));

  const auto& service_settings = settings->service;
  // The port comes as an argument and not from the settings, because with --port 0 the number
  // asked for is not the one in use.
  const auto listening = [&](unsigned port) {
    std::string accepted;
    // The separator goes in front of each origin but the first: A and B give "A, B".
    for (const auto& origin : origins.origins()) accepted += (accepted.empty() ? "" : ", ") + origin;
    log::Printf("label-print-service: listening on 127.0.0.1:%u; labels go to %s at %d dpi%s%s; jobs accepted from %s",
                port, service_settings.printer.text.c_str(), service_settings.zpl.dpi,
                settings->file ? "; settings from " : "", settings->file.value_or("").c_str(), accepted.c_str());
  };
  // A job under way ends at its next label, kept as interrupted, so that the service exits within
  // seconds. The queue hears it first: the job's end is then the queue's to record.
  return print::Serve("label-print-service", argv[0], settings->port, service, listening, [&queue, &runner] {
    queue.Stop();
    runner.Stop();
  });
}
