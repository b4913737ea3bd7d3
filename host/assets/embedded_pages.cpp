#include "assets/embedded_pages.h"

#include <algorithm>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

extern "C" const char korvane_asset_blob_begin[];
extern "C" const char korvane_asset_blob_end[];

namespace korvane::assets {
namespace {

std::uintptr_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

std::string_view EmbeddedBlob() {
  return {korvane_asset_blob_begin, static_cast<std::size_t>(korvane_asset_blob_end - korvane_asset_blob_begin)};
}

Status ReleaseEmbeddedPages(std::string_view bytes) {
  const auto blob = EmbeddedBlob();
  const auto begin =
      std::max(reinterpret_cast<std::uintptr_t>(bytes.data()), reinterpret_cast<std::uintptr_t>(blob.data()));
  const auto end = std::min(reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size()),
                            reinterpret_cast<std::uintptr_t>(blob.data() + blob.size()));
  // Only whole pages: the partial ones at the edges also hold bytes of neighbouring files.
  const std::uintptr_t page = PageSize();
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = end / page * page;
  if (begin >= end || first >= last) return {};
  void* const at = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
#ifdef _WIN32
  // Unlocking pages that were never locked takes them out of the working set; that is the
  // documented way to trim part of it.
  if (!::VirtualUnlock(at, length) && ::GetLastError() != ERROR_NOT_LOCKED)
    return Fail("VirtualUnlock of the asset tree failed: error " + std::to_string(::GetLastError()));
#else
  // The blob is a private, read-only file mapping: dropping it loses nothing.
  if (::madvise(at, length, MADV_DONTNEED) != 0)
    return Fail(std::string("madvise of the asset tree failed: ") + std::strerror(errno));
#endif
  return {};
}

Status ReleaseEmbeddedTree() { return ReleaseEmbeddedPages(EmbeddedBlob()); }

}  // namespace korvane::assets
