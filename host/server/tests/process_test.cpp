// The real program on port 1314: a taken port ends it with status 1 and nothing but the error
// in the log, and a second copy fails so while the first keeps serving.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "test_util.h"

using namespace std::chrono_literals;
using korvane::testing::RawConnection;
using korvane::testing::TempDir;

namespace {

// Other programs in this workspace that bind 1314 hold this lock while they run.
class PortsLock {
 public:
  // Polls without blocking so that the wait has an end: 1800 tries 100 ms apart make the 3 minutes
  // named in the skip messages. If the file can't be opened, the loop doesn't run and held() stays
  // false.
  PortsLock() {
    // O_CLOEXEC matters because a forked child shares this flock. Without it a spawned program
    // would keep the lock after the destructor has closed the descriptor here.
    fd_ = ::open("/tmp/korvane-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    for (int i = 0; fd_ >= 0 && i < 1800; ++i) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  bool held() const { return held_; }
  ~PortsLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

struct Child {
  pid_t pid = -1;
  std::string stdoutPath, stderrPath;
};

// Returns right after the fork, before the program has bound its port or failed. Callers must
// follow with Answers or WaitExit.
Child Spawn(const std::filesystem::path& dir, const std::string& name) {
  Child c;
  c.stdoutPath = (dir / (name + ".out")).string();
  c.stderrPath = (dir / (name + ".err")).string();
  c.pid = ::fork();
  // The child leaves through _exit, so the exit handlers and buffered output copied from the test
  // process don't run a second time. Status 127 can't be mistaken for the 1 that a taken port
  // gives.
  if (c.pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open(c.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(c.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(KORVANE_PRINT_BINARY, KORVANE_PRINT_BINARY, "--no-window", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return c;
}

// The exit status, or nullopt when the child has not ended within `timeout`.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once the pid comes back the child is reaped and the
    // pid must not be used again. Death by a signal is mapped past the normal codes, so SIGKILL
    // (9) reads as 137.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Only for a child that WaitExit has not reaped. SIGKILL can't be caught, so the blocking wait
// ends.
void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each try opens a new connection, since early ones may be refused. The deadline is checked
// between tries, so a last slow read can overrun it by up to 2 s.
bool Answers(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    RawConnection c(1314);
    if (c.connected() && c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
        korvane::testing::StatusLine(c.ReadResponse(2s)) == "HTTP/1.1 200 OK")
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

const std::regex kStartLine(
    R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} EasyHttpd Server Started! \(root=> file,port=>:1314\)$)");
const std::regex kBindError(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} listen tcp :1314: bind: .*in use$)",
                            std::regex::icase);

// A final newline adds no empty entry: "a\n" gives one line and "" gives none, which the size
// checks below depend on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Process, TakenPortEndsTheProgramWithStatusOne) {
  // Declared first, so it is released last, after the temporary directory is gone.
  PortsLock lock;
  if (!lock.held()) GTEST_SKIP() << "another program held /tmp/korvane-ports.lock for 3 minutes";
  TempDir dir;
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;  // connections of an earlier run may linger in TIME_WAIT
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1314);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
      << "port 1314 is used by a program that does not take the ports lock";
  // Listening is needed, not just binding: on Linux two sockets that both set SO_REUSEADDR can
  // share a port as long as neither listens.
  ASSERT_EQ(::listen(holder, 4), 0);

  Child c = Spawn(dir.path(), "taken");
  // The holder is closed only after this wait, or the child could find the port free.
  auto status = WaitExit(c.pid, 10s);
  ::close(holder);
  // Must come before the ASSERT, which returns from the test and would leave the child running.
  if (!status) Kill(c.pid);
  ASSERT_TRUE(status) << "still running with the port taken";
  EXPECT_EQ(*status, 1);
  // Nothing but the error: no start line for a server that never started.
  const auto lines = Lines(ReadFile(c.stderrPath));
  ASSERT_EQ(lines.size(), 1u) << ReadFile(c.stderrPath);
  EXPECT_TRUE(std::regex_match(lines[0], kBindError)) << lines[0];
  EXPECT_EQ(ReadFile(c.stdoutPath), "");
}

TEST(Process, SecondCopyFailsWhileTheFirstKeepsServing) {
  PortsLock lock;
  if (!lock.held()) GTEST_SKIP() << "another program held /tmp/korvane-ports.lock for 3 minutes";
  TempDir dir;
  Child first = Spawn(dir.path(), "first");
  // The second copy may start only once this one serves, otherwise the two would race for the
  // port.
  if (!Answers(10s)) {
    Kill(first.pid);
    FAIL() << "first copy does not answer: " << ReadFile(first.stderrPath);
  }
  EXPECT_NE(ReadFile(first.stdoutPath).find("http://127.0.0.1:1314/print.html"), std::string::npos);
  const auto firstLines = Lines(ReadFile(first.stderrPath));
  ASSERT_EQ(firstLines.size(), 1u) << ReadFile(first.stderrPath);
  EXPECT_TRUE(std::regex_match(firstLines[0], kStartLine)) << firstLines[0];

  Child second = Spawn(dir.path(), "second");
  auto status = WaitExit(second.pid, 10s);
  if (!status) Kill(second.pid);
  // Comparing optionals makes a timeout fail here too, without reading an empty value.
  EXPECT_EQ(status, std::optional<int>(1));
  const auto secondLines = Lines(ReadFile(second.stderrPath));
  ASSERT_EQ(secondLines.size(), 1u) << ReadFile(second.stderrPath);
  EXPECT_TRUE(std::regex_match(secondLines[0], kBindError)) << secondLines[0];
  EXPECT_EQ(ReadFile(second.stdoutPath), "") << "the second copy printed its start lines";

  EXPECT_TRUE(Answers(5s)) << "the first copy stopped serving";
  ::kill(first.pid, SIGTERM);
  // The program has to end by itself with 0: dying from an unhandled SIGTERM would give 128 + 15 =
  // 143, and hanging gives nullopt.
  auto firstStatus = WaitExit(first.pid, 10s);
  if (!firstStatus) Kill(first.pid);
  EXPECT_EQ(firstStatus, std::optional<int>(0));
}

}  // namespace
