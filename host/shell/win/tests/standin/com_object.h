#pragma once
// IUnknown for the stand-in's objects: each implements one chain of WebView2 interfaces (a newer
// version derives from the older), so one pointer serves every interface of the chain.

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <initializer_list>
#include <vector>
#include <string>

#include "standin/calls.h"
#include "standin/wide_text.h"

namespace standin {

template <class Base>
class ComObject : public Base {
 public:
  explicit ComObject(std::initializer_list<const IID*> iids) : iids_(iids) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : iids_) known = known || IsEqualIID(riid, *iid);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::vector<const IID*> iids_;
  std::atomic<ULONG> refs_{1};
};

// A reference-counted pointer for the stand-in's own use.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p, bool adopt) : p_(p) {
    if (p_ && !adopt) p_->AddRef();
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes a new reference to the object the program passed in.
template <class T>
Ref<T> Hold(T* p) {
  return Ref<T>(p, false);
}
// Owns an object the stand-in made.
template <class T>
Ref<T> Own(T* p) {
  return Ref<T>(p, true);
}

// An out-string the caller frees with CoTaskMemFree.
inline HRESULT CoText(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

}  // namespace standin
