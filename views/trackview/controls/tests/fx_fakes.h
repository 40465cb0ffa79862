// Effect chains of test effects for the effects bin: each effect has its class, instance, bypass
// flag and a settings stream; the chain moves effects as the engine does. The test plug-ins (gain,
// delay, a MIDI arpeggiator) are listed in the plug-in managers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "testing/fxchain_fake.h"

namespace fxtest {

inline CLSID Clsid(int n) { return CLSID{0x7E570000u + static_cast<unsigned>(n), 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
inline const CLSID kGain = Clsid(1), kDelay = Clsid(2), kArp = Clsid(3), kSynth = Clsid(4);

// A test effect: answers the filter interface of its kind (only its presence is asked) and keeps
// its settings as the bytes its stream holds.
class TestEffect final : public IPersistStream {
 public:
  TestEffect(const CLSID& clsid, bool midi) : m_clsid(clsid), m_midi(midi) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream ||
        iid == (m_midi ? IID_IMvxEventFilter : IID_IBaseFilter)) {
      *out = static_cast<IPersistStream*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const int left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = m_clsid;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    std::uint32_t size = 0;
    ULONG read = 0;
    if (FAILED(stream->Read(&size, sizeof size, &read)) || read != sizeof size || size > 4096) return E_FAIL;
    settings.assign(size, 0);
    if (size > 0 && (FAILED(stream->Read(settings.data(), size, &read)) || read != size)) return E_FAIL;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    const auto size = static_cast<std::uint32_t>(settings.size());
    stream->Write(&size, sizeof size, nullptr);
    if (size > 0) stream->Write(settings.data(), size, nullptr);
    return S_OK;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 4 + settings.size();
    return S_OK;
  }
  std::vector<BYTE> settings;

 private:
  ~TestEffect() = default;
  CLSID m_clsid;
  bool m_midi;
  int m_refs = 1;
};

// A chain of test effects with the engine's move rule: within the chain before `to`, into another
// chain at `to`. Full at `capacity`.
class TestChain final : public kvtest::ChainFake {
 public:
  explicit TestChain(bool midi = false) : m_midi(midi) {}
  ~TestChain() override { RemoveAll(); }
  struct Slot {
    TestEffect* effect;
    FxInfo info;
    BOOL bypass;
  };
  int GetCount() override { return static_cast<int>(slots.size()); }
  HRESULT Insert(int index, FxInfo* info) override {
    if (GetCount() >= capacity) return E_ACCESSDENIED;
    if (info->instance == GUID_NULL) CoCreateGuid(&info->instance);
    Put(index, Slot{new TestEffect(info->clsid, m_midi), *info, FALSE});
    return S_OK;
  }
  BOOL Remove(int index) override {
    if (!Valid(index)) return FALSE;
    slots[static_cast<std::size_t>(index)].effect->Release();
    slots.erase(slots.begin() + index);
    return TRUE;
  }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    if (!Valid(index)) return FALSE;
    *info = slots[static_cast<std::size_t>(index)].info;
    info->bypass = slots[static_cast<std::size_t>(index)].bypass;
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = nullptr;
    if (!Valid(index)) return FALSE;
    *out = slots[static_cast<std::size_t>(index)].effect;
    (*out)->AddRef();
    return TRUE;
  }
  BOOL Move(int from, IFxChain* target, int to) override {
    auto* dest = dynamic_cast<TestChain*>(target);
    if (!Valid(from) || dest == nullptr || (dest != this && dest->GetCount() >= dest->capacity)) return FALSE;
    const Slot slot = slots[static_cast<std::size_t>(from)];
    if (dest == this) {
      Put(to, slot);
      slots.erase(slots.begin() + (to < from ? from + 1 : from));
    } else {
      slots.erase(slots.begin() + from);
      dest->Put(to, slot);
    }
    return TRUE;
  }
  void RemoveAll() override {
    while (!slots.empty()) Remove(0);
  }
  HRESULT GetEffectBypass(int index, BOOL* out) override {
    *out = Valid(index) && !m_midi ? slots[static_cast<std::size_t>(index)].bypass : FALSE;
    return Valid(index) ? S_OK : E_INVALIDARG;
  }
  HRESULT SetEffectBypass(int index, BOOL bypass) override {
    if (!Valid(index)) return E_INVALIDARG;
    if (!m_midi) slots[static_cast<std::size_t>(index)].bypass = bypass;
    return S_OK;
  }
  // class, instance, bypass and settings of every effect, to compare whole chains.
  std::string Dump() {
    std::string out;
    for (const Slot& s : slots) {
      char line[128];
      std::snprintf(line, sizeof line, "%08lx/%08lx/%d/", static_cast<unsigned long>(s.info.clsid.Data1),
                    static_cast<unsigned long>(s.info.instance.Data1), s.bypass);
      out += line;
      for (BYTE b : s.effect->settings) out += std::to_string(b) + ",";
      out += ";";
    }
    return out;
  }
  TestEffect* EffectAt(int index) { return slots[static_cast<std::size_t>(index)].effect; }
  void Add(const CLSID& clsid, std::vector<BYTE> settings = {}) {
    FxInfo info;
    info.clsid = clsid;
    std::snprintf(info.name, sizeof info.name, "%s",
                  clsid == kGain ? "Gain" : clsid == kDelay ? "Delay" : clsid == kSynth ? "Synth" : "Arp");
    Insert(GetCount(), &info);
    slots.back().effect->settings = std::move(settings);
  }
  int capacity = 16;
  std::vector<Slot> slots;

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(slots.size()); }
  void Put(int index, const Slot& slot) {
    slots.insert(slots.begin() + std::clamp(index, 0, static_cast<int>(slots.size())), slot);
  }
  bool m_midi;
};

// Lists gain, delay and the arpeggiator as effects of a bin.
inline void RegisterTestPlugIns() {
  auto add = [](CPlugInManager* manager, CPlugIn* plugIn) {
    plugIn->m_bRealTime = TRUE;
    manager->InsertSorted(plugIn);
  };
  add(CAudioPlugInManager::GetInstance(), new CAudioPlugIn(kGain, IID_IBaseFilter, "Gain", "Gain", "", -1));
  add(CAudioPlugInManager::GetInstance(), new CAudioPlugIn(kDelay, IID_IBaseFilter, "Delay", "Stereo Delay", "", -1));
  add(CMidiPlugInManager::GetInstance(), new CMidiPlugIn(kArp, IID_IMvxEventFilter, "Arp", "Arp", "", -1));
  // The synth stands in the audio list: its host interface is no part of these fakes.
  add(CAudioPlugInManager::GetInstance(), new CAudioPlugIn(kSynth, IID_IBaseFilter, "Synth", "Test Synth", "", -1));
}

inline void TerminatePlugInManagers() {
  CAudioPlugInManager::GetInstance()->Terminate();
  CMidiPlugInManager::GetInstance()->Terminate();
  CSynthPlugInManager::GetInstance()->Terminate();
}

}  // namespace fxtest
