#pragma once
// The program's handlers of one event, each under the token its add_ call gave, until its
// remove_ call takes it back.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "standin/calls.h"
#include "standin/com_object.h"
#include "standin/dispatch.h"

namespace standin {

template <class Handler>
struct Handlers {
  std::vector<std::pair<INT64, Ref<Handler>>> list;
  HRESULT Add(Handler* handler, EventRegistrationToken* token, INT64& nextToken) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++nextToken;
    list.emplace_back(token->value, Hold(handler));
    return S_OK;
  }
  // A token never given, or already taken back, is the program's mistake.
  HRESULT Remove(EventRegistrationToken token, const char* event) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == token.value; });
    if (found == list.end()) {
      Violation(std::string("remove_") + event + " with a token it did not give");
      return E_INVALIDARG;
    }
    list.erase(found);
    return S_OK;
  }
  // Each handler in turn; a handler added meanwhile waits for the next event.
  template <class Sender, class Args>
  void Raise(Sender* sender, Args* args) {
    const auto now = list;
    for (const auto& entry : now) Deliver(entry.second.get(), sender, args);
  }
};

}  // namespace standin
