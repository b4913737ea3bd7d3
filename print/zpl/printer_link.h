#pragma once
// The connection to the one printer a service drives: a raw TCP socket (tcp://HOST:PORT, two-way),
// a CUPS queue taking raw data (cups://QUEUE) or a device file (file:///dev/usb/lp0).

#include "base/result.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace korvane::print::zpl {

struct PrinterUri {
  enum class Kind { Tcp, Cups, File } kind = Kind::Tcp;
  std::string host;  // tcp: name or address; cups: the queue; file: the path
  unsigned short port = 9100;
  std::string text;  // as given, to name the printer in answers
};

// tcp://HOST[:PORT] (9100 when absent; [v6] literals), cups://QUEUE, file:///ABSOLUTE/PATH.
Result<PrinterUri> ParsePrinterUri(std::string_view uri);

class PrinterLink {
 public:
  virtual ~PrinterLink() = default;
  // Whole bytes or a failure; on a failure some of them may have reached the printer.
  virtual Status Write(std::string_view bytes) = 0;
  // Whether the printer can answer over this link.
  virtual bool TwoWay() const { return false; }
  // What the printer sent, waiting up to `wait` for the first byte; "" when nothing came. A link
  // the printer closed fails.
  virtual Result<std::string> Read(std::chrono::milliseconds wait) {
    (void)wait;
    return std::string();
  }
  // Hands the job over (CUPS: closes the document). Nothing the printer did not take is
  // reported as taken: a failure here means the job may not print.
  virtual Status Finish() = 0;
};

// Opens the link for one job; `timeout` bounds the connection and every write's progress.
Result<std::unique_ptr<PrinterLink>> OpenLink(const PrinterUri& uri, std::chrono::milliseconds timeout);

Result<std::unique_ptr<PrinterLink>> OpenTcpLink(const PrinterUri& uri, std::chrono::milliseconds timeout);
Result<std::unique_ptr<PrinterLink>> OpenCupsLink(const PrinterUri& uri, std::chrono::milliseconds timeout);
Result<std::unique_ptr<PrinterLink>> OpenFileLink(const PrinterUri& uri, std::chrono::milliseconds timeout);

}  // namespace korvane::print::zpl
