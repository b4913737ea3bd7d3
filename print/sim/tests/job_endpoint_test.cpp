/*
 * Tests the print service's HTTP side: which origins and host names are answered, how jobs are
 * queued, recorded and found again, and how it behaves with a full disk or under many connections.
 * Most tests hand requests straight to a JobEndpoint built by the fixture, whose queue prints into
 * a temporary folder. A posted job is answered while still waiting, so tests poll its record until
 * it is finished before they look at results. The load tests run a real server on a free port and
 * hold the first job inside its picture fetch.
 */
#include "core/job_endpoint.h"
#include "core/serve.h"
#include "core/tests/test_support.h"
#include "sim/folder_job_runner.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <sys/resource.h>
#include <thread>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using nlohmann::json;

// The smallest good job: one label, no tag and no picture, so printing it never calls the fetcher.
const std::string kJob = testing::RequestBody(json::array({
    {{"PTK_OpenUSBPort", 255}},
    {{"PTK_SetLabelHeight", "420,60,0,false"}},
    {{"PTK_SetLabelWidth", 780}},
    {{"PTK_PrintLabel", "1,1"}},
    {{"PTK_CloseUSBPort", ""}},
}));

// An empty origin leaves the header out, as a local tool would, and an empty body leaves out the
// content type. The payload is prepared last because the length is taken from the body.
net::Request MakeRequest(http::verb method, const std::string& target, const std::string& origin,
                         const std::string& body = "") {
  net::Request request(method, target, 11);
  if (!origin.empty()) request.set(http::field::origin, origin);
  if (!body.empty()) request.set(http::field::content_type, "application/json;charset=utf-8");
  request.body() = body;
  request.prepare_payload();
  return request;
}

// What a browser sends before the real request: OPTIONS with the method it wants to use and,
// unless empty, the headers.
net::Request MakePreflight(const std::string& origin, const std::string& method = "POST",
                           const std::string& headers = "content-type") {
  net::Request request = MakeRequest(http::verb::options, "/postek/print", origin);
  request.set(http::field::access_control_request_method, method);
  if (!headers.empty()) request.set(http::field::access_control_request_headers, headers);
  return request;
}

// A missing header and an empty one both give "", so a test can expect "" to say that nothing was
// allowed.
std::string Header(const net::Response& response, http::field field) {
  auto it = response.find(field);
  return it == response.end() ? "" : std::string(it->value());
}

// A folder removed before and after the test.
struct FreshFolder {
  // Removing first clears what a run that was killed may have left under the same process id.
  explicit FreshFolder(fs::path where) : path(std::move(where)) { fs::remove_all(path); }
  ~FreshFolder() { fs::remove_all(path); }
  fs::path path;
};

// Throws rather than asserts: it returns a value and is called from a member initialiser, where
// gtest's ASSERT macros cannot be used.
std::unique_ptr<JobStore> OpenStore(const fs::path& folder) {
  auto store = JobStore::Open(folder / "jobs.db");
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

// A whole service without a network: requests go in through service_, jobs pass through queue_ to
// the printer, and pictures and log end up in folder_. Each test gets a new one, so its first job
// is number 1.
class PrintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Open()); }
  long Pictures() const {
    long count = 0;
    // The folder also holds the log and the job database, so files are counted by extension.
    for (const auto& entry : fs::directory_iterator(fresh_.path)) count += entry.path().extension() == ".png";
    return count;
  }
  // Works before the first job too: opening the folder has already created the log.
  std::uintmax_t LogSize() const { return fs::file_size(folder_.LogPath()); }
  // The job's record once it is finished (bounded wait).
  json Finished(long id) {
    const std::string target = "/postek/jobs/" + std::to_string(id);
    json record = json::parse(service_.Handle(MakeRequest(http::verb::get, target, "")).body().view());
    // Asks again with the version it last saw, and the service holds the request for up to 200 ms
    // until there is a newer one. After 100 rounds, about 20 s, it gives up and returns the
    // unfinished record, so callers have to check the state.
    for (int i = 0; i < 100 && (record["state"] == "waiting" || record["state"] == "printing"); ++i)
      record = json::parse(
          service_.Handle(MakeRequest(http::verb::get, target + "?since=" + record["version"].dump() + "&wait=200", ""))
              .body()
              .view());
    return record;
  }

  // The order of these members matters. Each is built from those above it, and destruction runs
  // the other way: service and queue go before the store, folder and printer they use, and the
  // directory is removed last of all.
  FreshFolder fresh_{fs::temp_directory_path() / ("printer-sim-service-" + std::to_string(::getpid()))};
  LabelRenderer renderer_;
  Printer printer_{renderer_, FetchPicture};
  LabelFolder folder_{fresh_.path};
  std::unique_ptr<print::JobStore> store_ = OpenStore(fresh_.path);
  print::JobQueue queue_{*store_, FolderJobRunner(printer_, folder_)};
  // The origin is given with a slash at its end, but the tests send it without one, as browsers
  // do; both have to mean the same.
  JobEndpoint service_{OriginPolicy({"http://127.0.0.1:5173/"}), queue_, printer_.tagRules()};
};

