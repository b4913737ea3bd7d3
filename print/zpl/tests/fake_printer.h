#pragma once
// A network printer for the service's tests, on 127.0.0.1 and a free port: it accepts one
// connection and treats it as the test says (reads slowly, answers unasked, floods, ...).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace korvane::print::zpl::testing {

class FakePrinter {
 public:
  // `behave` gets the connection and whether the test is over (it must return soon after).
  // `receiveBuffer`, when not 0, is the socket's receive buffer in bytes.
  explicit FakePrinter(std::function<void(int fd, const std::atomic<bool>& over)> behave, int receiveBuffer = 0);
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  std::string Uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> over_{false};
  std::thread thread_;
};

// Reads what is there within `wait`; the bytes read, 0 at the end of the connection.
long ReadSome(int fd, std::string& into, int waitMs);

}  // namespace korvane::print::zpl::testing
