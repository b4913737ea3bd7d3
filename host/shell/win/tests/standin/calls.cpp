/*
 * Writes the record that the tests read. Entry points report through Enter, which compares the
 * calling thread with the noted UI thread and then checks the COM apartment; all lines pass
 * through Record, which a lock keeps whole when several threads write.
 */
#include "standin/calls.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <objbase.h>

#include "standin/config.h"

namespace standin {
namespace {

// Zero means that no environment has been created yet, and Enter then skips both checks.
std::atomic<DWORD> uiThread{0};

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::FILE* LogFile() {
  // Opened once, at the first line recorded, and in append mode, so earlier content stays. Without
  // a path it is null and Record drops its lines.
  static std::FILE* file = [] {
    const std::wstring& path = GetConfig().logPath;
    return path.empty() ? nullptr : ::_wfopen(path.c_str(), L"ab");
  }();
  return file;
}

}  // namespace

void SetUiThread(DWORD thread) { uiThread = thread; }
DWORD UiThread() { return uiThread; }

void Enter(const char* method) {
  const DWORD ui = uiThread;
  const DWORD current = ::GetCurrentThreadId();
  if (ui != 0 && current != ui) {
    Record(std::string("thread-violation ") + method + " on thread " + std::to_string(current) + ", UI thread " +
           std::to_string(ui));
    // A call from the wrong thread leaves only the violation line, no "call" line.
    return;
  }
  Record(std::string("call ") + method);
  if (ui != 0) CheckApartment(method);
}

void Violation(const std::string& what) { Record("contract-violation " + what); }

HRESULT CheckApartment(const char* method) {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT hr = ::CoGetApartmentType(&type, &qualifier);
  if (hr == CO_E_NOTINITIALIZED) {
    Violation(std::string(method) + " on a thread without COM initialised");
    return CO_E_NOTINITIALIZED;
  }
  if (FAILED(hr) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
    Violation(std::string(method) + " on a thread that is not a single-threaded apartment");
    return RPC_E_CHANGED_MODE;
  }
  return S_OK;
}

void Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(LogLock());
  if (std::FILE* file = LogFile()) {
    std::fprintf(file, "%s\n", line.c_str());
    // Flushed line by line, so that the record is complete even if the process dies right after.
    std::fflush(file);
  }
}

}  // namespace standin
