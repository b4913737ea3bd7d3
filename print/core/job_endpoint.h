#pragma once
// The HTTP face of the simulator: the cross-origin rules and POST /postek/print.

#include "core/origin_policy.h"
#include "core/printer.h"

#include "net/http_server.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace korvane::print {

inline constexpr std::string_view kPrintPath = "/postek/print";
// Jobs taken at once: one printing and one waiting its turn. More are answered 503 at once
// rather than held, so that waiting jobs never take every server thread from the preflights.
inline constexpr int kMaxJobsAtOnce = 2;

// Carries out one well-formed job and makes its answer. Called for one job at a time.
using JobRunner = std::function<net::Response(const std::vector<CommandEntry>& commands)>;

// A JSON answer; texts that are not UTF-8 are replaced, never refused.
net::Response JsonAnswer(boost::beast::http::status status, const nlohmann::json& body);

class JobEndpoint {
 public:
  JobEndpoint(OriginPolicy origins, JobRunner run);
  // Safe to call from several threads: jobs are printed one at a time. Never throws.
  net::Response Handle(const net::Request& request);
  // Lets a page of an allowed origin read every answer, errors included (a 413 for a job too
  // large must reach the page as such, not as a service that is not running). A
  // net::ResponseHook.
  void AllowReading(const net::Request* request, net::Response& response) const;

 private:
  net::Response Route(const net::Request& request);
  net::Response Preflight(const net::Request& request, std::string_view origin);
  net::Response Print(const net::Request& request);

  OriginPolicy origins_;
  JobRunner run_;
  std::mutex printing_;
  std::atomic<int> jobsTaken_{0};
};

}  // namespace korvane::print
