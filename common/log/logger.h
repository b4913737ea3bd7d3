#pragma once
// The process log: standard error, every line prefixed by the local date and time.

#include <ctime>
#include <string>
#include <string_view>

namespace korvane::log {

// "YYYY/MM/DD HH:MM:SS " + text, with a line feed added unless text already ends in one.
std::string FormatLine(const std::tm& localTime, std::string_view text);

// Writes one line to standard error (thread-safe; one write per line).
void Print(std::string_view text);

// printf-style convenience over Print.
[[gnu::format(printf, 1, 2)]] void Printf(const char* format, ...);

}  // namespace korvane::log
