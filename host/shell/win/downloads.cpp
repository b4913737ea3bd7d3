/*
 * Keeps new-window requests in the one view and puts a save dialog in front of downloads. A
 * starting download is held by a deferral and handed through hooks_.later to Decide, which sets a
 * path or cancels, then completes the deferral. An accepted download also leaves a subscription in
 * states_, whose handler runs a script in the page once the file is complete. The handlers and the
 * posted task capture this, so the object must outlive them.
 */
#include "shell/win/downloads.h"

#include <filesystem>

#include "base/utf.h"
#include "log/logger.h"
#include "shell/download_notice.h"
#include "shell/origin.h"
#include "shell/win/dialogs.h"

namespace korvane::shell::win {

Downloads::Downloads(const ComPtr<ICoreWebView2>& view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {
  newWindows_ = Subscribe(view_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                          IID_ICoreWebView2NewWindowRequestedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                            OnNewWindow(*args);
                            return S_OK;
                          });
  starting_ = Subscribe(view_.As<ICoreWebView2_4>(IID_ICoreWebView2_4), &ICoreWebView2_4::add_DownloadStarting,
                        &ICoreWebView2_4::remove_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
                        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                          OnStarting(*args);
                          return S_OK;
                        });
}

void Downloads::Close() {
  newWindows_.Reset();
  starting_.Reset();
  states_.clear();
}

void Downloads::OnNewWindow(ICoreWebView2NewWindowRequestedEventArgs& args) {
  // Set before the address is looked at, so the runtime opens no window of its own even when the
  // address is unreadable or refused.
  args.put_Handled(TRUE);
  CoString uri;
  if (FAILED(args.get_Uri(uri.put())) || !uri.get()) return;
  // An address that is not well-formed text is not one to open.
  const auto address = WideToUtf8(uri.get());
  // The UTF-8 copy serves only the check; the view is given the original wide text.
  if (address && IsBrowserOpenable(*address)) view_->Navigate(uri.get());
}

void Downloads::OnStarting(ICoreWebView2DownloadStartingEventArgs& args) {
  // The save dialog runs a message loop of its own, so it opens after this event has returned.
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without a deferral the event returns untouched, and the runtime handles the download in its
  // default way.
  if (FAILED(args.GetDeferral(deferral.put()))) return;
  // The handler only borrows args, so this adds the reference that held owns until Decide has run.
  args.AddRef();
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::Adopt(&args);
  hooks_.later([this, held, deferral] { Decide(held, deferral); });
}

void Downloads::Decide(const ComPtr<ICoreWebView2DownloadStartingEventArgs>& args,
                       const ComPtr<ICoreWebView2Deferral>& deferral) {
  CoString suggested;
  args->get_ResultFilePath(suggested.put());
  // Only the last part of the suggested path is offered: C:\Temp\a.xlsx becomes a.xlsx.
  const std::wstring name = suggested.get() ? std::filesystem::path(suggested.get()).filename().wstring() : L"";
  FileDialogOptions options;
  // A suggested name that is not well-formed text leaves the title without it.
  options.title = SaveDownloadTitle(WideToUtf8(name).value_or(std::string()));
  auto chosen = ShowSystemFileDialog(hooks_.dialogOwner(), FileDialogKind::SaveFile, options, name);
  if (!chosen) log::Print("save dialog: " + chosen.error());
  // A failed dialog, an empty choice and a path that does not convert become one failure, which
  // cancels the download.
  const auto path = chosen && !chosen->empty() ? Utf8ToWide(chosen->front()) : Fail("nothing chosen");
  if (!path) {
    args->put_Cancel(TRUE);
  } else {
    args->put_ResultFilePath(path->c_str());
    // Done while the deferral still holds the download, so completion cannot come before the
    // handler is attached.
    TellPageWhenSaved(*args.get());
  }
  args->put_Handled(TRUE);  // no download flyout of the runtime's own
  // Must come last on both branches: the runtime waits for it before acting on the values set
  // above.
  deferral->Complete();
}

void Downloads::TellPageWhenSaved(ICoreWebView2DownloadStartingEventArgs& args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args.get_DownloadOperation(operation.put())) || !operation) return;
  states_.push_back(
      Subscribe(operation, &ICoreWebView2DownloadOperation::add_StateChanged,
                &ICoreWebView2DownloadOperation::remove_StateChanged, IID_ICoreWebView2StateChangedEventHandler,
                [this](ICoreWebView2DownloadOperation* download, IUnknown*) {
                  COREWEBVIEW2_DOWNLOAD_STATE state{};
                  CoString path;
                  // The state also changes when a download is interrupted; the page is told
                  // nothing then.
                  if (SUCCEEDED(download->get_State(&state)) && state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED &&
                      SUCCEEDED(download->get_ResultFilePath(path.put())) && path.get()) {
                    // The path chosen in the save dialog, converted from UTF-8.
                    if (const auto saved = WideToUtf8(path.get())) hooks_.runScript(DownloadSavedScript(*saved));
                  }
                  return S_OK;
                }));
}

}  // namespace korvane::shell::win
