#pragma once
// The stand-in's record of what the program did with it: one line per call or event in the file
// named by KORVANE_STANDIN_LOG, and the one-thread rule of WebView2 (every call on the thread that
// created the environment). A call from another thread is written as a "thread-violation" line,
// which fails the test that reads the record.

#include <windows.h>

#include <string>

namespace standin {

// The thread that created the environment; calls before that are not checked.
void SetUiThread(DWORD thread);
DWORD UiThread();
// Records a call of the program into the stand-in and checks its thread.
void Enter(const char* method);
void Record(const std::string& line);

}  // namespace standin
