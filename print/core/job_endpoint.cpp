/*
 * Answers the HTTP requests of the print service. Respond checks the host name, then Route checks
 * path, origin and method in that order and calls the handler for the path. Handlers work through
 * the shared job queue and answer in JSON; only a job read can return a wait instead, which is
 * answered later from the job's record. Route adds no header that lets a page read the answer:
 * Handle calls AllowReading itself, while Respond leaves that to its caller.
 */
#include "core/job_endpoint.h"

#include "core/job_plan.h"
#include "core/job_query.h"
#include "core/text_characters.h"

#include "log/logger.h"
#include "net/host_name.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace korvane::print {
namespace {

namespace http = boost::beast::http;

net::Response JsonError(http::status status, std::string message) {
  return JsonAnswer(status, {{"error", std::move(message)}});
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char matters: tolower is undefined for negative char values, which bytes above
  // 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The page posts JSON with Content-Type and Accept; only such simple headers are allowed.
bool HeadersAllowed(std::string_view requested) {
  std::string list = Lower(requested);
  std::size_t start = 0;
  // The bound includes size() so that an empty last name is handled too; start then becomes size()
  // + 1 and ends the loop. "Accept, X-Key" passes "accept" and is refused at "x-key".
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    name.erase(0, name.find_first_not_of(" \t"));
    // For a blank name the line above has erased everything; npos + 1 is then 0, which is a valid
    // position in the empty text.
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty() && name != "content-type" && name != "accept" && name != "accept-language" &&
        name != "content-language")
      return false;
    start = end + 1;
  }
  return true;
}

// OPTIONS is added to the Allow header because Route answers it on every known path.
net::Response NotAllowed(const char* allow) {
  auto response = JsonError(http::status::method_not_allowed, std::string("use ") + allow);
  response.set(http::field::allow, std::string(allow) + ", OPTIONS");
  return response;
}

}  // namespace

