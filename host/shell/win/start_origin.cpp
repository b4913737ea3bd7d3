/*
 * Answers the web view's requests for the start origin from memory. The subscription installs the
 * address filter and a handler; for each matching request the handler converts the address to
 * UTF-8, reduces it to a path, asks the engine events for an answer and wraps that in a response.
 * The origin check decides first, so an address of another origin never yields a path.
 */
#include "shell/win/start_origin.h"

#include <shlwapi.h>

#include <algorithm>
#include <cctype>

#include "base/utf.h"

namespace korvane::shell::win {

bool IsStartOrigin(std::string_view uri) {
  // The length check must come first: std::equal is given no end for `uri` and would read past a
  // shorter one.
  if (uri.size() < kStartOrigin.size() ||
      !std::equal(kStartOrigin.begin(), kStartOrigin.end(), uri.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      }))
    return false;
  if (uri.size() == kStartOrigin.size()) return true;
  const char next = uri[kStartOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::optional<std::string> StartOriginPath(std::string_view uri) {
  if (!IsStartOrigin(uri)) return std::nullopt;
  std::string_view rest = uri.substr(kStartOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

namespace {

void Answer(ICoreWebView2Environment& environment, EngineEvents& events,
            ICoreWebView2WebResourceRequestedEventArgs& args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args.get_Request(request.put())) || FAILED(request->get_Uri(uri.put())) || !uri.get()) return;
  const auto address = WideToUtf8(uri.get());
  // An address that cannot be converted ends up without a path too, and so gets the 404.
  const auto path = address ? StartOriginPath(*address) : std::nullopt;
  // The filter lets only start-origin addresses through; anything else is not found.
  const StartOriginResponse answer =
      path ? events.AnswerStartOrigin(*path) : StartOriginResponse{404, "text/plain; charset=utf-8", ""};
  // Content types come from the program's own table, in ASCII.
  const std::wstring headers = L"Content-Type: " + Utf8ToWide(answer.contentType).value_or(L"application/octet-stream");
  auto stream = ComPtr<IStream>::Adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  // The stream holds a copy of its own.
  events.StartOriginAnswerRead();
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment.CreateWebResourceResponse(
          stream.get(), answer.status, answer.status == 200 ? L"OK" : L"Not Found", headers.c_str(), response.put())))
    args.put_Response(response.get());
}

}  // namespace

Subscription AnswerStartOriginRequests(const ComPtr<ICoreWebView2>& view,
                                       const ComPtr<ICoreWebView2Environment>& environment, EngineEvents& events) {
  view->AddWebResourceRequestedFilter(kStartFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The handler keeps its own reference to the environment, but only a plain reference to
  // `events`.
  return Subscribe(view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                   [environment, &events](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                     Answer(*environment.get(), events, *args);
                     return S_OK;
                   });
}

}  // namespace korvane::shell::win
