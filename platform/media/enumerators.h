// The shape every enumerator of the layer shares: a position, Next/Skip/Reset/Clone, and one
// Fetch of the derived class that hands out the item at the position (with a reference or a new
// copy) and moves on, or says there is none.
#pragma once

#include <new>

#include "platform/media/baseclasses.h"

template <class IEnum, class Item, class Derived>
class CIndexEnumerator : public CUnknown, public IEnum {
 public:
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == kv::IidOf<IEnum>()) return GetInterface(static_cast<IEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_INVALIDARG;
    ULONG got = 0;
    while (got < count && static_cast<Derived*>(this)->Fetch(&items[got])) ++got;
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_nPos += static_cast<int>(count);
    return S_OK;
  }
  HRESULT Reset() override {
    m_nPos = 0;
    return S_OK;
  }
  HRESULT Clone(IEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Derived* copy = static_cast<Derived*>(this)->CloneAt(m_nPos);
    if (copy == nullptr) return E_OUTOFMEMORY;
    return copy->NonDelegatingQueryInterface(kv::IidOf<IEnum>(), reinterpret_cast<void**>(out));
  }
  // A new enumerator with its first reference in *out.
  static HRESULT Hand(Derived* e, IEnum** out) {
    if (e == nullptr) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(kv::IidOf<IEnum>(), reinterpret_cast<void**>(out));
  }

 protected:
  CIndexEnumerator(const char* name, int position) : CUnknown(name, nullptr), m_nPos(position) {}
  int m_nPos;
};