// The default error handler of dump would throw on text that is not UTF-8.
net::Response JsonAnswer(http::status status, const nlohmann::json& body) {
  return net::MakeResponse(status, "application/json; charset=utf-8",
                           body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The queue is held by reference and must outlive the endpoint, which in turn must outlive the
// waits it hands out.
JobEndpoint::JobEndpoint(OriginPolicy origins, JobQueue& queue, TagRules rules)
    : origins_(std::move(origins)), queue_(queue), rules_(rules) {}

// A long-poll: a subscription to the job's next change, answered with the record on the loop
// that holds the request.
class JobEndpoint::ChangeWait : public net::Wait, public std::enable_shared_from_this<ChangeWait> {
 public:
  ChangeWait(JobEndpoint& endpoint, long id, std::chrono::milliseconds limit)
      : endpoint_(endpoint), id_(id), limit_(limit) {}
  // False when there is nothing to wait for: the job already differs from `since`, or is over.
  bool Watch(long since) {
    // The callback holds only a weak pointer, so a subscription does not keep a finished wait
    // alive. weak_from_this needs an owning shared_ptr, so Watch cannot run from the constructor.
    ticket_ = endpoint_.queue_.Watch(id_, since, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Notify();
    });
    return ticket_ != 0;
  }
  std::chrono::milliseconds limit() const override { return limit_; }
  void Begin(std::function<void()> ready) override {
    std::unique_lock lock(mu_);
    ready_ = std::move(ready);
    // The change may come between Watch and Begin, before there is a ready_ to call; changed_
    // remembers it. As both sides work under the mutex, either Notify finds ready_ set or Begin
    // finds changed_ set, and the signal is not lost.
    if (!changed_) return;
    lock.unlock();
    ready_();
  }
  // The record is read when the answer is made, so it also shows changes that came after the
  // signal.
  net::Response Answer() override { return endpoint_.Record(id_); }
  void End() override { endpoint_.queue_.Unwatch(id_, ticket_); }

 private:
  void Notify() {
    std::lock_guard lock(mu_);
    changed_ = true;
    // Called with the mutex held, so ready_ must not call Begin or Notify on the same wait:
    // std::mutex is not recursive.
    if (ready_) ready_();
  }

  JobEndpoint& endpoint_;
  const long id_;
  const std::chrono::milliseconds limit_;
  long ticket_ = 0;
  std::mutex mu_;
  bool changed_ = false;
  std::function<void()> ready_;
};

net::Reply JobEndpoint::Respond(const net::Request& request, unsigned port) {
  const std::optional<std::string_view> host = net::RequestedHost(request);
  // A request that names no host passes; only a name that is not this service's is refused.
  if (host && !IsServiceHost(*host, port))
    return JsonError(http::status::misdirected_request, "this service answers only 127.0.0.1, localhost and [::1]");
  return Route(request);
}

// Skips the host check and blocks the calling thread until a long-poll is over.
net::Response JobEndpoint::Handle(const net::Request& request) {
  net::Response response = net::Await(Route(request));
  AllowReading(&request, response);
  return response;
}

bool JobEndpoint::MayBlock(const net::Request& request) {
  return request.method() == http::verb::post && SplitTarget(request.target()).path == kPrintPath;
}

// The printer's resolution and, for the characters of `chars` (UTF-8, at most kMaxCharsAsked),
// those that cannot be drawn in the face the label pages print with, so that a page names them
// before it sends a job.
net::Response JobEndpoint::Printer(std::string_view query) {
  nlohmann::json answer = {{"dotsPerMm", dotsPerMm_}};
  const auto asked = QueryValues(query, "chars");
  if (!asked.empty()) {
    std::string chars;
    for (const auto& value : asked) chars += value;
    // The limit counts bytes over all "chars" parameters joined, not characters and not each
    // parameter alone.
    if (chars.size() > kMaxCharsAsked) return JsonError(http::status::bad_request, "too many characters asked");
    std::vector<LeftOutCharacter> leftOut;
    // Only the list of left-out characters is wanted; the drawable text is dropped.
    DrawableText(chars, kPageFace, leftOut);
    std::string missing;
    for (const auto& c : leftOut) {
      char utf8[8] = {};
      // g_unichar_to_utf8 writes no terminator, so its returned length decides how much is
      // appended: 3 bytes for U+20AC.
      missing.append(utf8, std::size_t(g_unichar_to_utf8(gunichar(c.code), utf8)));
    }
    // Present whenever characters were asked about, as an empty text if all can be drawn; absent
    // otherwise.
    answer["missing"] = missing;
  }
  return JsonAnswer(http::status::ok, answer);
}

net::Reply JobEndpoint::Route(const net::Request& request) {
  // An exception from a handler becomes a 500 answer instead of reaching the server.
  try {
    const auto target = SplitTarget(request.target());
    const std::optional<long> job = JobIdIn(target.path);
    const std::optional<long> cancel = CancelIdIn(target.path);
    // Tested before the origin, so an unknown path gets 404 whoever asks.
    if (target.path != kPrintPath && target.path != kJobsPath && target.path != kPrinterPath && !job && !cancel)
      return JsonError(http::status::not_found, "not found; jobs go to POST /postek/print");

    auto originField = request.find(http::field::origin);
    const bool hasOrigin = originField != request.end();
    std::string_view origin =
        hasOrigin ? std::string_view(originField->value().data(), originField->value().size()) : std::string_view();
    // Browsers send Origin with every cross-origin request (and "null" from opaque origins);
    // a request without one comes from a local tool such as curl, not from a web page.
    if (hasOrigin && !origins_.Allows(origin)) return JsonError(http::status::forbidden, "origin not allowed to print");

    const auto method = request.method();
    // Must come before the method checks below, which would answer OPTIONS with 405.
    if (method == http::verb::options) return Preflight(request, origin);
    const bool read = method == http::verb::get || method == http::verb::head;
    if (target.path == kPrintPath) return method == http::verb::post ? Print(request) : NotAllowed("POST");
    if (cancel) return method == http::verb::post ? Cancel(*cancel) : NotAllowed("POST");
    if (job) return read ? Job(*job, target.query) : NotAllowed("GET");
    if (target.path == kPrinterPath) return read ? Printer(target.query) : NotAllowed("GET");
    // Only the jobs path itself is left at this point.
    return read ? LastWritten(target.query) : NotAllowed("GET");
  } catch (const std::exception& e) {
    return JsonError(http::status::internal_server_error, e.what());
  }
}

net::Response JobEndpoint::Preflight(const net::Request& request, std::string_view origin) {
  auto method = request.find(http::field::access_control_request_method);
  // Route has already refused a foreign origin, so an empty one here means that the request
  // carried no usable Origin.
  if (origin.empty() || method == request.end())
    return JsonError(http::status::bad_request, "not a cross-origin preflight");
  // The method is not matched with the path: a preflight for GET on the print path passes, and the
  // GET itself then gets 405.
  if (method->value() != "POST" && method->value() != "GET")
    return JsonError(http::status::forbidden, "only POST and GET are allowed");
  auto headers = request.find(http::field::access_control_request_headers);
  if (headers != request.end() && !HeadersAllowed(std::string_view(headers->value().data(), headers->value().size())))
    return JsonError(http::status::forbidden, "request headers not allowed");

  net::Response response = net::MakeResponse(http::status::no_content, "text/plain", net::Bytes());
  response.set(http::field::access_control_allow_methods, "POST, GET");
  response.set(http::field::access_control_allow_headers, "Content-Type, Accept");
  response.set(http::field::access_control_max_age, "600");
  // Chromium asks before a page reaches a loopback service (Private Network Access).
  if (request.find("Access-Control-Request-Private-Network") != request.end())
    response.set("Access-Control-Allow-Private-Network", "true");
  return response;
}

void JobEndpoint::AllowReading(const net::Request* request, net::Response& response) const {
  // Set even without an allowed origin, because the answer differs by Origin and a cache must not
  // give one site's copy to another.
  response.set(http::field::vary, "Origin");
  if (!request) return;
  auto origin = request->find(http::field::origin);
  if (origin == request->end()) return;
  const std::string_view value(origin->value().data(), origin->value().size());
  // The origin is echoed back rather than "*", so just the asking page may read the answer.
  if (origins_.Allows(value)) response.set(http::field::access_control_allow_origin, value);
}

net::Response JobEndpoint::Print(const net::Request& request) {
  Result<std::vector<CommandEntry>> commands = ParsePrintRequest(request.body());
  if (!commands) return JsonError(http::status::bad_request, "not a print request: " + commands.error());
  // The plan must be made before the next line moves the commands away. It uses the same tag rules
  // as the endpoint was given.
  std::vector<LabelRecord> labels = PlanLabels(*commands, rules_);
  auto taken = queue_.Submit(std::move(*commands), std::move(labels));
  if (auto* refused = std::get_if<Refusal>(&taken)) {
    // A full disk gives 507, a failing store 500 and any other refusal 503. Only a full queue also
    // tells the client to try again in 10 seconds.
    const bool full = refused->code == "disk-full";
    auto response = JsonAnswer(full                       ? http::status::insufficient_storage
                               : refused->code == "store" ? http::status::internal_server_error
                                                          : http::status::service_unavailable,
                               {{"error", refused->text}, {"reason", refused->code}});
    if (refused->code == "queue-full") response.set(http::field::retry_after, "10");
    return response;
  }
  return JsonAnswer(http::status::ok, AcceptedJson(std::get<JobRecord>(taken)));
}

net::Reply JobEndpoint::Job(long id, std::string_view query) {
  if (const auto since = QueryNumber(query, "since")) {
    // A missing wait means the maximum, a larger one is capped and a negative one becomes 0, which
    // answers at once: 60000 gives 25000.
    const long wait = std::clamp(QueryNumber(query, "wait").value_or(kMaxWaitMs), 0L, kMaxWaitMs);
    if (wait > 0) {
      auto change = std::make_shared<ChangeWait>(*this, id, std::chrono::milliseconds(wait));
      // Once Watch returns false the wait is dropped and the current record is sent below.
      if (change->Watch(*since)) return std::shared_ptr<net::Wait>(std::move(change));
    }
  }
  return Record(id);
}

// Two levels of failure: an error in the outer result is a 500, an empty inner optional means that
// no job has this id and gives 404. Cancel follows the same pattern.
net::Response JobEndpoint::Record(long id) {
  Result<std::optional<JobRecord>> job = queue_.Get(id);
  if (!job) return JsonError(http::status::internal_server_error, job.error());
  if (!*job) return JsonError(http::status::not_found, "no such job");
  return JsonAnswer(http::status::ok, RecordJson(**job));
}

net::Response JobEndpoint::Cancel(long id) {
  Result<std::optional<JobRecord>> job = queue_.Cancel(id);
  if (!job) return JsonError(http::status::internal_server_error, job.error());
  if (!*job) return JsonError(http::status::not_found, "no such job");
  return JsonAnswer(http::status::ok, RecordJson(**job));
}

net::Response JobEndpoint::LastWritten(std::string_view query) {
  std::vector<std::string> codes;
  for (const auto& value : QueryValues(query, "epc")) {
    std::size_t start = 0;
    while (start <= value.size()) {
      // The min turns "no comma found" into the end of the text, and empty pieces are skipped.
      // "A1,,B2" gives A1 from 0 to 2, nothing at 3, B2 from 4 to 6, and start 7 ends the loop.
      const std::size_t comma = std::min(value.find(',', start), value.size());
      if (comma > start) codes.push_back(value.substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (codes.empty()) return JsonError(http::status::bad_request, "ask for codes: /postek/jobs?epc=HEX,HEX");
  // Counted after splitting and over all "epc" parameters, with repeated codes counted each time.
  if (codes.size() > kMaxCodesAsked)
    return JsonError(http::status::bad_request,
                     "at most " + std::to_string(kMaxCodesAsked) + " codes a request; ask in batches");
  auto found = queue_.store().LastWritten(codes);
  if (!found) return JsonError(http::status::internal_server_error, found.error());
  nlohmann::json epcs = nlohmann::json::object();
  for (const auto& [code, use] : *found) {
    epcs[code] = {{"job", use.job}, {"at", use.at}, {"tag", Name(use.tag)}};
    // The key is left out when there is no later void, so a page must test for it.
    if (use.laterVoid) epcs[code]["laterVoid"] = {{"job", use.laterVoid->job}, {"at", use.laterVoid->at}};
  }
  return JsonAnswer(http::status::ok, {{"epcs", std::move(epcs)}});
}

}  // namespace korvane::print
