#include "fake_printer.h"
#include "zpl/printer_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace korvane::print::zpl {
namespace {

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

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Status PrintTo(const PrinterUri& uri, std::string_view bytes) {
  auto link = OpenLink(uri, std::chrono::seconds(1));
  if (!link) return Fail(link.error());
  if (Status written = (*link)->Write(bytes); !written) return written;
  return (*link)->Finish();
}

// A file printer is a file the service creates (later jobs append to it), or an existing file
// only when the settings allow it; a file it did not create is never written otherwise.
TEST(FilePrinter, WritesOnlyIntoFilesItCreatedUnlessAllowed) {
  const auto dir = std::filesystem::temp_directory_path() / ("print-service-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto uri = [](const std::filesystem::path& path) { return *ParsePrinterUri("file://" + path.string()); };

  const auto made = dir / "labels.zpl";
  ASSERT_TRUE(PrintTo(uri(made), "^XA1^XZ"));
  ASSERT_TRUE(PrintTo(uri(made), "^XA2^XZ"));
  EXPECT_EQ(Contents(made), "^XA1^XZ^XA2^XZ");

  const auto existing = dir / "passwd";
  std::ofstream(existing) << "root:x:0:0\n";
  const Status refused = PrintTo(uri(existing), "^XA^XZ");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is an existing file that this service did not create"), std::string::npos)
      << refused.error();
  EXPECT_EQ(Contents(existing), "root:x:0:0\n");

  PrinterUri allowed = uri(existing);
  allowed.appendToFile = true;
  ASSERT_TRUE(PrintTo(allowed, "^XA^XZ"));
  EXPECT_EQ(Contents(existing), "root:x:0:0\n^XA^XZ");

  EXPECT_FALSE(PrintTo(uri(dir), "^XA^XZ"));
  EXPECT_FALSE(PrintTo(uri("/dev/no-such-printer"), "^XA^XZ")) << "a device that is not there is not created";
  EXPECT_FALSE(std::filesystem::exists("/dev/no-such-printer"));
  std::filesystem::remove_all(dir);
}

// A printer that reads slowly but steadily (about 1 MB/s here) frees the service's send buffer of
// megabytes in steps that take longer than the time-out; it has not stalled. One that reads
// nothing has.
TEST(TcpPrinter, IsStalledOnlyWhenItTakesNoBytesForTheTimeOut) {
  using namespace std::chrono_literals;
  const std::string job(8 << 20, 'x');
  struct Case {
    const char* name;
    std::size_t readEach;  // bytes every 16 ms; 0: reads nothing
    bool stalled;
  };
  for (const Case& c : {Case{"steady", 16 * 1024, false}, Case{"silent", 0, true}}) {
    SCOPED_TRACE(c.name);
    testing::FakePrinter printer(
        [&c, &job](int fd, const std::atomic<bool>& over) {
          std::string got;
          while (!over && got.size() < job.size()) {
            std::this_thread::sleep_for(16ms);
            if (c.readEach == 0) continue;
            const std::size_t before = got.size();
            while (got.size() - before < c.readEach && testing::ReadSome(fd, got, 100) > 0) {
            }
          }
        },
        16 * 1024);
    auto link = OpenLink(*ParsePrinterUri(printer.Uri()), 1s);
    ASSERT_TRUE(link) << link.error();
    const auto started = std::chrono::steady_clock::now();
    const Status written = (*link)->Write(job);
    EXPECT_EQ(!written, c.stalled) << (written ? "written" : written.error());
    if (c.stalled) {
      EXPECT_NE(written.error().find("took no data for 1 s"), std::string::npos) << written.error();
      EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
  }
}

}  // namespace
}  // namespace korvane::print::zpl