// Pages draw the label at the printer's resolution: 12 dots a millimetre unless the service says
// otherwise; a page of an allowed origin may ask, another may not.
TEST_F(PrintServiceTest, ThePrinterTellsItsDotsPerMillimetre) {
  auto ask = [&](http::verb method, const std::string& origin) {
    return service_.Handle(MakeRequest(method, "/postek/printer", origin));
  };
  net::Response answer = ask(http::verb::get, "");
  EXPECT_EQ(answer.result(), http::status::ok);
  EXPECT_EQ(json::parse(answer.body().view()), json({{"dotsPerMm", 12}}));
  // Takes effect for the next question, without a restart.
  service_.SetDotsPerMm(8);
  answer = ask(http::verb::get, "http://127.0.0.1:5173");
  EXPECT_EQ(answer.result(), http::status::ok);
  EXPECT_EQ(json::parse(answer.body().view()), json({{"dotsPerMm", 8}}));
  EXPECT_EQ(ask(http::verb::post, "").result(), http::status::method_not_allowed);
  // Which characters no face draws: here a code point no face has, among ideographs and letters.
  answer = service_.Handle(MakeRequest(http::verb::get, "/postek/printer?chars=%E5%8C%BBA%CD%B8%E9%99%A2", ""));
  EXPECT_EQ(answer.result(), http::status::ok);
  // In the query, CD B8 is the UTF-8 form of U+0378, the one character reported; the ideographs
  // and the letter A around it are left out of the answer.
  EXPECT_EQ(json::parse(answer.body().view()), json({{"dotsPerMm", 8}, {"missing", "\u0378"}}));
  // 16385 characters, one more than 2 to the power of 14, are refused as a bad request.
  answer = service_.Handle(MakeRequest(http::verb::get, "/postek/printer?chars=" + std::string(16385, 'a'), ""));
  EXPECT_EQ(answer.result(), http::status::bad_request);
  EXPECT_EQ(ask(http::verb::get, "http://evil.example").result(), http::status::forbidden);
}

// The first two origins are accepted by default; the third was given to the fixture's policy.
TEST_F(PrintServiceTest, PreflightFromTheAssetServerIsLetThrough) {
  for (const std::string origin : {"http://127.0.0.1:1314", "http://localhost:1314", "http://127.0.0.1:5173"}) {
    net::Response response = service_.Handle(MakePreflight(origin, "POST", "content-type,accept"));
    EXPECT_EQ(response.result(), http::status::no_content) << origin;
    // The answer repeats the asking origin itself, not a wildcard.
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), origin);
    EXPECT_NE(Header(response, http::field::access_control_allow_methods).find("POST"), std::string::npos);
    EXPECT_NE(Header(response, http::field::access_control_allow_headers).find("Content-Type"), std::string::npos);
    // The answer differs by origin, so a cache must not give one page's answer to another.
    EXPECT_EQ(Header(response, http::field::vary), "Origin");
  }
}

