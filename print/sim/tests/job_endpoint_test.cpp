#include "sim/folder_job_runner.h"
#include "core/tests/test_support.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using nlohmann::json;

const std::string kJob = testing::RequestBody(json::array({
    {{"PTK_OpenUSBPort", 255}},
    {{"PTK_SetLabelHeight", "420,60,0,false"}},
    {{"PTK_SetLabelWidth", 780}},
    {{"PTK_PrintLabel", "1,1"}},
    {{"PTK_CloseUSBPort", ""}},
}));

net::Request MakeRequest(http::verb method, const std::string& target, const std::string& origin,
                         const std::string& body = "") {
  net::Request request(method, target, 11);
  if (!origin.empty()) request.set(http::field::origin, origin);
  if (!body.empty()) request.set(http::field::content_type, "application/json;charset=utf-8");
  request.body() = body;
  request.prepare_payload();
  return request;
}

net::Request MakePreflight(const std::string& origin, const std::string& method = "POST",
                           const std::string& headers = "content-type") {
  net::Request request = MakeRequest(http::verb::options, "/postek/print", origin);
  request.set(http::field::access_control_request_method, method);
  if (!headers.empty()) request.set(http::field::access_control_request_headers, headers);
  return request;
}

std::string Header(const net::Response& response, http::field field) {
  auto it = response.find(field);
  return it == response.end() ? "" : std::string(it->value());
}

class PrintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folderPath_);
    ASSERT_TRUE(folder_.Open());
  }
  void TearDown() override { fs::remove_all(folderPath_); }
  long Pictures() const {
    long count = 0;
    for (const auto& entry : fs::directory_iterator(folderPath_)) count += entry.path().extension() == ".png";
    return count;
  }
  std::uintmax_t LogSize() const { return fs::file_size(folder_.LogPath()); }

  fs::path folderPath_ = fs::temp_directory_path() / ("printer-sim-service-" + std::to_string(::getpid()));
  LabelRenderer renderer_;
  Printer printer_{renderer_, FetchPicture};
  LabelFolder folder_{folderPath_};
  JobEndpoint service_{OriginPolicy({"http://127.0.0.1:5173/"}), FolderJobRunner(printer_, folder_)};
};

TEST_F(PrintServiceTest, PreflightFromTheAssetServerIsLetThrough) {
  for (const std::string origin : {"http://127.0.0.1:1314", "http://localhost:1314", "http://127.0.0.1:5173"}) {
    net::Response response = service_.Handle(MakePreflight(origin, "POST", "content-type,accept"));
    EXPECT_EQ(response.result(), http::status::no_content) << origin;
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), origin);
    EXPECT_NE(Header(response, http::field::access_control_allow_methods).find("POST"), std::string::npos);
    EXPECT_NE(Header(response, http::field::access_control_allow_headers).find("Content-Type"), std::string::npos);
    EXPECT_EQ(Header(response, http::field::vary), "Origin");
  }
}

TEST_F(PrintServiceTest, PreflightIsRefusedForOtherOriginsMethodsAndHeaders) {
  // A refusal is told to an allowed page like any other answer (a preflight that is not 2xx lets
  // nothing through); other origins learn nothing.
  struct Case {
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
    EXPECT_EQ(Header(response, http::field::access_control_allow_methods), "") << c.request;
  }
}

TEST_F(PrintServiceTest, PreflightAnswersThePrivateNetworkQuestion) {
  net::Request request = MakePreflight("http://127.0.0.1:1314");
  request.set("Access-Control-Request-Private-Network", "true");
  net::Response response = service_.Handle(request);
  EXPECT_EQ(response.result(), http::status::no_content);
  EXPECT_EQ(std::string(response["Access-Control-Allow-Private-Network"]), "true");
}

TEST_F(PrintServiceTest, AllowedOriginsAndLocalToolsPrint) {
  net::Response fromPage =
      service_.Handle(MakeRequest(http::verb::post, "/postek/print", "http://127.0.0.1:1314", kJob));
  EXPECT_EQ(fromPage.result(), http::status::ok);
  EXPECT_EQ(Header(fromPage, http::field::access_control_allow_origin), "http://127.0.0.1:1314");
  json answer = json::parse(fromPage.body().view());
  EXPECT_EQ(answer["job"], 1);
  EXPECT_EQ(answer["labelsPrinted"], 1);
  EXPECT_EQ(answer["voidLabels"], 0);
  EXPECT_EQ(answer["errors"], json::array());

  net::Response fromCurl = service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", kJob));
  EXPECT_EQ(fromCurl.result(), http::status::ok);
  EXPECT_EQ(Header(fromCurl, http::field::access_control_allow_origin), "");
  EXPECT_EQ(json::parse(fromCurl.body().view())["job"], 2);
  EXPECT_EQ(Pictures(), 2);
}

TEST_F(PrintServiceTest, OtherOriginsPrintNothing) {
  const auto logBefore = LogSize();
  for (const std::string origin : {"http://evil.example", "null", "http://localhost:1314.evil.example"}) {
    net::Response response = service_.Handle(MakeRequest(http::verb::post, "/postek/print", origin, kJob));
    EXPECT_EQ(response.result(), http::status::forbidden) << origin;
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), "");
  }
  EXPECT_EQ(Pictures(), 0);
  EXPECT_EQ(LogSize(), logBefore);
}

