#pragma once
// The stand-in's record of what the program did with it: one line per call or event in the file
// named by KORVANE_STANDIN_LOG, and the one-thread rule of WebView2 (every call on the thread that
// created the environment). A call from another thread is written as a "thread-violation" line,
// a call the stand-in does not implement as "unimplemented", either of which fails the test that
// reads the record.

#include <windows.h>

#include <string>

namespace standin {

// The thread that created the environment; calls before that are not checked.
void SetUiThread(DWORD thread);
DWORD UiThread();
// Records a call of the program into the stand-in and checks its thread and, on the UI thread,
// its COM apartment.
void Enter(const char* method);
void Record(const std::string& line);
// A break of WebView2's contract that the runtime would answer with a failure, a hang or a
// crash: written as a "contract-violation" line, which fails the test that reads the record.
void Violation(const std::string& what);
// S_OK when the calling thread is a single-threaded apartment, else the runtime's failure
// (CO_E_NOTINITIALIZED, RPC_E_CHANGED_MODE), recorded as a violation.
HRESULT CheckApartment(const char* method);

}  // namespace standin
