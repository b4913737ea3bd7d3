// The one subscription helper against an event source that records its add_ and remove_ calls.
#include "shell/win/subscription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::shell::win {
namespace {

// A handler interface of WebView2's shape: IUnknown and one Invoke.
struct IPingHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(int value) = 0;
};
constexpr IID kPingHandlerIid = {0x1e2f3a4b, 0x5c6d, 0x4e7f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

// The event's source: gives tokens from 41 on, or refuses every handler.
class PingSource {
 public:
  // While set, add_Ping returns before it touches the handler, the token or the log, so a refusal
  // leaves no trace in the source.
  bool refuse = false;
  std::vector<std::string> calls;
  ComPtr<IPingHandler> handler;

  // The count starts at 1 for the test's own reference and reaching zero deletes nothing, since
  // the source lives on the test's stack. A count of 1 therefore means that nobody else holds it.
  ULONG STDMETHODCALLTYPE AddRef() { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() { return --refs_; }  // owned by the test
  HRESULT STDMETHODCALLTYPE add_Ping(IPingHandler* added, EventRegistrationToken* token) {
    if (refuse) return E_NOTIMPL;
    // Adopt takes over a reference without adding one, so the source first takes its own to keep
    // the handler alive after this call.
    added->AddRef();
    handler = ComPtr<IPingHandler>::Adopt(added);
    // The number grows with every recorded call, removals included: the first add gives 41, and a
    // second one right after it gives 42.
    token->value = 41 + static_cast<INT64>(calls.size());
    calls.push_back("add " + std::to_string(token->value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Ping(EventRegistrationToken token) {
    calls.push_back("remove " + std::to_string(token.value));
    handler = {};
    return S_OK;
  }
  ULONG refs() const { return refs_; }

 private:
  ULONG refs_ = 1;
};

// The handler writes to the caller's vector by reference, so the vector must outlive the
// subscription.
Subscription SubscribePing(const ComPtr<PingSource>& source, std::vector<int>& heard) {
  return Subscribe(source, &PingSource::add_Ping, &PingSource::remove_Ping, kPingHandlerIid, [&heard](int value) {
    heard.push_back(value);
    return S_OK;
  });
}

// The pointer releases one reference when it goes. Without the AddRef that would be the test's
// own, and the count would fall from 1 to 0.
ComPtr<PingSource> Hold(PingSource& source) {
  source.AddRef();
  return ComPtr<PingSource>::Adopt(&source);
}

TEST(Subscription, TheHandlerHearsTheEventUntilTheSubscriptionGoesWithItsToken) {
  PingSource source;
  std::vector<int> heard;
  {
    Subscription ping = SubscribePing(Hold(source), heard);
    ASSERT_TRUE(source.handler);
    source.handler->Invoke(7);
    source.handler->Invoke(8);
    EXPECT_EQ(source.calls, std::vector<std::string>{"add 41"});
    EXPECT_EQ(source.refs(), 2u);  // the subscription holds the source until it removes itself
  }
  EXPECT_EQ(heard, (std::vector<int>{7, 8}));
  EXPECT_EQ(source.calls, (std::vector<std::string>{"add 41", "remove 41"}));
  EXPECT_FALSE(source.handler);
  EXPECT_EQ(source.refs(), 1u);
}

TEST(Subscription, EachSubscriptionIsRemovedOnceWhereverItWasMovedOrReset) {
  PingSource source;
  std::vector<int> heard;
  std::vector<Subscription> kept;
  {
    Subscription first = SubscribePing(Hold(source), heard);
    kept.push_back(std::move(first));
  }  // the moved-from one removes nothing
  Subscription second = SubscribePing(Hold(source), heard);
  Subscription third;
  third = std::move(second);
  third.Reset();
  third.Reset();
  EXPECT_EQ(source.calls, (std::vector<std::string>{"add 41", "add 42", "remove 42"}));
  // The token 41 travelled with the move into the vector, so its removal comes only now, after
  // that of 42.
  kept.clear();
  EXPECT_EQ(source.calls, (std::vector<std::string>{"add 41", "add 42", "remove 42", "remove 41"}));
}

TEST(Subscription, ARefusedHandlerOrAMissingSourceGivesAnEmptySubscription) {
  PingSource source;
  source.refuse = true;
  std::vector<int> heard;
  { Subscription refused = SubscribePing(Hold(source), heard); }
  { Subscription none = SubscribePing(ComPtr<PingSource>(), heard); }
  EXPECT_TRUE(source.calls.empty());
  // A refused subscription must also let go of the source, or the count would stay at 2.
  EXPECT_EQ(source.refs(), 1u);
}

}  // namespace
}  // namespace korvane::shell::win
