#pragma once
// What the program hands to CreateCoreWebView2EnvironmentWithOptions, read and checked as the
// runtime would use it: the options object's properties are recorded for the tests ("options
// …"), and the user-data folder must be one the operator can write, never in the program's
// install folder (under Program Files the runtime fails there with access denied). No folder
// means the runtime's default, beside the program, which is the install folder.

#include <windows.h>

#include <WebView2.h>

namespace standin {

void RecordOptions(ICoreWebView2EnvironmentOptions* options);
// S_OK, or the failure the runtime would complete the creation with (recorded as a violation).
HRESULT CheckUserDataFolder(PCWSTR folder);

}  // namespace standin
