/*
 * Answers the print service's HTTP requests and runs queued jobs into a label folder. Handle
 * passes a request to Route, which checks path, origin and method in that order before a handler
 * talks to the job queue, and then adds the headers that let an allowed page read the answer.
 * Print only plans and submits a job; the printing happens in the function FolderExecutor returns,
 * where RecordingFolderSink stores each label and notes its fate in the job's progress. Pages
 * follow that progress through Job, which can wait for a change.
 */
#include "print_service.h"

#include "job_plan.h"
#include "job_query.h"

#include "log/logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace korvane::printer_sim {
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
  // Names are compared in lower case, since header names ignore case. "Content-Type, X-Extra"
  // passes its first name and is refused at "x-extra".
  std::string list = Lower(requested);
  std::size_t start = 0;
  // `<=` lets the loop end once start passes the end of the list; an empty list takes one round
  // with an empty name and is allowed.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    // For a name of blanks only, find_first_not_of gives npos and this clears it; the next line
    // then finds npos, and npos + 1 wraps to 0, which is harmless on an empty string.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty() && name != "content-type" && name != "accept" && name != "accept-language" &&
        name != "content-language")
      return false;
    start = end + 1;
  }
  return true;
}

net::Response NotAllowed(const char* allow) {
  auto response = JsonError(http::status::method_not_allowed, std::string("use ") + allow);
  response.set(http::field::allow, std::string(allow) + ", OPTIONS");
  return response;
}

// Reports each label of the job as the folder takes it: drawn and stored is printed, its tag
// written (or VOID, as the simulated printer marks data that no tag takes).
class RecordingFolderSink : public LabelSink {
 public:
  RecordingFolderSink(LabelSink& folder, print::JobProgress& progress) : folder_(folder), progress_(progress) {}
  Status Store(const PrintedLabel& label) override {
    // A stop takes effect only at a label's first copy, so a label already begun still gets its
    // remaining copies.
    if (label.copy == 1 && progress_.Stopping()) return Fail("the job was stopped");
    // The record changes only after the folder has taken the label; a failed store leaves it as it
    // was.
    if (Status stored = folder_.Store(label); !stored) return stored;
    // Orders count from 1. A label outside the planned range is stored all the same but has no
    // record to update.
    if (label.order < 1 || label.order > progress_.labelCount()) return {};
    print::LabelRecord record = progress_.Label(label.order);
    record.state = print::LabelState::Printed;
    if (!label.voidMark.empty()) {
      record.tag = print::TagResult::Void;
      // Counted for each stored copy that carries a VOID mark.
      ++record.voidTries;
    } else if (!label.epc.empty()) {
      record.tag = print::TagResult::Written;
    }
    progress_.Update(std::move(record));
    return {};
  }
  Status HasRoom() const override { return folder_.HasRoom(); }
  void NotPrinted(long order, const std::string& why) override {
    // Labels left over because the job was stopped are not recorded as failures here, so a stop by
    // itself sets no failure_.
    if (order < 1 || order > progress_.labelCount() || progress_.Stopping()) return;
    print::LabelRecord record = progress_.Label(order);
    // Only a pending label can become not printed: one already stored keeps its state, and a
    // repeated call does not replace the first reason.
    if (record.state != print::LabelState::Pending) return;
    record.state = print::LabelState::NotPrinted;
    record.reason = why;
    progress_.Update(std::move(record));
    // The first failure is kept, as it decides the reason given for the whole job.
    if (!failure_) failure_ = why;
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  LabelSink& folder_;
  print::JobProgress& progress_;
  // Empty until a pending label is reported as not printed; the sink lives for one job, so nothing
  // carries over to the next.
  std::optional<std::string> failure_;
};

}  // namespace

