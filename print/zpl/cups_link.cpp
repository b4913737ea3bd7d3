// A CUPS queue, given the job as raw data (application/vnd.cups-raw): CUPS passes the bytes
// to the printer unchanged. The queue does not carry the printer's answers back.

#include "zpl/printer_link.h"

#include <cups/cups.h>

namespace korvane::print::zpl {
namespace {

std::string LastError() { return cupsLastErrorString() ? cupsLastErrorString() : "unknown CUPS error"; }

class CupsLink : public PrinterLink {
 public:
  CupsLink(http_t* http, std::string queue, int job, std::string name)
      : http_(http), queue_(std::move(queue)), job_(job), name_(std::move(name)) {}
  ~CupsLink() override {
    // A job that was not finished is cancelled, so that half a job never prints.
    if (job_ > 0) cupsCancelJob2(http_, queue_.c_str(), job_, 0);
    httpClose(http_);
  }

  Status Write(std::string_view bytes) override {
    // An empty chunk would end the document.
    if (bytes.empty()) return {};
    if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
      return Fail(name_ + ": " + LastError());
    return {};
  }

  Status Finish() override {
    const ipp_status_t status = cupsFinishDocument(http_, queue_.c_str());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) return Fail(name_ + ": " + LastError());
    job_ = 0;
    return {};
  }

 private:
  http_t* http_;
  std::string queue_;
  int job_;
  std::string name_;
};

}  // namespace

Result<std::unique_ptr<PrinterLink>> OpenCupsLink(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  const std::string name = "printer " + uri.text;
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, int(timeout.count()), nullptr);
  if (!http) return Fail(name + ": cannot reach the CUPS server " + cupsServer());
  httpSetTimeout(http, double(timeout.count()) / 1000.0, nullptr, nullptr);
  const int job = cupsCreateJob(http, uri.host.c_str(), "label-print-service", 0, nullptr);
  if (job <= 0) {
    const std::string why = LastError();
    httpClose(http);
    return Fail(name + ": the queue refused the job: " + why);
  }
  if (cupsStartDocument(http, uri.host.c_str(), job, "labels", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    const std::string why = LastError();
    cupsCancelJob2(http, uri.host.c_str(), job, 0);
    httpClose(http);
    return Fail(name + ": " + why);
  }
  return std::unique_ptr<PrinterLink>(std::make_unique<CupsLink>(http, uri.host, job, name));
}

}  // namespace korvane::print::zpl
