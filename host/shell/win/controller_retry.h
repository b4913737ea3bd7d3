#pragma once
// Whether a failed creation of the web view's controller is tried again. WebView2 asks an
// application to retry, except when the failure is ERROR_INVALID_STATE (the parent window or the
// environment can no longer have a view); one more try is enough for a passing failure, and more
// would only keep the operator waiting before the run fails.

#include <windows.h>

namespace korvane::shell::win {

inline constexpr int kControllerTries = 2;

// `tries`: how many creations have been made so far, the failed one included.
inline bool ShouldRetryController(HRESULT failure, int tries) {
  return FAILED(failure) && failure != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && tries < kControllerTries;
}

}  // namespace korvane::shell::win
