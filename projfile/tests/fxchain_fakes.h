// Effect chains for tests: effects whose state is a byte string, a chain of them that records
// its inserts, and a chain whose inserts go through a hook.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "platform/com/stream.h"
#include "testing/fxchain_fake.h"

namespace kvtest {

inline const GUID kSecondGuid = {0x1A2B3C4D, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};

// An effect with a byte string as its state; with persist false it has no IPersistStream.
class FakeEffect final : public IPersistStream {
 public:
  explicit FakeEffect(bool persist) : m_persist(persist) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || (m_persist && iid == IID_IPersistStream)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override {
    ++loads;
    char buffer[256] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    state.assign(buffer, read);
    return failLoad ? E_FAIL : S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (failSave) return E_FAIL;
    return state.empty() ? S_OK : stream->Write(state.data(), static_cast<ULONG>(state.size()), nullptr);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  std::string state;
  int loads = 0;
  int refs = 1;
  bool failLoad = false;
  bool failSave = false;

 private:
  bool m_persist;
};

class FakeChain final : public ChainFake {
 public:
  ~FakeChain() override {
    for (FakeEffect* effect : effects) delete effect;
  }
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT Insert(int index, FxInsertInfo* info) override {
    inserts.push_back(info->clsid);
    if (refuse != S_OK) return refuse;
    infos.insert(infos.begin() + index, *info);
    effects.insert(effects.begin() + index, new FakeEffect(withPersist));
    return S_OK;
  }
  BOOL GetEffectInfo(int index, FxInsertInfo* info) override {
    *info = infos[static_cast<size_t>(index)];
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** effect) override {
    FakeEffect* e = effects[static_cast<size_t>(index)];
    e->AddRef();
    *effect = e;
    return 1;
  }
  void SetDocument(CAudDocument*) override {}

  FakeEffect* Add(const GUID& clsid, const char* name, const std::string& state, bool persist = true) {
    FxInsertInfo info;
    info.clsid = clsid;
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.flagA = 11;
    info.flagB = 22;
    info.bypass = 33;
    info.instance = kSecondGuid;
    infos.push_back(info);
    effects.push_back(new FakeEffect(persist));
    effects.back()->state = state;
    return effects.back();
  }

  std::vector<FxInsertInfo> infos;
  std::vector<FakeEffect*> effects;
  std::vector<GUID> inserts;
  HRESULT refuse = S_OK;
  bool withPersist = true;
};

// The fake chain behind an insert hook that may refuse or change what the fake does.
class HookedChain final : public ChainFake {
 public:
  int GetCount() override { return inner.GetCount(); }
  HRESULT Insert(int index, FxInsertInfo* info) override { return onInsert(index, info); }
  BOOL GetEffectInfo(int index, FxInsertInfo* info) override { return inner.GetEffectInfo(index, info); }
  BOOL GetEffect(int index, IUnknown** effect) override { return inner.GetEffect(index, effect); }

  FakeChain inner;
  std::function<HRESULT(int, FxInsertInfo*)> onInsert = [this](int index, FxInsertInfo* info) {
    return inner.Insert(index, info);
  };
};

}  // namespace kvtest
