// The disk primitives on Windows. A request's path is opened below the folder and then checked
// by the path the system resolved it to (links and junctions followed), so a link that leads out
// of the folder answers "not found", as on Linux.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <string>
#include <system_error>

#include "base/utf.h"
#include "server/disk_os.h"

namespace korvane::server::disk {
namespace {

Failure FailFromWin32(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Fail(std::string(kNotExist));
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return Fail(std::string(kPermission));
    default:
      return Fail(std::system_category().message(static_cast<int>(err)));
  }
}

// A name the Windows file system would read as something else: a stream ("a:b"), a device
// ("NUL", "com1.txt"), a wildcard, or a name whose trailing dots or blanks Windows drops.
bool IsPlainWindowsName(std::wstring_view name) {
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  for (wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"\\:*?\"<>|").find(c) != std::wstring_view::npos) return false;
  }
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (auto& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  static constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (auto d : kDevices) {
    if (stem == d) return false;
  }
  if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && std::iswdigit(stem[3]))
    return false;
  return true;
}

// The folder-relative request path ("/a/b") as a Windows path ("" for the folder itself), or
// nullopt when an element is not a plain name.
std::optional<std::wstring> RelativePath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::wstring rel;
  std::size_t start = 1;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const auto element = Utf8ToWide(name.substr(start, end - start));
    if (!element || !IsPlainWindowsName(*element)) return std::nullopt;
    if (!rel.empty()) rel += L'\\';
    rel += *element;
    start = end + 1;
  }
  return rel;
}

HANDLE OpenPath(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Result<Handle> OpenPathHandle(const std::wstring& path) {
  HANDLE h = OpenPath(path);
  if (h == INVALID_HANDLE_VALUE) return FailFromWin32(::GetLastError());
  return Handle(h);
}

// The path the system resolved an open file to, links and junctions followed.
Result<std::wstring> FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return FailFromWin32(::GetLastError());
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

bool IsWithin(const std::wstring& root, const std::wstring& path) {
  auto same = [](std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
  };
  if (same(root, path)) return true;
  return path.size() > root.size() && path[root.size()] == L'\\' &&
         same(root, std::wstring_view(path).substr(0, root.size()));
}

std::time_t UnixTime(FILETIME t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;  // 1601 → 1970, in 100 ns
  return ticks < kEpochDifference ? 0 : static_cast<std::time_t>((ticks - kEpochDifference) / 10000000ULL);
}

}  // namespace

void Close(NativeHandle handle) { ::CloseHandle(handle); }

Result<Handle> OpenBeneath(const std::filesystem::path& root, std::string_view name) {
  const std::optional<std::wstring> rel = RelativePath(name);
  if (!rel) return Fail(std::string(kNotExist));

  std::error_code ec;
  const std::filesystem::path absoluteRoot = std::filesystem::absolute(root, ec);
  if (ec) return Fail(std::string(kNotExist));
  auto rootHandle = OpenPathHandle(absoluteRoot.wstring());
  if (!rootHandle) return rootHandle;
  // A folder or file whose resolved path cannot be had is not served: it may lie anywhere.
  const Result<std::wstring> rootFinal = FinalPath(rootHandle->get());
  if (rel->empty()) {
    if (!rootFinal) return Fail(std::string(kNotExist));
    return rootHandle;
  }

  auto file = OpenPathHandle(absoluteRoot.wstring() + L"\\" + *rel);
  if (!file) return file;
  const Result<std::wstring> finalPath = FinalPath(file->get());
  if (!rootFinal || !finalPath || !IsWithin(*rootFinal, *finalPath)) return Fail(std::string(kNotExist));
  return file;
}

Result<Attributes> Stat(const Handle& handle) {
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return Attributes{};  // a device or a pipe
  BY_HANDLE_FILE_INFORMATION st{};
  if (!::GetFileInformationByHandle(handle.get(), &st)) return Fail(std::string(kPermission));
  const bool isDir = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return Attributes{isDir ? Kind::kDirectory : Kind::kRegular,
                    (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow,
                    UnixTime(st.ftLastWriteTime)};
}

Result<std::size_t> ReadAt(const Handle& handle, std::uint64_t offset, char* out, std::size_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::ReadFile(handle.get(), out, want, &got, &at)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF) return 0;
    return FailFromWin32(err);
  }
  return got;
}

Result<std::vector<FileInfo>> List(const Handle& handle) {
  const Result<std::wstring> folder = FinalPath(handle.get());
  if (!folder) return Fail(folder.error());
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = *folder + L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return FailFromWin32(::GetLastError());
  std::vector<FileInfo> out;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A name that is not well-formed UTF-16 (a lone surrogate) can be neither shown nor linked
    // in UTF-8: it is left out of the listing, as it could not be opened from one either.
    auto utf8 = WideToUtf8(name);
    if (!utf8) continue;
    out.push_back(FileInfo{std::move(*utf8), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0, 0});
  } while (::FindNextFileW(find, &found));
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return FailFromWin32(err);
  return out;
}

}  // namespace korvane::server::disk
