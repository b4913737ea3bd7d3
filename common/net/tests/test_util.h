/*
 * Gives a test a temporary folder to fill and a TCP client whose reads stop at a deadline, plus
 * functions that pick a response string apart. A test connects, sends request bytes, then reads by
 * count, until the peer closes, or one parsed response at a time. The text from ReadResponse is
 * what StatusLine, Header and Body expect. Socket failures come back as false or as a short or
 * empty string, so the test has to check the result.
 */
#pragma once
// Helpers for the server tests: temporary folders and a raw loopback HTTP client.

#include "socket_compat.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace korvane::testing {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("korvane-server-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // `rel` in UTF-8 (a narrow path on Windows would be read in the ANSI code page).
  void Write(const std::string& rel, const std::string& bytes) const {
    const auto file = path_ / std::u8string(rel.begin(), rel.end());
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before Write returns; binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream(file, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

// A plain TCP connection to 127.0.0.1:port with deadline-bounded reads.
class RawConnection {
 public:
  // `source`: the loopback address to connect from (127.0.0.1 when empty), so that a test can
  // act as several clients.
  explicit RawConnection(unsigned short port, const char* source = nullptr) {
    fd_ = static_cast<int>(::socket(AF_INET, SOCK_STREAM | kSocketCloexec, 0));
    if (source) {
      // The port stays 0 from the zero initialisation, so bind picks a free one at the source
      // address.
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is just recorded, so ask connected() before the first Send.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) CloseSocket(fd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  RawConnection(const RawConnection&) = delete;
  bool connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    // send may take fewer bytes than offered: of 10 bytes with 4 taken, the next call offers 6
    // from offset 4.
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads whatever arrives until the peer closes or the deadline passes. `closed` tells which.
  std::string ReadUntilClose(std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string out;
    // Fixed once, so a peer that trickles bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Less than a millisecond left truncates to 0 and ends the loop; a negative value must not
      // reach poll, where it means wait without limit.
      if (left.count() <= 0) break;
      pollfd p{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16384];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and a negative value an error such as a reset; both count as closed.
      if (n <= 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    if (closed) *closed = false;
    return out;
  }

  // Reads one response (headers + Content-Length bytes); "" on timeout.
  // Reads until at least `count` bytes have arrived, the peer closes or the deadline passes.
  std::string ReadSome(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16384];
      // Asking for no more than is missing leaves later bytes in the socket: with count 10 and 6
      // read, recv takes at most 4.
      const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Takes one response off the front of pending_ and keeps what follows for the next call. Set
  // headOnly for a reply to HEAD, whose Content-Length describes a body that is not sent.
  std::string ReadResponse(std::chrono::milliseconds timeout, bool headOnly = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        if (!headOnly) {
          std::string lower = pending_.substr(0, end);
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          // The leading line break stops a match inside a longer name such as "x-content-length";
          // 17 is the length of the searched text. Without the header the length stays 0.
          if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
            length = std::stoul(lower.substr(cl + 17));
        }
        // With the blank line at 60 and a length of 5, the response is complete at 60 + 4 + 5 = 69
        // bytes.
        if (pending_.size() >= end + 4 + length) {
          std::string response = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          return response;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[16384];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  // Bytes ReadResponse has received but not returned; ReadSome and ReadUntilClose do not look
  // here.
  std::string pending_;
};

inline std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

inline std::string Body(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

// The value of a header (first match, case-insensitive name); nullopt when absent.
inline std::optional<std::string> Header(const std::string& response, const std::string& name) {
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    const std::size_t next = head.find("\r\n", pos + 2);
    // In "HTTP/1.1 200 OK\r\nA: b\r\nC: d" pos is 15 and next 21, so the line is 21 - 15 - 2 = 4
    // characters, "A: b".
    const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos && colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i)
        same = same &&
               std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) {
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
    }
    pos = next;
  }
  return std::nullopt;
}

}  // namespace korvane::testing
