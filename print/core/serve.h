#pragma once
// Running a print service on the loopback interface until it is told to stop: the limits on
// requests and connections, and the signals that end it. Shared by every program that answers
// the print page's jobs.

#include "core/job_endpoint.h"

#include <functional>

namespace korvane::print {

// Blocks SIGINT and SIGTERM in this thread and every thread started from it afterwards, so that
// only Serve's waiting thread takes them. Call first thing in main.
void BlockStopSignals();

// What one request and the service's connections may take.
net::ServerLimits PrintServiceLimits();

// Serves `service` on 127.0.0.1:`port` (0 picks a free one) until SIGINT or SIGTERM; `listening`
// hears the port once bound. Returns the exit status: 0 after a signal, 1 when the port cannot be
// bound or the server fails. Call before starting any thread: signals are blocked in all of them.
// `program` names it in the log, `executable` is its path as started.
int Serve(const char* program, const char* executable, unsigned port, JobEndpoint& service,
          const std::function<void(unsigned)>& listening);

}  // namespace korvane::print
