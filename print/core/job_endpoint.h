#pragma once
// The HTTP face of both print services: the cross-origin rules, POST /postek/print, which records
// a job and answers at once with its id, and the job records:
//   GET  /postek/jobs/{id}[?since=VERSION&wait=MS]  the record, held until it changes when asked
//   POST /postek/jobs/{id}/cancel                   stops the job after the label being printed
//   GET  /postek/jobs?epc=HEX[,HEX...]              when each code was last written, and by which job
//   GET  /postek/printer[?chars=TEXT]               the printer's resolution, and which of the
//                                                    characters asked it cannot draw: {"dotsPerMm", "missing"}

#include "core/job_queue.h"
#include "core/origin_policy.h"
#include "core/printer.h"

#include "net/http_server.h"

namespace korvane::print {

inline constexpr std::string_view kPrintPath = "/postek/print";
inline constexpr std::string_view kJobsPath = "/postek/jobs";
inline constexpr std::string_view kPrinterPath = "/postek/printer";
// Bytes of characters one printer question may ask about.
inline constexpr std::size_t kMaxCharsAsked = 16384;
// The face every text of the label pages names.
inline constexpr const char* kPageFace = "微软雅黑";
// The longest a request may wait for a job's next change.
inline constexpr long kMaxWaitMs = 25000;
// Codes one look-up may ask for.
inline constexpr std::size_t kMaxCodesAsked = 500;

// A JSON answer; texts that are not UTF-8 are replaced, never refused.
net::Response JsonAnswer(boost::beast::http::status status, const nlohmann::json& body);

class JobEndpoint {
 public:
  // `rules`: how the printer treats tag data, so that the labels it leaves out are known when
  // the job is taken.
  JobEndpoint(OriginPolicy origins, JobQueue& queue, TagRules rules);
  // The answer to a request that reached the service on `port`: a request that names a host
  // other than 127.0.0.1, localhost or [::1] with that port gets 421 and nothing else (a page
  // whose site rebinds its name to this machine reads no record); a long-poll is a wait, held
  // on the server's loop. Safe to call from several threads. Never throws.
  net::Reply Respond(const net::Request& request, unsigned port);
  // The answer as Respond gives it, for any host, waiting on this thread (tests and tools).
  net::Response Handle(const net::Request& request);
  // Lets a page of an allowed origin read every answer, errors included (a 413 for a job too
  // large must reach the page as such, not as a service that is not running). A
  // net::ResponseHook.
  void AllowReading(const net::Request* request, net::Response& response) const;
  // Requests that may take long (reading and storing a whole job): for the worker pool. Waiting
  // for a job's change is not one of them: it holds no thread.
  static bool MayBlock(const net::Request& request);
  // The printer's whole dots a millimetre, told to pages so that they show the label as it
  // prints (jobs keep their 12 dots a millimetre; the service scales them).
  void SetDotsPerMm(int dotsPerMm) { dotsPerMm_ = dotsPerMm; }

 private:
  class ChangeWait;
  net::Reply Route(const net::Request& request);
  net::Response Preflight(const net::Request& request, std::string_view origin);
  net::Response Print(const net::Request& request);
  net::Reply Job(long id, std::string_view query);
  net::Response Record(long id);
  net::Response Cancel(long id);
  net::Response LastWritten(std::string_view query);
  net::Response Printer(std::string_view query);

  OriginPolicy origins_;
  JobQueue& queue_;
  TagRules rules_;
  int dotsPerMm_ = 12;
};

}  // namespace korvane::print
