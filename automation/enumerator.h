// The snapshot enumerators that every list of the server is handed out as.
//
// CEnumeratorContainer holds a snapshot of item pointers with one reference on each;
// CEnumerator walks it. The snapshot is filled once, under the lock of the collection it comes
// from; afterwards neither object touches the collection again, so the collection may change
// while a client walks the list, and every item stays alive as long as any enumerator (or clone)
// over it does. The holder's reference count is atomic, so enumerators and clones sharing it may
// be released on different threads; one enumerator (and each clone) serves one thread at a time.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "automation/automation.h"
#include "automation/critsec.h"
#include "automation/module.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"

template <class Item>
class CEnumeratorContainer final : public kv::ComObject<IUnknown> {
 public:
  CEnumeratorContainer() : ComObject(nullptr, &AutomationModule()) {}

  // Copies the pointers and adds a reference to every item; E_OUTOFMEMORY leaves it empty.
  HRESULT Init(const std::vector<Item*>& items) {
    try {
      m_items = items;
    } catch (const std::bad_alloc&) {
      m_items.clear();
      return E_OUTOFMEMORY;
    }
    for (Item* item : m_items) item->AddRef();
    return S_OK;
  }

  const std::vector<Item*>& Items() const { return m_items; }

 protected:
  HRESULT FinalConstruct() override {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
  }
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
    return ComObject::QueryExtraInterface(iid, ppv);
  }

 public:
  ~CEnumeratorContainer() override {
    for (Item* item : m_items) item->Release();
    if (m_pMarshaler) m_pMarshaler->Release();
  }

 private:
  IUnknown* m_pMarshaler = nullptr;
  std::vector<Item*> m_items;
};

template <class EnumItf, class Item>
class CEnumerator final : public kv::ComObject<EnumItf> {
  using Base = kv::ComObject<EnumItf>;

 public:
  using Holder = CEnumeratorContainer<Item>;

  // A clone has no marshaler and answers only the enumerator interface.
  explicit CEnumerator(bool withMarshaler = true)
      : Base(nullptr, &AutomationModule()), m_withMarshaler(withMarshaler) {}

  // Points the enumerator at the holder's snapshot, at its first item.
  void SetSnapshot(Holder* holder) {
    holder->AddRef();
    if (m_pOwner) m_pOwner->Release();
    m_pOwner = holder;
    m_pItems = &holder->Items();
    m_pos = 0;
  }

  HRESULT Next(ULONG cElt, Item** ppElt, ULONG* pcEltFetched) override {
    if (ppElt == nullptr || (cElt != 1 && pcEltFetched == nullptr)) return E_POINTER;
    if (m_pItems == nullptr) return E_FAIL;
    ULONG fetched = 0;
    while (fetched < cElt && m_pos < m_pItems->size()) {
      Item* item = (*m_pItems)[m_pos++];
      item->AddRef();
      ppElt[fetched++] = item;
    }
    if (pcEltFetched) *pcEltFetched = fetched;
    return fetched < cElt ? S_FALSE : S_OK;
  }

  HRESULT Skip(ULONG cElt) override {
    const std::size_t size = m_pItems ? m_pItems->size() : 0;
    for (; cElt > 0; --cElt) {
      if (m_pos >= size) return S_FALSE;
      ++m_pos;
    }
    return S_OK;
  }

  HRESULT Reset() override {
    if (m_pItems == nullptr) return E_FAIL;
    m_pos = 0;
    return S_OK;
  }

  HRESULT Clone(EnumItf** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    CEnumerator* clone = nullptr;
    HRESULT hr = kv::NewComObject(&clone, false);
    if (FAILED(hr)) return hr;
    if (m_pOwner) {
      clone->SetSnapshot(m_pOwner);
      clone->m_pos = m_pos;
    }
    hr = clone->QueryInterface(kv::IidOf<EnumItf>(), reinterpret_cast<void**>(ppEnum));
    clone->Release();
    return hr;
  }

 protected:
  HRESULT FinalConstruct() override {
    if (!m_withMarshaler) return S_OK;
    return CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(), &m_pMarshaler);
  }
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
    return Base::QueryExtraInterface(iid, ppv);
  }

 public:
  ~CEnumerator() override {
    if (m_pMarshaler) m_pMarshaler->Release();
    if (m_pOwner) m_pOwner->Release();
  }

 private:
  bool m_withMarshaler;
  Holder* m_pOwner = nullptr;
  const std::vector<Item*>* m_pItems = nullptr;
  std::size_t m_pos = 0;
  IUnknown* m_pMarshaler = nullptr;
};

// Hands out a list the way every method of the server does: Prepare makes the enumerator and
// its holder, Fill takes the snapshot (call it under the collection's lock, so that the items
// are referenced before the lock is left), Hand gives the caller the enumerator interface.
// Whatever was not handed out is released with the builder.
template <class EnumItf, class Item>
class CEnumeratorBuilder {
 public:
  using Enumerator = CEnumerator<EnumItf, Item>;
  using Holder = CEnumeratorContainer<Item>;

  CEnumeratorBuilder() = default;
  CEnumeratorBuilder(const CEnumeratorBuilder&) = delete;
  CEnumeratorBuilder& operator=(const CEnumeratorBuilder&) = delete;
  ~CEnumeratorBuilder() {
    if (m_pEnum) m_pEnum->Release();
    if (m_pHolder) m_pHolder->Release();
  }

  [[nodiscard]] HRESULT Prepare() {
    HRESULT hr = kv::NewComObject(&m_pEnum);
    if (SUCCEEDED(hr)) hr = kv::NewComObject(&m_pHolder);
    return hr;
  }
  [[nodiscard]] HRESULT Fill(const std::vector<Item*>& items) { return m_pHolder->Init(items); }
  [[nodiscard]] HRESULT Hand(EnumItf** ppEnum) {
    m_pEnum->SetSnapshot(m_pHolder);
    return m_pEnum->QueryInterface(kv::IidOf<EnumItf>(), reinterpret_cast<void**>(ppEnum));
  }

 private:
  Enumerator* m_pEnum = nullptr;
  Holder* m_pHolder = nullptr;
};

// Hands out a whole list: fill(vector) picks the items under the collection's lock and returns
// S_OK or a failure; running out of memory there gives E_OUTOFMEMORY.
template <class EnumItf, class Item, class Fill>
HRESULT HandOutSnapshot(CCritSec& lock, EnumItf** ppEnum, Fill&& fill) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  CEnumeratorBuilder<EnumItf, Item> builder;
  HRESULT hr = builder.Prepare();
  if (FAILED(hr)) return hr;
  {
    CCritSecLock guard(lock);
    std::vector<Item*> snapshot;
    try {
      hr = fill(snapshot);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    hr = builder.Fill(snapshot);
  }
  if (FAILED(hr)) return hr;
  return builder.Hand(ppEnum);
}

using CEnumParamConnections = CEnumerator<IEnumParamConnections, IParamConnection>;
using CEnumParamConnectionEnvelopes = CEnumerator<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>;
using CEnumParamConnectionGroups = CEnumerator<IEnumParamConnectionGroups, IParamConnectionGroup>;
using CEnumParamGangs = CEnumerator<IEnumParamGangs, IParamGang>;
using CEnumNamedGuids = CEnumerator<IEnumNamedGuids, INamedGuid>;
