/*
 * Runs tasks on the UI thread by posting them as messages to a hidden message-only window.
 * StartUiQueue makes that window and hooks the thread's message retrieval; PostToUi boxes a task
 * and posts it, and QueueProc unboxes and runs it.
 */
#include "standin/ui_queue.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "standin/calls.h"
#include "standin/dispatch.h"
#include "standin/view_window.h"

namespace standin {
namespace {

constexpr UINT kTaskMessage = WM_APP + 7;  // lParam: a std::function<void()>* to run and delete
std::atomic<HWND> queueWindow{nullptr};

LRESULT CALLBACK QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTaskMessage) {
    // Takes ownership from PostToUi, so the box is deleted on return, whether the task ran or not.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
    // When HoldWhileDelivering answers true, the task is not run here.
    if (!HoldWhileDelivering(*task)) (*task)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Sees every message the UI thread takes from its queue, whoever pumps it.
LRESULT CALLBACK MessageHook(int code, WPARAM removal, LPARAM lParam) {
  if (code == HC_ACTION) {
    MessageTaken();
    // A peek that leaves the message in the queue would show it again, and a posted command would
    // be counted twice.
    if (removal == PM_REMOVE) TakeViewMessage(*reinterpret_cast<MSG*>(lParam));
  }
  return ::CallNextHookEx(nullptr, code, removal, lParam);
}

}  // namespace

bool StartUiQueue() {
  if (queueWindow) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &QueueProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KorvaneWebView2StandInQueue";
  ::RegisterClassExW(&windowClass);
  queueWindow = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
  if (!::SetWindowsHookExW(WH_GETMESSAGE, &MessageHook, nullptr, ::GetCurrentThreadId()))
    Record("the message hook could not be installed: error " + std::to_string(::GetLastError()));
  return queueWindow != nullptr;
}

void PostToUi(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // A failed post leaves the box with this function, which must delete it.
  if (!queueWindow || !::PostMessageW(queueWindow, kTaskMessage, 0, reinterpret_cast<LPARAM>(boxed))) {
    Record("dropped a task: the UI thread's queue is gone");
    delete boxed;
  }
}

}  // namespace standin
