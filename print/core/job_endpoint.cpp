#include "core/job_endpoint.h"

#include "log/logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace korvane::print {
namespace {

namespace http = boost::beast::http;

net::Response JsonError(http::status status, std::string message) {
  return JsonAnswer(status, {{"error", std::move(message)}});
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The page posts JSON with Content-Type and Accept; only such simple headers are allowed.
bool HeadersAllowed(std::string_view requested) {
  std::string list = Lower(requested);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty() && name != "content-type" && name != "accept" && name != "accept-language" &&
        name != "content-language")
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

net::Response JsonAnswer(http::status status, const nlohmann::json& body) {
  return net::MakeResponse(status, "application/json; charset=utf-8",
                           body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

JobEndpoint::JobEndpoint(OriginPolicy origins, JobRunner run) : origins_(std::move(origins)), run_(std::move(run)) {}

net::Response JobEndpoint::Handle(const net::Request& request) {
  net::Response response = Route(request);
  AllowReading(&request, response);
  return response;
}

net::Response JobEndpoint::Route(const net::Request& request) {
  try {
    std::string_view target(request.target().data(), request.target().size());
    target = target.substr(0, target.find('?'));
    if (target != kPrintPath) return JsonError(http::status::not_found, "not found; jobs go to POST /postek/print");

    auto originField = request.find(http::field::origin);
    const bool hasOrigin = originField != request.end();
    std::string_view origin =
        hasOrigin ? std::string_view(originField->value().data(), originField->value().size()) : std::string_view();
    // Browsers send Origin with every cross-origin request (and "null" from opaque origins);
    // a request without one comes from a local tool such as curl, not from a web page.
    if (hasOrigin && !origins_.Allows(origin)) return JsonError(http::status::forbidden, "origin not allowed to print");

    if (request.method() == http::verb::options) return Preflight(request, origin);
    if (request.method() == http::verb::post) return Print(request);
    auto response = JsonError(http::status::method_not_allowed, "use POST");
    response.set(http::field::allow, "POST, OPTIONS");
    return response;
  } catch (const std::exception& e) {
    return JsonError(http::status::internal_server_error, e.what());
  }
}

net::Response JobEndpoint::Preflight(const net::Request& request, std::string_view origin) {
  auto method = request.find(http::field::access_control_request_method);
  if (origin.empty() || method == request.end())
    return JsonError(http::status::bad_request, "not a cross-origin preflight");
  if (method->value() != "POST") return JsonError(http::status::forbidden, "only POST is allowed");
  auto headers = request.find(http::field::access_control_request_headers);
  if (headers != request.end() && !HeadersAllowed(std::string_view(headers->value().data(), headers->value().size())))
    return JsonError(http::status::forbidden, "request headers not allowed");

  net::Response response = net::MakeResponse(http::status::no_content, "text/plain", net::Bytes());
  response.set(http::field::access_control_allow_methods, "POST");
  response.set(http::field::access_control_allow_headers, "Content-Type, Accept");
  response.set(http::field::access_control_max_age, "600");
  // Chromium asks before a page reaches a loopback service (Private Network Access).
  if (request.find("Access-Control-Request-Private-Network") != request.end())
    response.set("Access-Control-Allow-Private-Network", "true");
  return response;
}

void JobEndpoint::AllowReading(const net::Request* request, net::Response& response) const {
  response.set(http::field::vary, "Origin");
  if (!request) return;
  auto origin = request->find(http::field::origin);
  if (origin == request->end()) return;
  const std::string_view value(origin->value().data(), origin->value().size());
  if (origins_.Allows(value)) response.set(http::field::access_control_allow_origin, value);
}

net::Response JobEndpoint::Print(const net::Request& request) {
  const Result<std::vector<CommandEntry>> job = ParsePrintRequest(request.body());
  net::Response response;
  if (!job) {
    response = JsonError(http::status::bad_request, "not a print request: " + job.error());
  } else {
    struct Taken {
      std::atomic<int>& count;
      ~Taken() { --count; }
    } taken{jobsTaken_};
    if (++jobsTaken_ > kMaxJobsAtOnce) {
      response = JsonError(http::status::service_unavailable, "the printer is busy with other jobs; print again later");
      response.set(http::field::retry_after, "10");
      return response;
    }
    std::lock_guard lock(printing_);
    response = run_(*job);
  }
  return response;
}

}  // namespace korvane::print
