/*
 * Turns a message into one time-stamped line on standard error. Printf renders its arguments and
 * passes the text to Print, which reads the clock, has FormatLine build the line and writes it
 * under a lock.
 */
#include "log/logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace korvane::log {

std::string FormatLine(const std::tm& t, std::string_view text) {
  char stamp[80];  // room for any int in every field: never cut
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(stamp);
  line.append(text);
  // The stamp is already in the line, so back() is valid even for an empty text.
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

void Print(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  const std::string line = FormatLine(local, text);
  // Shared by all callers; formatting is done before the lock, which covers just the write and the
  // flush.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real
  // formatting.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> buf(n > 0 ? n + 1 : 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  va_end(args);
  Print(std::string_view(buf.data(), n > 0 ? n : 0));
}

}  // namespace korvane::log