TEST_F(PrintServiceTest, MalformedBodiesGet400AndPrintNothing) {
  for (const std::string& body : {std::string("{"), std::string(R"({"reqParam":"1"})"),
                                  std::string(R"({"reqParam":"1","printparams":"[{\"a\":1,\"b\":2}]"})")}) {
    net::Response response =
        service_.Handle(MakeRequest(http::verb::post, "/postek/print", "http://localhost:1314", body));
    EXPECT_EQ(response.result(), http::status::bad_request) << body;
    EXPECT_TRUE(json::parse(response.body().view()).contains("error"));
    EXPECT_EQ(Header(response, http::field::access_control_allow_origin), "http://localhost:1314");
  }
  EXPECT_EQ(Pictures(), 0);
  EXPECT_EQ(LogSize(), 0u);
  // The next good job is still job 1.
  net::Response response = service_.Handle(MakeRequest(http::verb::post, "/postek/print", "", kJob));
  EXPECT_EQ(json::parse(response.body().view())["job"], 1);
}

TEST_F(PrintServiceTest, OtherPathsAndMethods) {
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::get, "/postek/print", "")).result(),
            http::status::method_not_allowed);
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::post, "/print", "", kJob)).result(), http::status::not_found);
  EXPECT_EQ(service_.Handle(MakeRequest(http::verb::post, "/postek/print?x=1", "", kJob)).result(), http::status::ok);
}

TEST_F(PrintServiceTest, ServesOverHttp) {
  net::HttpServer server([this](const net::Request& r) { return service_.Handle(r); });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  std::thread thread([&] { (void)server.Run(); });
  // Reuse the picture client: a GET answers 405, which proves the path is served.
  Result<std::string> get = FetchPicture("http://127.0.0.1:" + std::to_string(server.Port()) + "/postek/print");
  server.Stop();
  thread.join();
  ASSERT_FALSE(get);
  EXPECT_NE(get.error().find("405"), std::string::npos) << get.error();
}

// Sends `request` to 127.0.0.1:port on a new connection; the answer's status, 0 when none came
// within `timeout`.
unsigned Exchange(unsigned short port, net::Request request, std::chrono::milliseconds timeout) {
  namespace beast = boost::beast;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.expires_after(timeout);
  stream.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return 0;
  request.set(http::field::host, "127.0.0.1");
  unsigned status = 0;
  http::async_write(stream, request, [&](beast::error_code e, std::size_t) { ec = e; });
  io.run();
  if (ec) return 0;
  io.restart();
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::async_read(stream, buffer, response, [&](beast::error_code e, std::size_t) {
    if (!e) status = response.result_int();
  });
  io.run();
  return status;
}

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
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(10ms);
    return Fail("held");
  });
  LabelFolder folder(path);
  ASSERT_TRUE(folder.Open());
  JobEndpoint service(OriginPolicy(), FolderJobRunner(printer, folder));
  net::ServerLimits limits;
  limits.threads = 4;  // as the simulator runs
  net::HttpServer server([&service](const net::Request& r) { return service.Handle(r); }, limits);
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  std::thread thread([&] { (void)server.Run(); });
  const unsigned short port = server.Port();

  const std::string heldJob = testing::RequestBody(json::array({
      {{"PTK_OpenUSBPort", 255}},
      {{"PTK_SetLabelHeight", "420,60,0,false"}},
      {{"PTK_SetLabelWidth", 780}},
      {{"PTK_AnyGraphicsPrint", "0,0,p,http://127.0.0.1:9/a.png,0,0,0,0"}},
      {{"PTK_PrintLabel", "1,1"}},
  }));
  auto first = std::async(std::launch::async, [&] {
    return Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", heldJob), 30s);
  });
  for (int i = 0; i < 500 && fetching == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fetching, 1);

  std::vector<std::future<unsigned>> more;
  for (int i = 0; i < 3; ++i)
    more.push_back(std::async(std::launch::async, [&] {
      return Exchange(port, MakeRequest(http::verb::post, "/postek/print", "", kJob), 30s);
    }));
  // While the first job prints, preflights on new connections are answered.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Exchange(port, MakePreflight("http://127.0.0.1:1314"), 15s), 204u) << "preflight " << i;
  // Of the three further jobs one waits its turn; the others are told the printer is busy.
  const auto answered = [&more] {
    return std::count_if(more.begin(), more.end(),
                         [](auto& job) { return job.wait_for(0s) == std::future_status::ready; });
  };
  for (int i = 0; i < 3000 && answered() < 2; ++i) std::this_thread::sleep_for(10ms);
  int busy = 0;
  int waiting = 0;
  for (auto& job : more) {
    if (job.wait_for(0s) != std::future_status::ready)
      ++waiting;
    else if (job.get() == 503)
      ++busy;
  }
  EXPECT_EQ(busy, 2);
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(fetching, 1) << "the first job was no longer held";

  release = true;
  EXPECT_EQ(first.get(), 200u);
  for (auto& job : more) {
    if (job.valid()) {
      EXPECT_EQ(job.get(), 200u) << "the job that waited its turn";
    }
  }
  server.Stop();
  thread.join();
  fs::remove_all(path);
}

}  // namespace
}  // namespace korvane::print::sim
