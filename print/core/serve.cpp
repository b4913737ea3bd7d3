#include "core/serve.h"

#include "log/logger.h"
#include "net/http_server.h"

#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>

namespace korvane::print {

net::ServerLimits JobEndpointLimits() {
  net::ServerLimits limits;
  limits.bodyLimit = 16 * 1024 * 1024;  // a 10,000-label job is about 6 MB
  limits.threads = 4;                   // jobs print one at a time; the others still answer preflights meanwhile
  limits.maxConnections = 64;           // a page opens a few; each may be reading a job of up to 16 MB
  limits.maxConnectionsPerClient = 64;  // every client is on this machine, at 127.0.0.1
  // Reading and storing a posted job take long; the rest, waiting for a job's next change
  // included, is answered on the connection's own loop.
  limits.onPool = &JobEndpoint::MayBlock;
  return limits;
}

Result<std::unique_ptr<JobStore>> OpenJobStore(const std::filesystem::path& file, const char* program) {
  auto store = JobStore::Open(file);
  if (!store) return Fail(store.error());
  const auto now = std::chrono::system_clock::now();
  if (Result<long> marked = (*store)->MarkInterrupted(now); !marked)
    log::Printf("%s: unfinished jobs not marked: %s", program, marked.error().c_str());
  else if (*marked > 0)
    log::Printf("%s: %ld unfinished jobs of an earlier run marked interrupted", program, *marked);
  if (Result<long> pruned = (*store)->Prune(now); !pruned)
    log::Printf("%s: old jobs not pruned: %s", program, pruned.error().c_str());
  return store;
}

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails (and the job store says the disk is full) rather than
  // the process ending.
  std::signal(SIGXFSZ, SIG_IGN);
}

int Serve(const char* program, const char* executable, unsigned port, JobEndpoint& service,
          const std::function<void(unsigned)>& listening, const std::function<void()>& stopping) {
  // Signals go to one waiting thread, which stops the server; every other thread blocks them.
  BlockStopSignals();
  const sigset_t signals = StopSignals();

  unsigned bound = port;  // the port bound, once listening (port 0 picks one)
  net::HttpServer server(
      [&service, &bound](const net::Request& r) { return service.Respond(r, bound); }, JobEndpointLimits(),
      [&service](const net::Request* request, net::Response& response) { service.AllowReading(request, response); });
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (const Status listened = server.Listen(address); !listened) {
    const std::string& error = listened.error();
    log::Printf("%s: cannot listen on %s: %s", program, address.c_str(), error.c_str());
    if (port != 0 && port < 1024 && error.find("ermission") != std::string::npos)
      log::Printf("%s: ports below 1024 need root or: sudo setcap cap_net_bind_service=+ep %s", program, executable);
    return 1;
  }
  bound = server.Port();
  listening(bound);

  std::thread waiter([&server, &stopping, signals]() {
    int signal = 0;
    sigwait(&signals, &signal);
    if (stopping) stopping();
    server.Stop();
  });
  const Status served = server.Run();
  if (waiter.joinable()) {
    // Run() may end on its own; wake the waiter so that it can finish.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  }
  if (!served) {
    log::Printf("%s: %s", program, served.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace korvane::print
