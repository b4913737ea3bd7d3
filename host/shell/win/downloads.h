#pragma once
// There is never a second window. What a page opens in a new window (the template workbook
// behind "下载模板") is opened in the one view instead, where it downloads; every download is
// saved where the operator chooses in the save dialog, without the runtime's own flyout, and the
// page hears where (download_notice.h).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/win/com.h"
#include "shell/win/subscription.h"

namespace korvane::shell::win {

class Downloads {
 public:
  // What the downloads need of their engine.
  struct Hooks {
    std::function<void(std::function<void()>)> later;   // runs a task on the UI thread, after the event
    std::function<HWND()> dialogOwner;                  // the save dialog's owner, or none
    std::function<void(const std::string&)> runScript;  // in the page shown at that moment
  };

  // Subscribes to `view`'s new windows and (on a runtime that has them) its downloads.
  Downloads(const ComPtr<ICoreWebView2>& view, Hooks hooks);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Ends every subscription, before the view is closed. A save dialog already asked for still
  // opens (its task holds on to this object, which lives as long as the engine).
  void Close();

 private:
  void OnNewWindow(ICoreWebView2NewWindowRequestedEventArgs& args);
  void OnStarting(ICoreWebView2DownloadStartingEventArgs& args);
  // Asks where to save, on the UI thread after the event has returned.
  void Decide(const ComPtr<ICoreWebView2DownloadStartingEventArgs>& args,
              const ComPtr<ICoreWebView2Deferral>& deferral);
  // Once the download has been written, the page hears where (the label pages show it).
  void TellPageWhenSaved(ICoreWebView2DownloadStartingEventArgs& args);

  ComPtr<ICoreWebView2> view_;
  Hooks hooks_;
  Subscription newWindows_, starting_;
  std::vector<Subscription> states_;  // one for each download being followed
};

}  // namespace korvane::shell::win
