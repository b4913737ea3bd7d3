// What one job, and the label folder, may use in all: labels, bytes written, decoded picture
// pixels and time spent fetching pictures. Each budget is reported in the job's answer and log.

#include "core/job_report.h"
#include "sim/folder_job_runner.h"
#include "sim/label_folder.h"
#include "core/job_endpoint.h"
#include "core/printer.h"
#include "core/tests/test_support.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using nlohmann::json;

json Cmd(const std::string& name, json value) { return json{{name, std::move(value)}}; }

// One opened, sized job around `body`.
json Job(std::initializer_list<json> body) {
  // The label is 200 dots wide and 120 high, so drawing it costs 24000 pixels; the drawing budgets
  // in the cases below are reckoned from that.
  json list = json::array(
      {Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "120,0,0,false"), Cmd("PTK_SetLabelWidth", 200)});
  for (const auto& c : body) list.push_back(c);
  list.push_back(Cmd("PTK_CloseUSBPort", ""));
  return list;
}

// The encoded picture is the last field of this command, whereas AddressPicture puts its address
// in the fourth.
json DataPicture(const std::string& png) {
  return Cmd("PTK_AnyGraphicsPrint_Base64", "0,0,p,0,0,0,0," + testing::Base64(png));
}
// A different n gives a different address, so four calls ask for four pictures. Nothing has to
// listen there: the tests put their own fetcher in the printer.
json AddressPicture(int n) {
  return Cmd("PTK_AnyGraphicsPrint", "0,0,p,http://127.0.0.1:9/" + std::to_string(n) + ".png,0,0,0,0");
}

// Looks for part of a message, so a case names just the sentence with the limit in it.
bool Mentions(const std::vector<Problem>& problems, const std::string& text) {
  for (const auto& p : problems)
    if (p.message.find(text) != std::string::npos) return true;
  return false;
}

// A fetcher that never gets an answer: it waits out whatever time it is given.
Result<std::string> NeverAnswers(std::string_view, const FetchLimits& limits) {
  // A printer that passed on more time than its budget would sleep here for up to 2 s and miss the
  // time bound in the budget test; the cap keeps such a failure short.
  std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(limits.timeout, 2s));
  return Fail("timed out");
}

