// The disk folder on Windows. A request's path is opened below the folder and then checked by
// the path the system resolved it to (links and junctions followed), so a link that leads out
// of the folder answers "not found", as on Linux.
#include "server/file_system.h"

#include <windows.h>

#include <array>
#include <cwctype>

namespace korvane::server {
namespace {

// Converts in two calls, the first for the length. Bytes that are not valid UTF-8 give an empty
// string, which IsPlainWindowsName then refuses, so a malformed name is not opened under a
// replaced spelling.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Owns a Win32 handle and closes it once; a moved-from object holds INVALID_HANDLE_VALUE. That is
// also what CreateFileW returns on failure, so a failed open can be wrapped and tested with
// valid().
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

FsError ErrorFromWin32(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return FsError::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return FsError::kForbidden;
    default:
      return FsError::kOther;
  }
}

// A name the Windows file system would read as something else: a stream ("a:b"), a device
// ("NUL", "com1.txt"), a wildcard, or a name whose trailing dots or blanks Windows drops.
bool IsPlainWindowsName(std::wstring_view name) {
  // This also refuses "." and "..", so no element can climb out of the folder.
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  for (wchar_t c : name) {
    // A backslash in an element would act as a second separator that the split at '/' never saw.
    if (c < 32 || std::wstring_view(L"\\:*?\"<>|").find(c) != std::wstring_view::npos) return false;
  }
  // Devices are recognised by the part before the first dot, trailing blanks aside and in upper
  // case: "nul .txt" becomes "NUL" and is refused, while "com10" passes because only a
  // four-character stem is tested for a digit.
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

// The folder-relative request path as a Windows path, or "" when an element is not a plain name.
std::wstring RelativePath(std::string_view name) {
  std::wstring rel;
  // Starts behind the leading slash: "/a/b.txt" gives "a\b.txt". "/" gives "" as well, so Open has
  // to tell it from a refused name, and "/a//b" is refused for its empty element.
  std::size_t start = 1;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::wstring element = Wide(name.substr(start, end - start));
    if (!IsPlainWindowsName(element)) return {};
    if (!rel.empty()) rel += L'\\';
    rel += element;
    start = end + 1;
  }
  return rel;
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Sharing read, write and
// delete leaves other programs free to change or remove a file while it is served.
HANDLE OpenPath(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // On success n leaves out the terminating null and is below the buffer size; a buffer that is
    // too small gives the size needed, and the loop asks again with more room.
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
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
  // The character after the root must be a separator: with root C:\www, the path C:\www2\a has a
  // '2' there and is outside, though it begins with the same text.
  return path.size() > root.size() && path[root.size()] == L'\\' &&
         same(root, std::wstring_view(path).substr(0, root.size()));
}

std::time_t UnixTime(FILETIME t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;  // 1601 → 1970, in 100 ns
  // 116444736010000000 ticks are 10000000 past the 1970 epoch and give 1; times before it become
  // 0, since the unsigned subtraction would wrap.
  return ticks < kEpochDifference ? 0 : static_cast<std::time_t>((ticks - kEpochDifference) / 10000000ULL);
}

// An open file read at given offsets; shared by the file and the bodies streamed from it.
class HandleSource : public net::ByteSource {
 public:
  HandleSource(Handle h, std::wstring finalPath) : h_(std::move(h)), finalPath_(std::move(finalPath)) {}
  const std::wstring& finalPath() const { return finalPath_; }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    // The offset travels in the call, so bodies sharing the handle can read different parts
    // without agreeing on a file position. An offset of 4294967301 is split into high 1 and low 5.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // The count parameter is a DWORD, so one call asks for at most 1 GiB and may return less than
    // n.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!::ReadFile(h_.get(), out, want, &got, &at)) {
      // Reading past the end is zero bytes, not a failure.
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return std::nullopt;
    }
    return got;
  }

 private:
  Handle h_;
  std::wstring finalPath_;
};

constexpr std::uint64_t kStreamAbove = 256 * 1024;

class DiskFile : public OpenFile {
 public:
  DiskFile(std::shared_ptr<HandleSource> source, FileInfo info) : source_(std::move(source)), info_(std::move(info)) {}
  const FileInfo& Info() const override { return info_; }

  std::optional<net::Bytes> Read(std::uint64_t offset, std::uint64_t length) const override {
    auto bytes = net::Bytes::Stream(source_, offset, length).Read();
    if (!bytes) return std::nullopt;
    return net::Bytes(std::move(*bytes));
  }

  std::optional<net::Bytes> Body(std::uint64_t offset, std::uint64_t length) const override {
    // A length of 262144 bytes is still read whole; one byte more and the body is streamed.
    if (length <= kStreamAbove) return Read(offset, length);
    return net::Bytes::Stream(source_, offset, length);
  }

  std::shared_ptr<const net::ByteSource> Source() const override { return source_; }

  std::optional<std::vector<FileInfo>> ReadDir() const override {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = source_->finalPath() + L"\\*";
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<FileInfo> out;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Only the name and the folder flag are filled in; size and time stay 0 in a listing.
      out.push_back(FileInfo{Narrow(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0, 0});
    } while (::FindNextFileW(find, &found));
    // The last error has to be read before FindClose can overwrite it; it separates a finished
    // listing from one that broke off.
    const bool failed = ::GetLastError() != ERROR_NO_MORE_FILES;
    ::FindClose(find);
    if (failed) return std::nullopt;
    return out;
  }

 private:
  std::shared_ptr<HandleSource> source_;
  FileInfo info_;
};

}  // namespace

std::unique_ptr<OpenFile> DiskFileSystem::Open(std::string_view name, FsError& error) const {
  // Preset, so that an early return below that sets nothing else answers not found, including the
  // one for a path that resolves outside the root.
  error = FsError::kNotFound;
  if (name.find('\0') != std::string_view::npos) return nullptr;
  const std::wstring rel = RelativePath(name);
  if (rel.empty() && name != "/") return nullptr;

  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(root_, ec);
  if (ec) return nullptr;
  Handle rootHandle(OpenPath(root.wstring()));
  if (!rootHandle.valid()) {
    error = ErrorFromWin32(::GetLastError());
    return nullptr;
  }
  const std::wstring rootFinal = FinalPath(rootHandle.get());

  Handle file(rel.empty() ? INVALID_HANDLE_VALUE : OpenPath(root.wstring() + L"\\" + rel));
  if (!rel.empty() && !file.valid()) {
    error = ErrorFromWin32(::GetLastError());
    return nullptr;
  }
  Handle& opened = rel.empty() ? rootHandle : file;
  // The path is taken from the handle that will be read, not from the request, so a link changed
  // after the open does not affect the check.
  const std::wstring finalPath = rel.empty() ? rootFinal : FinalPath(opened.get());
  if (rootFinal.empty() || finalPath.empty() || !IsWithin(rootFinal, finalPath)) return nullptr;

  BY_HANDLE_FILE_INFORMATION st{};
  if (::GetFileType(opened.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(opened.get(), &st)) {
    error = FsError::kForbidden;
    return nullptr;
  }
  const bool isDir = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.empty()) base = "/";
  const std::uint64_t size = isDir ? 0 : (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
  FileInfo info{std::string(base), isDir, size, UnixTime(st.ftLastWriteTime)};
  error = FsError::kNone;
  // The move hands the handle behind opened to the source: rootHandle for "/", otherwise file, in
  // which case rootHandle is closed on return.
  return std::make_unique<DiskFile>(std::make_shared<HandleSource>(std::move(opened), finalPath), std::move(info));
}

}  // namespace korvane::server