// Invalid UTF-8 in a string is replaced rather than thrown on. This matters for error texts: Route
// builds its last answer inside a catch block, where a second exception would escape Handle.
net::Response JsonAnswer(http::status status, const nlohmann::json& body) {
  return net::MakeResponse(status, "application/json; charset=utf-8",
                           body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The returned function holds references to the printer and the folder, so both must outlive it.
// Each run opens a job in the folder, prints through a fresh sink and closes the job with its
// report. The result is nullopt unless the sink noted a failure; errors that only appear in the
// report do not fail the job.
print::JobExecutor FolderExecutor(Printer& printer, LabelFolder& folder) {
  return [&printer, &folder](const std::vector<CommandEntry>& commands,
                             print::JobProgress& progress) -> std::optional<print::Reason> {
    const long number = folder.BeginJob();
    RecordingFolderSink sink(folder.Sink(), progress);
    JobReport report = printer.Run(commands, sink);
    folder.EndJob(number, report);
    // Errors and warnings are logged as totals, including those the report left out of its lists.
    korvane::log::Printf(
        "label-printer-sim: job %ld: %ld labels printed, %ld VOID, %ld not printed, %zu errors, %zu warnings", number,
        report.labelsPrinted, report.voidLabels, report.labelsNotPrinted, report.errors.size() + report.errorsOmitted,
        report.warnings.size() + report.warningsOmitted);
    if (!sink.failure()) return std::nullopt;
    return print::ClassifyModelFailure(*sink.failure());
  };
}

// The queue is held by reference and must outlive the service; the origins are moved in.
PrintService::PrintService(OriginPolicy origins, print::JobQueue& queue, TagRules rules)
    : origins_(std::move(origins)), queue_(queue), rules_(rules) {}

// The reading headers go on after routing, so error answers get them as well and an allowed page
// can see why it was refused.
net::Response PrintService::Handle(const net::Request& request) {
  net::Response response = Route(request);
  AllowReading(&request, response);
  return response;
}

bool PrintService::MayBlock(const net::Request& request) {
  const auto target = print::SplitTarget(request.target());
  if (request.method() == http::verb::post && target.path == kPrintPath) return true;
  return request.method() == http::verb::get && print::JobIdIn(target.path) &&
         print::QueryValues(target.query, "since").size() > 0;
}

net::Response PrintService::Route(const net::Request& request) {
  try {
    const auto target = print::SplitTarget(request.target());
    const std::optional<long> job = print::JobIdIn(target.path);
    const std::optional<long> cancel = print::CancelIdIn(target.path);
    // Unknown paths are answered before the origin is looked at, so they give 404 to any caller.
    if (target.path != kPrintPath && target.path != kJobsPath && !job && !cancel)
      return JsonError(http::status::not_found, "not found; jobs go to POST /postek/print");

    auto originField = request.find(http::field::origin);
    const bool hasOrigin = originField != request.end();
    std::string_view origin =
        hasOrigin ? std::string_view(originField->value().data(), originField->value().size()) : std::string_view();
    // Browsers send Origin with every cross-origin request (and "null" from opaque origins);
    // a request without one comes from a local tool such as curl, not from a web page.
    if (hasOrigin && !origins_.Allows(origin)) return JsonError(http::status::forbidden, "origin not allowed to print");

    const auto method = request.method();
    // A preflight comes after the origin check, so a page from an origin that is not allowed gets
    // 403 here and no permission headers.
    if (method == http::verb::options) return Preflight(request, origin);
    const bool read = method == http::verb::get || method == http::verb::head;
    if (target.path == kPrintPath) return method == http::verb::post ? Print(request) : NotAllowed("POST");
    if (cancel) return method == http::verb::post ? Cancel(*cancel) : NotAllowed("POST");
    if (job) return read ? Job(*job, target.query) : NotAllowed("GET");
    return read ? LastWritten(target.query) : NotAllowed("GET");
  } catch (const std::exception& e) {
    // Exceptions from the handlers end here as a JSON answer, so Handle can still add its headers.
    return JsonError(http::status::internal_server_error, e.what());
  }
}

// Answers the browser's question before the real request. It needs both an Origin and the method
// the page intends to use; an OPTIONS request without them is a bad request. The method is checked
// against POST and GET as a whole, not against the path, which Route does when the real request
// arrives.
net::Response PrintService::Preflight(const net::Request& request, std::string_view origin) {
  auto method = request.find(http::field::access_control_request_method);
  if (origin.empty() || method == request.end())
    return JsonError(http::status::bad_request, "not a cross-origin preflight");
  if (method->value() != "POST" && method->value() != "GET")
    return JsonError(http::status::forbidden, "only POST and GET are allowed");
  auto headers = request.find(http::field::access_control_request_headers);
  if (headers != request.end() && !HeadersAllowed(std::string_view(headers->value().data(), headers->value().size())))
    return JsonError(http::status::forbidden, "request headers not allowed");

  net::Response response = net::MakeResponse(http::status::no_content, "text/plain", net::Bytes());
  response.set(http::field::access_control_allow_methods, "POST, GET");
  response.set(http::field::access_control_allow_headers, "Content-Type, Accept");
  // In seconds: a browser may reuse this answer for up to ten minutes.
  response.set(http::field::access_control_max_age, "600");
  // Chromium asks before a page reaches a loopback service (Private Network Access).
  if (request.find("Access-Control-Request-Private-Network") != request.end())
    response.set("Access-Control-Allow-Private-Network", "true");
  return response;
}

void PrintService::AllowReading(const net::Request* request, net::Response& response) const {
  // Set even without an Origin, because the answer differs by origin and a cache must not hand one
  // page's copy to another.
  response.set(http::field::vary, "Origin");
  if (!request) return;
  auto origin = request->find(http::field::origin);
  if (origin == request->end()) return;
  const std::string_view value(origin->value().data(), origin->value().size());
  // The caller's own origin is echoed rather than "*", so the permission covers that origin alone.
  if (origins_.Allows(value)) response.set(http::field::access_control_allow_origin, value);
}

net::Response PrintService::Print(const net::Request& request) {
  Result<std::vector<CommandEntry>> commands = ParsePrintRequest(request.body());
  if (!commands) return JsonError(http::status::bad_request, "not a print request: " + commands.error());
  // The labels are planned before Submit, since the commands are moved away there.
  std::vector<print::LabelRecord> labels = print::PlanLabels(*commands, rules_);
  auto taken = queue_.Submit(std::move(*commands), std::move(labels));
  if (auto* refused = std::get_if<print::Refusal>(&taken)) {
    // A full disk gives 507 and a store failure 500; other refusals count as temporary and give
    // 503. Only a full queue also names a time to retry, in seconds.
    const bool full = refused->code == "disk-full";
    auto response = JsonAnswer(full ? http::status::insufficient_storage
                               : refused->code == "store" ? http::status::internal_server_error
                                                          : http::status::service_unavailable,
                               {{"error", refused->text}, {"reason", refused->code}});
    if (refused->code == "queue-full") response.set(http::field::retry_after, "10");
    return response;
  }
  // This confirms that the queue took the job, not that its labels are printed.
  return JsonAnswer(http::status::ok, print::AcceptedJson(std::get<print::JobRecord>(taken)));
}

net::Response PrintService::Job(long id, std::string_view query) {
  const auto since = print::QueryNumber(query, "since");
  Result<std::optional<print::JobRecord>> job = queue_.Get(id);
  if (since) {
    // Without `wait` the longest wait applies, and values outside the range are pulled in: -5
    // becomes 0.
    const long wait = std::clamp(print::QueryNumber(query, "wait").value_or(kMaxWaitMs), 0L, kMaxWaitMs);
    job = queue_.WaitForChange(id, *since, std::chrono::milliseconds(wait));
  }
  // Two layers: a failed Result means the queue could not answer (500), an empty optional inside
  // it means there is no job with this id (404). Cancel reads its result the same way.
  if (!job) return JsonError(http::status::internal_server_error, job.error());
  if (!*job) return JsonError(http::status::not_found, "no such job");
  return JsonAnswer(http::status::ok, print::RecordJson(**job));
}

net::Response PrintService::Cancel(long id) {
  Result<std::optional<print::JobRecord>> job = queue_.Cancel(id);
  if (!job) return JsonError(http::status::internal_server_error, job.error());
  if (!*job) return JsonError(http::status::not_found, "no such job");
  return JsonAnswer(http::status::ok, print::RecordJson(**job));
}

// Codes may come as repeated `epc` values, as comma lists, or both. Duplicates are not removed and
// count towards the limit.
net::Response PrintService::LastWritten(std::string_view query) {
  std::vector<std::string> codes;
  for (const auto& value : print::QueryValues(query, "epc")) {
    std::size_t start = 0;
    while (start <= value.size()) {
      // A missing comma gives npos, cut here to the end of the value. "A1,,B2" yields A1 and B2:
      // the empty piece has comma == start and is skipped.
      const std::size_t comma = std::min(value.find(',', start), value.size());
      if (comma > start) codes.push_back(value.substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (codes.empty()) return JsonError(http::status::bad_request, "ask for codes: /postek/jobs?epc=HEX,HEX");
  if (codes.size() > kMaxCodesAsked)
    return JsonError(http::status::bad_request,
                     "at most " + std::to_string(kMaxCodesAsked) + " codes a request; ask in batches");
  auto found = queue_.store().LastWritten(codes);
  if (!found) return JsonError(http::status::internal_server_error, found.error());
  // Made an object from the start, so that no matches give {} and not null.
  nlohmann::json epcs = nlohmann::json::object();
  for (const auto& [code, use] : *found)
    epcs[code] = {{"job", use.job}, {"at", use.at}, {"tag", print::Name(use.tag)}};
  return JsonAnswer(http::status::ok, {{"epcs", std::move(epcs)}});
}

}  // namespace korvane::printer_sim
