#pragma once
// The WebView2 runtime check before the window opens: a missing or too old runtime is offered
// for download and install (Microsoft's bootstrapper, over HTTPS), or the run fails.

#include "base/result.h"

namespace korvane::shell::win {

inline constexpr const wchar_t* kMinimumRuntime = L"94.0.992.31";
inline constexpr const wchar_t* kBootstrapperUrl = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
inline constexpr const wchar_t* kBootstrapperName = L"MicrosoftEdgeWebview2Setup.exe";

// Succeeds when a runtime of kMinimumRuntime or later is installed (or has just been installed);
// otherwise fails with why the run fails. Shows the prompts and error boxes itself.
Status EnsureWebView2Runtime();

}  // namespace korvane::shell::win
