/*
 * Turns the text of a printer address into a kind, a host and a port, and opens the link that
 * belongs to the kind. Parsing looks only at the form of the text: it resolves no name and opens
 * nothing, so an address that parses may still fail in OpenLink. Each scheme has its own branch
 * that returns or fails by itself, and every failure quotes the address as given.
 */
#include "zpl/printer_link.h"

#include <algorithm>
#include <cstdlib>

namespace korvane::print::zpl {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Bytes above 0x7E fail as well, so an address is plain ASCII. Empty text passes here and is
// turned down at the end of ParsePrinterUri, as it matches no scheme.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

Result<PrinterUri> ParsePrinterUri(std::string_view uri) {
  PrinterUri parsed;
  parsed.text = std::string(uri);
  if (!Printable(uri)) return Fail("printer address \"" + parsed.text + "\" holds blanks or control characters");
  if (StartsWith(uri, "tcp://")) {
    std::string_view rest = uri.substr(6);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest, port;
    // An IPv6 literal holds colons itself, so the port is looked for only behind the bracket:
    // "[V6]:6101" gives host "V6" and port "6101".
    if (StartsWith(rest, "[")) {
      const auto close = rest.find(']');
      if (close == std::string_view::npos) return Fail("printer address \"" + parsed.text + "\": unclosed [");
      host = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
      if (!rest.empty() && rest.front() != ':') return Fail("printer address \"" + parsed.text + "\": bad port");
      if (!rest.empty()) port = rest.substr(1);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("/?#@[]") != std::string_view::npos)
      return Fail("printer address \"" + parsed.text + "\" needs a host: tcp://HOST:9100");
    if (!port.empty() || uri.back() == ':') {
      char* end = nullptr;
      const std::string digits(port);
      // strtoul stops at the first character that is no digit, so "91x" leaves end at the "x" and
      // fails. A number too large for the type comes back as the largest value and fails the range
      // test, so the cast below loses nothing.
      const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || number < 1 || number > 65535)
        return Fail("printer address \"" + parsed.text + "\": the port must be 1 to 65535");
      parsed.port = static_cast<unsigned short>(number);
    }
    parsed.kind = PrinterUri::Kind::Tcp;
    parsed.host = std::string(host);
    return parsed;
  }
  if (StartsWith(uri, "cups://")) {
    std::string_view queue = uri.substr(7);
    if (!queue.empty() && queue.back() == '/') queue.remove_suffix(1);
    // CUPS queue names: printable, no "/", "#" or blanks.
    if (queue.empty() || queue.find_first_of("/#") != std::string_view::npos)
      return Fail("printer address \"" + parsed.text + "\" needs a queue name: cups://QUEUE");
    parsed.kind = PrinterUri::Kind::Cups;
    parsed.host = std::string(queue);
    return parsed;
  }
  if (StartsWith(uri, "file://")) {
    std::string_view path = uri.substr(7);
    if (path.empty() || path.front() != '/')
      return Fail("printer address \"" + parsed.text + "\" needs an absolute path: file:///dev/usb/lp0");
    parsed.kind = PrinterUri::Kind::File;
    parsed.host = std::string(path);
    return parsed;
  }
  return Fail("printer address \"" + parsed.text + "\" is not tcp://HOST:PORT, cups://QUEUE or file:///PATH");
}

Result<std::unique_ptr<PrinterLink>> OpenLink(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  switch (uri.kind) {
    case PrinterUri::Kind::Tcp:
      return OpenTcpLink(uri, timeout);
    case PrinterUri::Kind::Cups:
      return OpenCupsLink(uri, timeout);
    case PrinterUri::Kind::File:
      return OpenFileLink(uri, timeout);
  }
  // Reached only if kind holds a value outside the enumeration; the switch returns for each named
  // one.
  return Fail("unknown kind of printer address");
}

}  // namespace korvane::print::zpl
