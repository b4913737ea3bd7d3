/*
 * Turns a time into an HTTP date and reads such dates back. Parsing cuts the text at spaces and
 * picks the form by the number of fields, the comma after the weekday and the closing GMT. Small
 * helpers then check month, numbers and clock, and the collected UTC fields become a time; text
 * that fits no form gives nullopt. Day and month names come from fixed tables, so the process
 * locale has no effect.
 */
#include "net/http_date.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace korvane::net {
namespace {
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthIndex(std::string_view m) {
  for (int i = 0; i < 12; ++i)
    if (m == kMonths[i]) return i;
  return -1;
}

bool ParseClock(std::string_view s, std::tm& t) {
  // "HH:MM:SS"
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  auto two = [&](std::size_t i, int& out) {
    if (s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return false;
    out = (s[i] - '0') * 10 + (s[i + 1] - '0');
    return true;
  };
  // Second 60 is let through for a leap second; the conversion to time_t carries it into the next
  // minute.
  return two(0, t.tm_hour) && two(3, t.tm_min) && two(6, t.tm_sec) && t.tm_hour < 24 && t.tm_min < 60 && t.tm_sec < 61;
}

bool ParseNumber(std::string_view s, int& out) {
  // The cap of four digits keeps `out` far from overflowing.
  if (s.empty() || s.size() > 4) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// A run of spaces counts as one separator, which asctime's padded day needs: "Nov  6" gives "Nov"
// and "6".
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm u{};
#ifdef _WIN32
  gmtime_s(&u, &t);
#else
  gmtime_r(&t, &u);
#endif
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[u.tm_wday], u.tm_mday, kMonths[u.tm_mon],
                u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  std::tm t{};
  int day = 0, year = 0, month = -1;
  auto f = Fields(text);
  // Only the weekday's length and comma are checked, not its name or whether it fits the date.
  if (f.size() == 6 && f[0].size() == 4 && f[0].back() == ',' && f[5] == "GMT") {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (!ParseNumber(f[1], day) || (month = MonthIndex(f[2])) < 0 || !ParseNumber(f[3], year) || f[3].size() != 4 ||
        !ParseClock(f[4], t))
      return std::nullopt;
  } else if (f.size() == 4 && f[0].size() > 4 && f[0].back() == ',' && f[3] == "GMT") {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    std::string_view d = f[1];
    // The length is tested first, so the fixed positions read after it exist.
    if (d.size() != 9 || d[2] != '-' || d[6] != '-' || !ParseNumber(d.substr(0, 2), day) ||
        (month = MonthIndex(d.substr(3, 3))) < 0 || !ParseNumber(d.substr(7, 2), year) || !ParseClock(f[2], t))
      return std::nullopt;
    // Two digits cover 1970 to 2069: 94 becomes 1994, 69 becomes 2069.
    year += year < 70 ? 2000 : 1900;
  } else if (f.size() == 5) {
    // asctime: "Sun Nov  6 08:49:37 1994"
    if ((month = MonthIndex(f[1])) < 0 || !ParseNumber(f[2], day) || !ParseClock(f[3], t) || !ParseNumber(f[4], year) ||
        f[4].size() != 4)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (day < 1 || day > 31) return std::nullopt;
  t.tm_mday = day;
  t.tm_mon = month;
  t.tm_year = year - 1900;
#ifdef _WIN32
  return _mkgmtime(&t);
#else
  return timegm(&t);
#endif
}

}  // namespace korvane::net