TEST_F(PrintServiceTest, PreflightIsRefusedForOtherOriginsMethodsAndHeaders) {
  // A refusal is told to an allowed page like any other answer (a preflight that is not 2xx lets
  // nothing through); other origins learn nothing.
  struct Case {
    // The refused origins differ from an allowed one in a single part: the port, the scheme, or a
    // slash at the end. The slash is forgiven in the configured list but not in a request. An
    // OPTIONS request that names no method is no preflight and gets 400, with or without an
    // origin.
    net::Request request;
    http::status status;
    std::string allowOrigin;
  } cases[] = {
      {MakePreflight("http://evil.example"), http::status::forbidden, ""},
      {MakePreflight("http://127.0.0.1:1315"), http::status::forbidden, ""},
      {MakePreflight("https://127.0.0.1:1314"), http::status::forbidden, ""},
      {MakePreflight("null"), http::status::forbidden, ""},
      {MakePreflight("http://127.0.0.1:1314/"), http::status::forbidden, ""},
      {MakePreflight("http://127.0.0.1:1314", "PUT"), http::status::forbidden, "http://127.0.0.1:1314"},
      {MakePreflight("http://127.0.0.1:1314", "POST", "content-type,x-token"), http::status::forbidden,
       "http://127.0.0.1:1314"},
      {MakeRequest(http::verb::options, "/postek/print", "http://127.0.0.1:1314"), http::status::bad_request,
       "http://127.0.0.1:1314"},
      {MakeRequest(http::verb::options, "/postek/print", ""), http::status::bad_request, ""},
  };
  for (const auto& c : cases) {
    net::Response response = service_.Handle(c.request);
    EXPECT_EQ(response.result(), c.status) << c.request;
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), c.allowOrigin) << c.request;
    // Even an allowed page is told no methods when its preflight is refused.
    EXPECT_EQ(Header(response, http::field::access_control_allow_methods), "") << c.request;
  }
}

TEST_F(PrintServiceTest, PreflightAnswersThePrivateNetworkQuestion) {
  net::Request request = MakePreflight("http://127.0.0.1:1314");
  // A browser may add this question when a page reaches into a more private network; without the
  // matching answer it would hold back the real request.
  request.set("Access-Control-Request-Private-Network", "true");
  net::Response response = service_.Handle(request);
  EXPECT_EQ(response.result(), http::status::no_content);
  EXPECT_EQ(std::string(response["Access-Control-Allow-Private-Network"]), "true");
}

// A page of an allowed origin and a tool that sends no origin at all both get their job printed;
// the page alone gets the header that lets it read the answer.
TEST_F(PrintServiceTest, AllowedOriginsAndLocalToolsPrint) {
  net::Response fromPage =
      service_.Handle(MakeRequest(http::verb::post, "/postek/print", "http://127.0.0.1:1314", kJob));
  EXPECT_EQ(fromPage.result(), http::status::ok);
  EXPECT_EQ(Header(fromPage, http::field::access_control_allow_origin), "http://127.0.0.1:1314");
  json answer = json::parse(fromPage.body().view());
  EXPECT_EQ(answer["job"], 1);
  EXPECT_EQ(answer["jobUrl"], "/postek/jobs/1");
  // The answer is given when the job is accepted, not when it is printed, so the state here is
  // "waiting" however fast the printer is.
  EXPECT_EQ(answer["state"], "waiting");
  EXPECT_EQ(answer["labels"], 1);
  EXPECT_EQ(answer["errors"], json::array());

  net::Response fromCurl = service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", kJob));
  EXPECT_EQ(fromCurl.result(), http::status::ok);
  EXPECT_EQ(Header(fromCurl, http::field::access_control_allow_origin), "");
  EXPECT_EQ(json::parse(fromCurl.body().view())["job"], 2);
  // The pictures can be counted once both jobs are finished; before that the number depends on
  // timing.
  EXPECT_EQ(Finished(1)["state"], "done");
  const json second = Finished(2);
  EXPECT_EQ(second["state"], "done");
  EXPECT_EQ(second["counts"]["printed"], 1);
  EXPECT_EQ(Pictures(), 2);
}

TEST_F(PrintServiceTest, OtherOriginsPrintNothing) {
  const auto logBefore = LogSize();
  // The last origin begins with an allowed one, so comparing just the beginning would let it
  // through.
  for (const std::string origin : {"http://evil.example", "null", "http://localhost:1314.evil.example"}) {
    net::Response response = service_.Handle(MakeRequest(http::verb::post, "/postek/print", origin, kJob));
    EXPECT_EQ(response.result(), http::status::forbidden) << origin;
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), "");
  }
  EXPECT_EQ(Pictures(), 0);
  // Refused requests leave no trace in the folder's log either.
  EXPECT_EQ(LogSize(), logBefore);
}

