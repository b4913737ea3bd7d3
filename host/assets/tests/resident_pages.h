#pragma once
// Linux only: how much of a piece of memory this process holds in RAM, for the tests that check
// the embedded tree's pages are given back.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::assets::testing {

// How many pages of `bytes` this process has resident, from /proc/self/pagemap (bit 63 of each
// page's entry: present; readable without privileges). SIZE_MAX when the map cannot be read.
inline std::size_t ResidentPages(std::string_view bytes) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page;
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() + page - 1) / page;
  std::vector<std::uint64_t> entries(last - first);
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SIZE_MAX;
  const auto wanted = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
  const ssize_t got = ::pread(fd, entries.data(), wanted, static_cast<off_t>(first * sizeof(std::uint64_t)));
  ::close(fd);
  if (got != wanted) return SIZE_MAX;
  std::size_t present = 0;
  for (auto e : entries) present += (e >> 63) & 1;
  return present;
}

}  // namespace korvane::assets::testing
