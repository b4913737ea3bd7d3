/*
 * Checks ParsePrinterUri against a table of addresses. Each row runs as its own test: an accepted
 * address is compared part by part, a refused one must come back in the error text.
 */
#include "zpl/printer_link.h"

#include <gtest/gtest.h>

namespace korvane::print::zpl {
namespace {

// For a row with ok false, kind, host and port are only fillers and are not compared.
struct UriCase {
  const char* uri;
  bool ok;
  PrinterUri::Kind kind;
  const char* host;
  unsigned short port;
};

class PrinterUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(PrinterUriTest, Parses) {
  const UriCase& c = GetParam();
  auto parsed = ParsePrinterUri(c.uri);
  ASSERT_EQ(parsed.has_value(), c.ok) << c.uri;
  if (!c.ok) {
    EXPECT_NE(parsed.error().find(c.uri), std::string::npos) << "the error names the address";
    return;
  }
  EXPECT_EQ(parsed->kind, c.kind);
  EXPECT_EQ(parsed->host, c.host);
  EXPECT_EQ(parsed->port, c.port);
  EXPECT_EQ(parsed->text, c.uri);
}

using K = PrinterUri::Kind;
INSTANTIATE_TEST_SUITE_P(
    Addresses, PrinterUriTest,
    ::testing::Values(UriCase{"tcp://192.168.1.50:9100", true, K::Tcp, "192.168.1.50", 9100},
                      UriCase{"tcp://printer.local", true, K::Tcp, "printer.local", 9100},
                      UriCase{"tcp://printer:6101/", true, K::Tcp, "printer", 6101},
                      UriCase{"tcp://[fe80::1]:9100", true, K::Tcp, "fe80::1", 9100},
                      UriCase{"tcp://[::1]", true, K::Tcp, "::1", 9100},
                      UriCase{"cups://Zebra_ZT411", true, K::Cups, "Zebra_ZT411", 9100},
                      UriCase{"file:///dev/usb/lp0", true, K::File, "/dev/usb/lp0", 9100},
                      UriCase{"tcp://printer:0", false, K::Tcp, "", 0},
                      UriCase{"tcp://printer:70000", false, K::Tcp, "", 0},
                      UriCase{"tcp://printer:", false, K::Tcp, "", 0}, UriCase{"tcp://:9100", false, K::Tcp, "", 0},
                      UriCase{"tcp://user@printer", false, K::Tcp, "", 0}, UriCase{"tcp://[::1", false, K::Tcp, "", 0},
                      UriCase{"tcp://a b", false, K::Tcp, "", 0}, UriCase{"cups://", false, K::Cups, "", 0},
                      UriCase{"cups://a/b", false, K::Cups, "", 0}, UriCase{"file://dev/lp0", false, K::File, "", 0},
                      UriCase{"http://printer", false, K::Tcp, "", 0}, UriCase{"", false, K::Tcp, "", 0}));

}  // namespace
}  // namespace korvane::print::zpl
