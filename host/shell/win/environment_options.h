#pragma once
// ICoreWebView2EnvironmentOptions without the SDK's WRL-based helper header (MinGW has no WRL).

#include "WebView2.h"
#include "shell/win/com.h"

namespace korvane::shell::win {

ComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(const wchar_t* browserArguments,
                                                               const wchar_t* targetCompatibleVersion);

}  // namespace korvane::shell::win