TEST_F(PrintServiceTest, MalformedBodiesGet400AndPrintNothing) {
  // Three ways to be malformed: JSON that breaks off, a body without printparams, and a command
  // object with two keys where one is expected.
  for (const std::string& body : {std::string("{"), std::string(R"({"reqParam":"1"})"),
                                  std::string(R"({"reqParam":"1","printparams":"[{\"a\":1,\"b\":2}]"})")}) {
    net::Response response =
        service_.Handle(MakeRequest(http::verb::post, "/postek/print", "http://localhost:1314", body));
    EXPECT_EQ(response.result(), http::status::bad_request) << body;
    EXPECT_TRUE(json::parse(response.body().view()).contains("error"));
    // An allowed page may read why its job was refused.
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), "http://localhost:1314");
  }
  EXPECT_EQ(Pictures(), 0);
  EXPECT_EQ(LogSize(), 0u);
  // The next good job is still job 1.
  net::Response response = service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", kJob));
  EXPECT_EQ(json::parse(response.body().view())["job"], 1);
  // Lets the job end before the fixture is taken down.
  Finished(1);
}

TEST_F(PrintServiceTest, OtherPathsAndMethods) {
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::get, "/postek/print", "")).result(),
            http::status::method_not_allowed);
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::post, "/print", "", kJob)).result(), http::status::not_found);
  // A query after the print path is ignored and the job is taken, which also creates job 1 for the
  // cases below.
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::post, "/postek/print?x=1", "", kJob)).result(), http::status::ok);
  Finished(1);
  // Job 1 exists and job 2 does not. A known path with the wrong method gets 405, a number that is
  // unknown or not a number gets 404, and a search that names no code gets 400.
  const struct {
    http::verb method;
    std::string target;
    http::status status;
  } cases[] = {
      {http::verb::get, "/postek/jobs/1", http::status::ok},
      {http::verb::get, "/postek/jobs/2", http::status::not_found},
      {http::verb::get, "/postek/jobs/x1", http::status::not_found},
      {http::verb::post, "/postek/jobs/1", http::status::method_not_allowed},
      {http::verb::get, "/postek/jobs/1/cancel", http::status::method_not_allowed},
      {http::verb::post, "/postek/jobs/2/cancel", http::status::not_found},
      {http::verb::get, "/postek/jobs", http::status::bad_request},
      {http::verb::delete_, "/postek/jobs?epc=AB", http::status::method_not_allowed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service_.Handle(MakeRequest(c.method, c.target, "")).result(), c.status) << c.target;
}