// Test name and process id keep tests and parallel runs apart. The folder is removed here but not
// created, and the test has to remove it again at its end.
fs::path FreshFolder() {
  fs::path folder =
      fs::temp_directory_path() /
      ("printer-sim-budget-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
       std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

// Runs one job per budget with the other limits at their defaults, and checks the report, the
// labels that reached the sink and the JSON made from the report.
TEST(JobBudgets, EachBudgetStopsWhatWouldExceedItAndSaysSo) {
  const std::string red = testing::SolidPng(100, 100, 1, 0, 0), blue = testing::SolidPng(100, 100, 0, 0, 1);
  struct Case {
    std::string name;
    JobLimits limits;
    json commands;
    // Together these are all the labels the job asks for: a label that was stopped is counted, not
    // forgotten.
    long printed, notPrinted;
    std::string error;  // "" when the job stays within its budgets
  };
  // In "picture pixels" each picture has 100 x 100 = 10000 pixels, so the second would make 20000
  // and is left out, yet the label still prints. Repeating one picture stays at 10000. "Drawing
  // work" asks for 1 + 1 + 3 + 1 = 6 labels and has pixels for two. In the QR case the label's own
  // 24000 pixels would fit in 100000, so it must be the encoding that goes past the budget.
  const Case cases[] = {
      {"labels",
       {.labels = 3},
       Job({Cmd("PTK_PrintLabel", "65535,65535")}),
       3,
       65535L * 65535 - 3,
       "a job prints at most 3 labels"},
      {"labels over several prints",
       {.labels = 3},
       Job({Cmd("PTK_PrintLabel", "1,2"), Cmd("PTK_PrintLabel", "1,2")}),
       3,
       1,
       "a job prints at most 3 labels"},
      {"bytes written", {.bytesWritten = 1}, Job({Cmd("PTK_PrintLabel", "1,5")}), 0, 5, "a job writes at most 1 bytes"},
      {"picture pixels",
       {.picturePixels = 15000},
       Job({DataPicture(red), DataPicture(blue), Cmd("PTK_PrintLabel", "1,1")}),
       1,
       0,
       "a job decodes at most 15000 pixels of pictures"},
      {"the same picture on every label counts once",
       {.picturePixels = 15000},
       Job({DataPicture(red), Cmd("PTK_PrintLabel", "1,1"), DataPicture(red), Cmd("PTK_PrintLabel", "1,1"),
            DataPicture(red), Cmd("PTK_PrintLabel", "1,1")}),
       3,
       0,
       ""},
      {"drawing work",
       {.drawPixels = 2 * 200 * 120},  // two labels of 200 x 120 dots
       Job({Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_PrintLabel", "1,3"),
            Cmd("PTK_PrintLabel", "1,1")}),
       2,
       4,
       "a job draws at most 48000 pixels"},
      {"QR encoding counts as drawing work",
       {.drawPixels = 100000},  // a version-40 code is 177 x 177 modules
       Job({Cmd("PTK_DrawBar2D_QR", "0,0,0,40,0,1,0,1,8,a"), Cmd("PTK_PrintLabel", "1,1")}),
       0,
       1,
       "a job draws at most 100000 pixels"},
      {"fetch time",
       {.fetchTime = 300ms},
       Job({AddressPicture(1), AddressPicture(2), AddressPicture(3), AddressPicture(4), Cmd("PTK_PrintLabel", "1,1")}),
       1,
       0,
       "a job spends at most 300 ms fetching pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Renderer, printer and sink are made anew for each case, so no picture or count carries over
    // from the one before.
    LabelRenderer renderer;
    int fetches = 0;
    Printer printer(
        renderer,
        [&fetches](std::string_view url, const FetchLimits& limits) {
          ++fetches;
          return NeverAnswers(url, limits);
        },
        c.limits);
    testing::MemorySink sink;
    const std::vector<CommandEntry> job = testing::Commands(c.commands);
    ASSERT_FALSE(job.empty());
    const auto started = std::chrono::steady_clock::now();
    JobReport report = printer.Run(job, sink);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(report.labelsPrinted, c.printed);
    // The report's count is held against what the sink really received.
    EXPECT_EQ(static_cast<long>(sink.labels.size()), c.printed);
    EXPECT_EQ(report.labelsNotPrinted, c.notPrinted);
    if (c.error.empty()) {
      EXPECT_TRUE(report.errors.empty()) << report.errors[0].message;
    } else {
      EXPECT_TRUE(Mentions(report.errors, c.error)) << (report.errors.empty() ? "no error" : report.errors[0].message);
      // The answer and the log line carry the same report.
      const std::string text = ReportJson(1, report).dump();
      EXPECT_NE(text.find(c.error), std::string::npos);
      // dump() without an indent puts no space after the colon, so key and number can be searched
      // for as one text.
      EXPECT_NE(text.find("\"labelsNotPrinted\":" + std::to_string(c.notPrinted)), std::string::npos);
    }
    if (c.name == "fetch time") {
      // The first fetch waits out the whole 300 ms, which leaves no time for the other three
      // addresses.
      EXPECT_EQ(fetches, 1) << "later fetches were tried after the time was used up";
    }
  }
}

// Stores up to `room` labels and counts every label it is offered.
class SmallSink : public LabelSink {
 public:
  SmallSink(long room, bool failing) : room_(room), failing_(failing) {}
  Status Store(const PrintedLabel&) override {
    // Counted before the refusal, so offered also shows labels that were drawn in vain.
    ++offered;
    if (failing_ || stored >= room_) return Fail("no room");
    ++stored;
    return {};
  }
  // Leaves failing_ out on purpose of the answer: a failing sink claims to have room, and the
  // printer learns of the trouble from Store.
  Status HasRoom() const override {
    if (stored < room_) return {};
    return Fail("no room");
  }
  long offered = 0, stored = 0;

 private:
  long room_;
  bool failing_;
};

// Covers both ways a sink can refuse: HasRoom says no before a label is drawn, or Store fails
// after it was drawn.
TEST(JobBudgets, NothingIsDrawnThatCannotBeStored) {
  LabelRenderer renderer;
  Printer printer(renderer, NeverAnswers);
  const std::vector<CommandEntry> job = testing::Commands(
      Job({Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_PrintLabel", "1,2")}));
  ASSERT_FALSE(job.empty());
  const struct {
    const char* name;
    long room;
    bool failing;
    long stored;
  } cases[] = {{"the sink is full after one label", 1, false, 1}, {"storing fails", 10, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallSink sink(c.room, c.failing);
    JobReport report = printer.Run(job, sink);
    EXPECT_EQ(report.labelsPrinted, c.stored);
    // The job asks for 1 + 1 + 2 = 4 labels; those not stored are reported, whichever way the sink
    // refused.
    EXPECT_EQ(report.labelsNotPrinted, 4 - c.stored);
    // A label is drawn only to be offered; after the first refusal none is drawn.
    EXPECT_EQ(sink.offered, c.failing ? 1 : c.stored);
  }
}

// Opens the same folder again and again with different limits, so that what earlier jobs left
// behind has to be counted from the disk.
TEST(FolderBudgets, LabelsPastTheFolderLimitsAreNotStoredOldFilesIncluded) {
  const fs::path path = FreshFolder();
  LabelRenderer renderer;
  Printer printer(renderer, NeverAnswers);
  const std::vector<CommandEntry> job = testing::Commands(Job({Cmd("PTK_PrintLabel", "1,5")}));
  // The order matters: BeginJob sets the number that the sink puts into file names and log lines
  // while the printer runs, and EndJob then closes the job with its report.
  const auto print = [&](LabelFolder& folder) {
    const long number = folder.BeginJob();
    JobReport report = printer.Run(job, folder.Sink());
    folder.EndJob(number, report);
    return report;
  };
  {
    LabelFolder folder(path, {.labels = 2});
    ASSERT_TRUE(folder.Open());
    JobReport report = print(folder);
    EXPECT_EQ(report.labelsPrinted, 2);
    EXPECT_EQ(report.labelsNotPrinted, 3);
    EXPECT_TRUE(Mentions(report.errors, "the label folder holds at most 2 labels"));
  }
  {
    // Reopened with room for one more: the two already there count.
    LabelFolder folder(path, {.labels = 3});
    ASSERT_TRUE(folder.Open());
    EXPECT_EQ(folder.labelsHeld(), 2);
    // Two of three places are taken, so one of the five labels is stored.
    EXPECT_EQ(print(folder).labelsPrinted, 1);
  }
  {
    LabelFolder probe(path);
    ASSERT_TRUE(probe.Open());
    // The limit equals what the folder already holds, log included, so not a byte is left. The
    // probe starts no job and therefore adds nothing.
    LabelFolder full(path, {.bytes = probe.bytesHeld()});
    ASSERT_TRUE(full.Open());
    JobReport report = print(full);
    EXPECT_EQ(report.labelsPrinted, 0);
    EXPECT_TRUE(
        Mentions(report.errors, "the label folder holds at most " + std::to_string(probe.bytesHeld()) + " bytes"));
  }
  // Every job, stopped or not, has its line in the log.
  std::ifstream log(path / "jobs.jsonl");
  int jobs = 0;
  // Label lines have the type "label" and add 0; a job's line adds 1.
  for (std::string line; std::getline(log, line);) jobs += json::parse(line)["type"] == "job";
  EXPECT_EQ(jobs, 3);
  // Three pictures and the log. This also shows that the second job got a new number, or its first
  // label would have replaced the first job's, and that no partly written picture stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path), fs::directory_iterator()), 3 + 1);
  fs::remove_all(path);
}

// Sends real requests over a socket, because the answer to an oversized body has to be seen as a
// page would get it.
TEST(ServiceAnswers, EveryAnswerToAnAllowedPageCarriesCors) {
  const fs::path path = FreshFolder();
  LabelRenderer renderer;
  Printer printer(renderer, NeverAnswers);
  LabelFolder folder(path);
  ASSERT_TRUE(folder.Open());
  JobEndpoint service(OriginPolicy(), FolderJobRunner(printer, folder));
  net::ServerLimits limits;
  // Lies between the body sizes used below: 10 bytes reach the service's own checks, 5000 are
  // answered with 413.
  limits.bodyLimit = 1000;
  net::HttpServer server([&service](const net::Request& r) { return service.Handle(r); }, limits,
                         [&service](const net::Request* r, net::Response& res) { service.AllowReading(r, res); });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  // Run blocks until Stop is called, so it gets its own thread.
  std::thread thread([&] { (void)server.Run(); });

  namespace beast = boost::beast;
  const struct {
    std::string origin, target;
    std::size_t bodySize;
    unsigned status;
    std::string allowOrigin;
  } cases[] = {
      {"http://127.0.0.1:1314", "/postek/print", 5000, 413, "http://127.0.0.1:1314"},  // too large for the service
      {"http://localhost:1314", "/postek/print", 10, 400, "http://localhost:1314"},
      {"http://127.0.0.1:1314", "/other", 10, 404, "http://127.0.0.1:1314"},
      {"http://evil.example", "/postek/print", 5000, 413, ""},
      {"http://evil.example", "/postek/print", 10, 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.target + " " + std::to_string(c.bodySize));
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect({boost::asio::ip::make_address("127.0.0.1"), server.Port()});
    http::request<http::string_body> request(http::verb::post, c.target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::origin, c.origin);
    request.set(http::field::content_type, "application/json;charset=utf-8");
    // Spaces are not JSON, which is why even the small body from an allowed page gets 400 at the
    // right path.
    request.body() = std::string(c.bodySize, ' ');
    request.prepare_payload();
    beast::error_code ec;
    // The error is not checked, since a server may answer a too large body before taking all of
    // it. A missing answer still fails the test: an untouched response has status 200, which no
    // case expects.
    http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, ec);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(std::string(response[http::field::access_control_allow_origin]), c.allowOrigin);
  }
  // Stop comes before join, or join would wait for ever; the folder goes last, once nothing serves
  // from it.
  server.Stop();
  thread.join();
  fs::remove_all(path);
}

}  // namespace
}  // namespace korvane::print::sim