TEST(ServiceHost, OnlyTheLoopbackNamesWithTheServicesPort) {
  const struct {
    const char* host;
    bool known;
  } cases[] = {
      {"127.0.0.1:888", true},
      {"localhost:888", true},
      {"LOCALHOST:888", true},
      {"[::1]:888", true},
      {"[0:0:0:0:0:0:0:1]:888", true},
      {"127.0.0.1", false},  // port 80
      {"127.0.0.1:1314", false},
      {"127.0.0.2:888", false},
      {"192.168.1.20:888", false},
      {"evil.example:888", false},
      {"localhost.evil.example:888", false},
      {"127.0.0.1.evil.example:888", false},
      {"[::2]:888", false},
      {"[fe80::1%25lo]:888", false},
      {"127.0.0.1:888\x01", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServiceHost(c.host, 888), c.known) << c.host;
  // With no port, or nothing after the colon, the port is 80, HTTP's default, so these match a
  // service on port 80.
  EXPECT_TRUE(IsServiceHost("127.0.0.1", 80));
  EXPECT_TRUE(IsServiceHost("localhost:", 80));
}

// A job of labels holding these codes ("" for a label without a tag write).
std::string JobOf(const std::vector<std::string>& codes) {
  json commands = json::array({{{"PTK_OpenUSBPort", 255}}});
  // One label per code, each with its own size commands and its own print, so code i ends up on
  // label i + 1 of the record.
  for (const auto& code : codes) {
    commands.push_back({{"PTK_SetLabelHeight", "420,60,0,false"}});
    commands.push_back({{"PTK_SetLabelWidth", 780}});
    if (!code.empty()) commands.push_back({{"PTK_RWRFIDLabel", "1,0,0,4,1," + code}});
    commands.push_back({{"PTK_PrintLabel", "1,1"}});
  }
  commands.push_back({{"PTK_CloseUSBPort", ""}});
  return testing::RequestBody(commands);
}

TEST_F(PrintServiceTest, ForeignHostNamesGet421AndNothingOfTheRecords) {
  ASSERT_EQ(service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", JobOf({"AAAA1111"}))).result(),
            http::status::ok);
  ASSERT_EQ(Finished(1)["state"], "done");
  // Covers a record, a search, a long poll, the print path and a target that spells out a foreign
  // address itself.
  const std::string targets[] = {"/postek/jobs/1", "/postek/jobs?epc=AAAA1111", "/postek/jobs/1?since=0&wait=100",
                                 "/postek/print", "http://evil.example:888/postek/jobs/1"};
  for (const std::string& target : targets) {
    // The last host has the right name but the wrong port.
    for (const char* host : {"evil.example:888", "rebound.example", "127.0.0.1:999"}) {
      net::Request request = MakeRequest(http::verb::get, target, "");
      request.set(http::field::host, host);
      // Respond is told the port to expect in Host, here 888. The tests that go through Handle
      // send no Host at all.
      net::Response response = net::Await(service_.Respond(request, 888));
      EXPECT_EQ(response.result(), http::status::misdirected_request) << host << " " << target;
      // The code written by job 1 serves as a marker: if it or a "job" key appears in the body,
      // part of a record got out.
      EXPECT_EQ(response.body().view().find("AAAA1111"), std::string_view::npos) << host << " " << target;
      EXPECT_EQ(response.body().view().find("\"job\""), std::string_view::npos) << host << " " << target;
    }
  }
  net::Request own = MakeRequest(http::verb::get, "/postek/jobs/1", "");
  own.set(http::field::host, "localhost:888");
  EXPECT_EQ(net::Await(service_.Respond(own, 888)).result(), http::status::ok);
  net::Request absolute = MakeRequest(http::verb::get, "http://127.0.0.1:888/postek/jobs/1", "");
  absolute.set(http::field::host, "evil.example:888");  // the target's authority counts, not Host
  // The path is then handled as usual, so any status but 421 will do.
  EXPECT_NE(net::Await(service_.Respond(absolute, 888)).result(), http::status::misdirected_request);
}

TEST_F(PrintServiceTest, TheRecordHasEveryLabelAndTheCodesWrittenAreFound) {
  // Three outcomes in one job: the full code of 24 digits is written, the one two digits shorter
  // ends as a void tag, and the empty one makes a label with no tag write.
  const std::vector<std::string> codes = {"E2801160600002084A5C1234", "E2801160600002084A5C12", ""};
  ASSERT_EQ(service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", JobOf(codes))).result(),
            http::status::ok);
  const json record = Finished(1);
  EXPECT_EQ(record["state"], "done");
  EXPECT_EQ(record["reason"], nullptr);
  const json expected = json::parse(R"([
    {"index": 1, "epc": "E2801160600002084A5C1234", "state": "printed", "tag": "written", "voidTries": 0, "reason": null},
    {"index": 2, "epc": "E2801160600002084A5C12", "state": "printed", "tag": "void", "voidTries": 1, "reason": null},
    {"index": 3, "epc": "", "state": "printed", "tag": null, "voidTries": 0, "reason": null}])");
  EXPECT_EQ(record["labels"], expected);
  // All three labels count as printed, the one with the void tag included. One tag is written and
  // one void; the label without a tag is in neither count.
  EXPECT_EQ(record["counts"], json::parse(R"({"labels": 3, "sent": 3, "printed": 3, "tagsWritten": 1, "tagsVoid": 1,
                                               "unverified": 0, "leftOut": 0})"));

  // Waiting for a change of a finished job ends with the wait, the record unchanged.
  const auto started = std::chrono::steady_clock::now();
  // The version asked about is the current one, so a job that could still change would hold this
  // request for up to 300 ms.
  const std::string since = "/postek/jobs/1?since=" + record["version"].dump() + "&wait=300";
  EXPECT_EQ(json::parse(service_.Handle(MakeRequest(http::verb::get, since, "")).body().view())["version"],
            record["version"]);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300))
      << "a finished job never changes";
  // Cancelling a finished job leaves it as it is.
  const json cancelled =
      json::parse(service_.Handle(MakeRequest(http::verb::post, "/postek/jobs/1/cancel", "")).body().view());
  EXPECT_EQ(cancelled["state"], "done");

  // Codes may be separated by commas or given in repeated parameters, and lower case is accepted,
  // though the answer's keys are in upper case. ABCD was never written and is simply absent, which
  // leaves two entries.
  const json found = json::parse(
      service_
          .Handle(MakeRequest(http::verb::get,
                              "/postek/jobs?epc=e2801160600002084a5c1234,E2801160600002084A5C12&epc=ABCD", ""))
          .body()
          .view());
  EXPECT_EQ(found["epcs"].size(), 2u);
  EXPECT_EQ(found["epcs"]["E2801160600002084A5C1234"]["job"], 1);
  EXPECT_EQ(found["epcs"]["E2801160600002084A5C1234"]["tag"], "written");
  EXPECT_EQ(found["epcs"]["E2801160600002084A5C12"]["tag"], "void");
  std::string many = "/postek/jobs?epc=";
  // 501 codes are too many for one question, even though they are all the same.
  for (int i = 0; i < 501; ++i) many += "AAAA,";
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::get, many, "")).result(), http::status::bad_request);
}

// Puts a limit on file size in place of a full disk, then checks that the service refuses the new
// job with a clear reason and can still read the old one.
TEST_F(PrintServiceTest, AFullDiskRefusesNewJobsAndKeepsTheOldRecords) {
  ASSERT_EQ(service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", JobOf({"AAAA1111"}))).result(),
            http::status::ok);
  ASSERT_EQ(Finished(1)["state"], "done");
  // The codes alone come to 3000 x 24 = 72000 characters, more than the 65536 bytes a file may
  // have below.
  std::vector<std::string> codes(3000, "E2801160600002084A5C1234");
  const std::string big = JobOf(codes);
  // A full disk as far as this process can tell: no file may grow past what it is now.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error; by default the signal would
  // end the process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Copied so that the hard limit stays as it was. Lowering that too would keep an ordinary
  // process from raising the limit again afterwards.
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for every file of this process, so just this one request runs under it, and it
  // is lifted before anything is checked or printed.
  net::Response refused = service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", big));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(refused.result(), http::status::insufficient_storage);
  EXPECT_EQ(json::parse(refused.body().view())["reason"], "disk-full");
  // Read from the record after the failed write, so the refusal has not harmed what was stored
  // before.
  EXPECT_EQ(Finished(1)["labels"][0]["tag"], "written");
}

TEST_F(PrintServiceTest, ServesOverHttp) {
  net::HttpServer server([this](const net::Request& r) { return service_.Handle(r); });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  std::thread thread([&] { (void)server.Run(); });
  // Reuse the picture client: a GET answers 405, which proves the path is served.
  Result<std::string> get = FetchPicture("http://127.0.0.1:" + std::to_string(server.Port()) + "/postek/print");
  // The server is stopped and joined before the first ASSERT, which would otherwise return with
  // the thread still running and end the process.
  server.Stop();
  thread.join();
  ASSERT_FALSE(get);
  // The fetch has to fail, and its error text has to carry the status the server answered with.
  EXPECT_NE(get.error().find("405"), std::string::npos) << get.error();
}

// Sends `request` to 127.0.0.1:port on a new connection; the answer's status, 0 when none came
// within `timeout`.
unsigned Exchange(unsigned short port, net::Request request, std::chrono::milliseconds timeout) {
  namespace beast = boost::beast;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  // Beast applies this deadline to asynchronous operations alone, which is why the write and the
  // read below are asynchronous though the function waits for both. It is set once, so the two
  // share the time.
  stream.expires_after(timeout);
  stream.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return 0;
  // Set here because the port is not known when the request is made, and the service compares it
  // with its own.
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  unsigned status = 0;
  http::async_write(stream, request, [&](beast::error_code e, std::size_t) { ec = e; });
  io.run();
  if (ec) return 0;
  // run() returned because it had no work left and counts as stopped; without a restart the next
  // run() would return at once and the answer would never be read.
  io.restart();
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::async_read(stream, buffer, response, [&](beast::error_code e, std::size_t) {
    // On an error status stays 0, so a timeout or a closed connection cannot be mistaken for an
    // answer.
    if (!e) status = response.result_int();
  });
  io.run();
  return status;
}

// Holds job 1 in the printer, fills the queue behind it and checks that the service goes on
// answering; then lets everything print to the end.
TEST(PrintServiceUnderLoad, PreflightsAndFurtherJobsAreAnsweredWhileAJobPrints) {
  using namespace std::chrono_literals;
  const fs::path path = fs::temp_directory_path() / ("printer-sim-load-" + std::to_string(::getpid()));
  fs::remove_all(path);
  // The first job's picture fetch is held until the test lets it go.
  std::atomic<bool> release{false};
  std::atomic<int> fetching{0};
  LabelRenderer renderer;
  Printer printer(renderer, [&](std::string_view, const FetchLimits&) -> Result<std::string> {
    ++fetching;
    // Gives up after 2000 x 10 ms = 20 s, so a test that fails before the release still comes to
    // an end.
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(10ms);
    return Fail("held");
  });
  LabelFolder folder(path);
  ASSERT_TRUE(folder.Open());
  auto store = OpenStore(path);
  print::JobQueue queue(*store, FolderJobRunner(printer, folder));
  JobEndpoint service(OriginPolicy(), queue, printer.tagRules());
  net::ServerLimits limits;
  limits.threads = 4;  // as the simulator runs
  limits.onPool = &JobEndpoint::MayBlock;
  net::HttpServer server([&service](const net::Request& r) { return service.Handle(r); }, limits);
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  std::thread thread([&] { (void)server.Run(); });
  const unsigned short port = server.Port();

  // The picture is named by address, so printing this job calls the fetcher above and stays there;
  // kJob has no picture and would pass.
  const std::string heldJob = testing::RequestBody(json::array({
      {{"PTK_OpenUSBPort", 255}},
      {{"PTK_SetLabelHeight", "420,60,0,false"}},
      {{"PTK_SetLabelWidth", 780}},
      {{"PTK_AnyGraphicsPrint", "0,0,p,http://127.0.0.1:9/a.png,0,0,0,0"}},
      {{"PTK_PrintLabel", "1,1"}},
  }));
  // Every job is answered at once, the held one included; the queue takes so many behind it.
  EXPECT_EQ(Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", heldJob), 10s), 200u);
  // Waits up to 5 s until job 1 is printing and no longer in the queue. Without that it might
  // still take up a place, and the count of jobs that fit behind it would be off by one.
  for (int i = 0; i < 500 && fetching == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fetching, 1);
  for (std::size_t i = 0; i < print::kMaxWaitingJobs; ++i)
    EXPECT_EQ(Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", kJob), 10s), 200u) << "job " << i;
  EXPECT_EQ(Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", kJob), 10s), 503u) << "a full queue";
  // While the first job prints, preflights and records on new connections are answered.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Exchange(port, MakePreflight("http://127.0.0.1:1314"), 15s), 204u) << "preflight " << i;
  // Job 2 is still waiting behind the held one, and its record can be read all the same.
  EXPECT_EQ(Exchange(port, MakeRequest(http::verb::get, "/postek/jobs/2", ""), 10s), 200u);
  EXPECT_EQ(fetching, 1) << "the first job was no longer held";
  release = true;
  // The last job that waited its turn ends done.
  const std::string last = "/postek/jobs/" + std::to_string(1 + print::kMaxWaitingJobs);
  std::optional<print::JobRecord> record;
  // The first round asks for changes since version 0, later ones since the version last seen. With
  // 100 rounds of 200 ms the wait ends after about 20 s.
  for (int i = 0; i < 100 && !(record && record->finished()); ++i)
    record = *queue.WaitForChange(long(1 + print::kMaxWaitingJobs), record ? record->version : 0, 200ms);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, print::JobState::Done);
  server.Stop();
  thread.join();
  fs::remove_all(path);
}

// Opens far more long polls than the service has connections and checks that other requests still
// get through, that the limit on connections holds and that closed clients free their places.
TEST(PrintServiceUnderLoad, LongPollsHoldNoThreadAndGiveWayToANewJob) {
  using namespace std::chrono_literals;
  namespace asio = boost::asio;
  const fs::path path = fs::temp_directory_path() / ("printer-sim-polls-" + std::to_string(::getpid()));
  fs::remove_all(path);
  std::atomic<bool> release{false};
  std::atomic<int> fetching{0};
  LabelRenderer renderer;
  Printer printer(renderer, [&](std::string_view, const FetchLimits&) -> Result<std::string> {
    ++fetching;
    // Up to 30 s here, longer than the 25 s for which the polls ask, so the job does not finish
    // while they wait.
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(10ms);
    return Fail("held");
  });
  LabelFolder folder(path);
  ASSERT_TRUE(folder.Open());
  auto store = OpenStore(path);
  print::JobQueue queue(*store, FolderJobRunner(printer, folder));
  JobEndpoint service(OriginPolicy(), queue, printer.tagRules());
  unsigned port = 0;
  // The handler reads port by reference. It is filled in after Listen and before the server's
  // thread starts, so no request can see the 0.
  net::HttpServer server([&](const net::Request& r) { return service.Respond(r, port); }, JobEndpointLimits());
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  port = server.Port();
  std::thread thread([&] { (void)server.Run(); });

  const std::string heldJob = testing::RequestBody(json::array({
      {{"PTK_OpenUSBPort", 255}},
      {{"PTK_SetLabelHeight", "420,60,0,false"}},
      {{"PTK_SetLabelWidth", 780}},
      {{"PTK_AnyGraphicsPrint", "0,0,p,http://127.0.0.1:9/a.png,0,0,0,0"}},
      {{"PTK_PrintLabel", "1,1"}},
  }));
  ASSERT_EQ(Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", heldJob), 10s), 200u);
  for (int i = 0; i < 500 && fetching == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fetching, 1);
  // Taken once the job is held in its fetch; with an older version the polls would be answered at
  // once instead of waiting.
  const long version = (*queue.Get(1))->version;

  // 200 long-polls on the printing job, from four addresses, far more than the service's 64
  // connections: each new one takes the place of the longest waiting, which is answered.
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> polls;
  // Written as plain text, since these requests are sent without waiting for their answers, which
  // Exchange would do.
  const std::string poll = "GET /postek/jobs/1?since=" + std::to_string(version) +
                           "&wait=25000 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  for (int i = 0; i < 200; ++i) {
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::tcp::v4(), ec);
    socket.bind({asio::ip::make_address("127.0.0." + std::to_string(2 + i % 4)), 0}, ec);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    ASSERT_FALSE(ec) << ec.message();
    asio::write(socket, asio::buffer(poll), ec);
    polls.push_back(std::move(socket));
  }
  // The flood settles first: each poll is either waiting in the service or was answered to make
  // room. (A connection that arrives while every place is held by connections not yet read is
  // still closed at once: the listener evicts only idle or waiting ones.)
  const auto silent = [&polls] {
    std::size_t count = 0;
    for (auto& socket : polls) {
      char byte = 0;
      boost::system::error_code ec;
      socket.non_blocking(true, ec);
      // Peeking leaves the byte in place, so the same sockets can be counted again and again.
      // Nothing to read yet means the poll still waits; an answer or a closed connection gives
      // another result and is not counted.
      socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
      if (ec == asio::error::would_block) ++count;
    }
    return count;
  };
  // Waits up to 10 s for the number of unanswered polls to fall to the 64 connections the service
  // keeps.
  for (int i = 0; i < 1000 && silent() > 64; ++i) std::this_thread::sleep_for(10ms);
  // A new job and a record from 127.0.0.1 are answered beside them, and the job still prints.
  EXPECT_EQ(Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", kJob), 10s), 200u);
  EXPECT_EQ(Exchange(port, MakeRequest(http::verb::get, "/postek/jobs/1", ""), 10s), 200u);
  EXPECT_EQ(Exchange(port, MakePreflight("http://127.0.0.1:1314"), 10s), 204u);
  // The three requests just answered took places from waiting polls instead of adding to the
  // total.
  EXPECT_LE(server.connections().open(), 64u);
  // Closed clients free their places at once.
  polls.clear();
  // The server notices closed clients by itself, while the job is still held; up to 5 s are
  // allowed for it.
  for (int i = 0; i < 500 && server.connections().open() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.connections().open(), 0u);
  // Lets job 1 finish, so that job 2, posted during the flood, gets its turn; job 2 is the one
  // followed below.
  release = true;
  std::optional<print::JobRecord> record;
  for (int i = 0; i < 100 && !(record && record->finished()); ++i)
    record = *queue.WaitForChange(2, record ? record->version : 0, 200ms);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, print::JobState::Done);
  server.Stop();
  thread.join();
  fs::remove_all(path);
}

}  // namespace
}  // namespace korvane::print::sim
