// A hardware mixing system in memory: channels (mono or stereo) with buses to send to, inputs,
// effects and a meter source. Each channel records the calls it answers by method name, and any
// method can be told to fail. The objects count their references and live as long as the system;
// Release never frees.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaapi.h"
#include "views/console/quadex/quaxapi.h"

namespace kvtest::quadex {

inline LPWSTR TaskString(const std::string& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(*LPWSTR{})));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  out[text.size()] = 0;
  return out;
}

// The reference count every fake object keeps.
class Counted {
 public:
  virtual ~Counted() = default;
  ULONG Add() { return static_cast<ULONG>(++refs); }
  ULONG Drop() { return static_cast<ULONG>(--refs); }
  std::atomic<int> refs{0};
};

// An effect object of a fake chain; it has property pages unless told otherwise.
class Effect final : public ISpecifyPropertyPages, public Counted {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || (iid == IID_ISpecifyPropertyPages && pages)) *out = static_cast<ISpecifyPropertyPages*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT GetPages(CAUUID* out) override {
    out->cElems = 0;
    out->pElems = nullptr;
    return S_OK;
  }
  bool pages = true;
};

// The effects chain of a channel or bus: records with their objects, the calls by method name,
// and any method told to fail.
class EffectChain final : public IQuaxEffects, public Counted {
 public:
  struct Slot {
    GUID id = GUID_NULL;
    std::string qualifier, name;
    DWORD fixed = 0;
    std::shared_ptr<Effect> object = std::make_shared<Effect>();
  };
  Slot& Append(const std::string& name, const std::string& qualifier = "", DWORD fixed = 0) {
    Slot slot;
    slot.id.Data1 = ++g_nextId;
    slot.name = name;
    slot.qualifier = qualifier;
    slot.fixed = fixed;
    slots.push_back(std::move(slot));
    return slots.back();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Slot& s : slots) out.push_back(s.name);
    return out;
  }
  int Calls(const std::string& method) const {
    int n = 0;
    for (const std::string& c : calls)
      if (c == method) ++n;
    return n;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IQuaxEffects) *out = static_cast<IQuaxEffects*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Counted::Add();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetEffect(int index, IUnknown** out) override {
    *out = nullptr;
    const HRESULT hr = Call("GetEffect", index);
    if (FAILED(hr)) return hr;
    *out = static_cast<ISpecifyPropertyPages*>(slots[static_cast<size_t>(index)].object.get());
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT RemoveEffect(int index, int flags) override {
    const HRESULT hr = Call("RemoveEffect", flags == 1 ? index : -1);
    if (SUCCEEDED(hr)) slots.erase(slots.begin() + index);
    return hr;
  }
  HRESULT GetEffectCount(int* n) override {
    *n = static_cast<int>(slots.size());
    return Call("GetEffectCount");
  }
  HRESULT InsertEffect(int index, const PatchEffectInfo* info) override {
    calls.emplace_back("InsertEffect");
    if (failing.count("InsertEffect") != 0 || info == nullptr || index < 0 || index > static_cast<int>(slots.size())) {
      return E_FAIL;
    }
    Slot slot;
    slot.id = info->id;
    slot.qualifier = Narrow(info->qualifier);
    slot.name = Narrow(info->name);
    slot.fixed = info->fixed;
    slots.insert(slots.begin() + index, std::move(slot));
    return S_OK;
  }
  HRESULT GetEffectInfo(int index, PatchEffectInfo** out) override {
    *out = nullptr;
    const HRESULT hr = Call("GetEffectInfo", index);
    if (FAILED(hr)) return hr;
    const Slot& slot = slots[static_cast<size_t>(index)];
    auto* info = static_cast<PatchEffectInfo*>(::CoTaskMemAlloc(sizeof(PatchEffectInfo)));
    info->id = slot.id;
    info->qualifier = slot.qualifier.empty() ? nullptr : TaskString(slot.qualifier);
    info->name = TaskString(slot.name);
    info->fixed = slot.fixed;
    *out = info;
    return S_OK;
  }
  HRESULT CanRemoveEffect(int index, DWORD* value) override {
    *value = 0;
    return Call("CanRemoveEffect", index);
  }

  std::vector<Slot> slots;
  std::set<std::string> failing;
  std::vector<std::string> calls;

 private:
  static std::string Narrow(LPCWSTR text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
  }
  HRESULT Call(const char* method) {
    calls.emplace_back(method);
    return failing.count(method) != 0 ? E_FAIL : S_OK;
  }
  // Also a failure for an index outside the chain.
  HRESULT Call(const char* method, int index) {
    const HRESULT hr = Call(method);
    return SUCCEEDED(hr) && (index < 0 || index >= static_cast<int>(slots.size())) ? E_INVALIDARG : hr;
  }
  static inline unsigned long g_nextId = 0xEFFEC700;
};

// A bus, an input or an effect: named unless its name is empty; a bus's first method can fail.
// As a bus it is mono or stereo, pans when stereo, and reports the levels the test sets.
class Item final : public IQuaxBus, public IQuaxNamed, public IQuaxPan, public Counted {
 public:
  explicit Item(std::string n, int c = 1) : name(std::move(n)), count(c) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IQuaxBus) *out = static_cast<IQuaxBus*>(this);
    else if (iid == IID_IQuaxNamed && !name.empty()) *out = static_cast<IQuaxNamed*>(this);
    else if (iid == IID_IQuaxPan && answersPan) *out = static_cast<IQuaxPan*>(this);
    else if (iid == IID_IQuaxEffects && answersEffects) return chain.QueryInterface(iid, out);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT GetState(DWORD* state) override {
    *state = 0;
    return failState ? E_FAIL : S_OK;
  }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT GetChannelCount(int* c) override {
    *c = count;
    return S_OK;
  }
  HRESULT GetVolumeRange(float* lo, float* hi) override {
    *lo = volumeMin;
    *hi = volumeMax;
    return S_OK;
  }
  HRESULT GetVolume(float* v) override {
    *v = volume;
    return S_OK;
  }
  HRESULT SetVolume(float v) override {
    volume = v;
    return S_OK;
  }
  HRESULT GetMute(BOOL* v) override {
    *v = mute;
    return S_OK;
  }
  HRESULT SetMute(BOOL v) override {
    mute = v;
    return S_OK;
  }
  HRESULT GetPhase(BOOL* v) override {
    *v = phase;
    return S_OK;
  }
  HRESULT SetPhase(BOOL v) override {
    phase = v;
    return S_OK;
  }
  HRESULT GetAttenuationRange(float* lo, float* hi) override {
    *lo = attenuationMin;
    *hi = attenuationMax;
    return S_OK;
  }
  HRESULT GetAttenuation(float* v) override {
    *v = attenuation;
    return S_OK;
  }
  HRESULT SetAttenuation(float v) override {
    attenuation = v;
    return S_OK;
  }
  HRESULT GetLevels(int n, float* out, DWORD*) override {
    ++levelReads;
    if (failLevels) return E_FAIL;
    for (int i = 0; i < n; ++i) out[i] = i < static_cast<int>(levels.size()) ? levels[static_cast<size_t>(i)] : 0.0f;
    return S_OK;
  }
  HRESULT SetPan(float v) override {
    pan = v;
    return S_OK;
  }
  HRESULT GetPan(float* v) override {
    *v = pan;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    *out = TaskString(name);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetId(GUID* id) override {
    *id = guid;
    return S_OK;
  }
  IUnknown* Unknown() { return static_cast<IQuaxBus*>(this); }

  std::string name;
  int count;
  GUID guid = GUID_NULL;
  bool failState = false;
  bool answersPan = true;
  bool answersEffects = false;
  EffectChain chain;
  bool failLevels = false;
  int levelReads = 0;
  float volumeMin = 0.0f, volumeMax = 1.0f, volume = 0.5f, pan = 0.0f;
  float attenuationMin = 0.0f, attenuationMax = 1.0f, attenuation = 1.0f;
  BOOL mute = FALSE, phase = FALSE;
  std::vector<float> levels;
};

// An enumerator over items that live elsewhere, answering IUnknown and `iid`; it frees itself with
// its last reference.
template <class I, class T, const GUID* iid>
class EnumOf : public I, public Counted {
 public:
  explicit EnumOf(std::vector<T*> items) : m_items(std::move(items)) {}
  HRESULT QueryInterface(REFIID asked, void** out) override {
    *out = nullptr;
    if (asked != IID_IUnknown && asked != *iid) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override {
    const ULONG n = Drop();
    if (n == 0) delete this;
    return n;
  }
  HRESULT Next(ULONG count, T** out, ULONG* fetched) override {
    if (count != 1) return E_INVALIDARG;
    if (m_next >= m_items.size()) return S_FALSE;
    *out = m_items[m_next++];
    (*out)->AddRef();
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG count) override {
    m_next += count;
    return S_OK;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }

 private:
  std::vector<T*> m_items;
  size_t m_next = 0;
};

class Enum final : public EnumOf<IQuaxEnum, IUnknown, &IID_IQuaxEnum> {
 public:
  using EnumOf::EnumOf;
  HRESULT Clone(IQuaxEnum**) override { return E_NOTIMPL; }
};

struct Send {
  float minimum = 0.1f, maximum = 2.0f, level = 1.0f, pan = 0.0f;
  BOOL mute = FALSE, pre = FALSE;
};

class Channel final : public IQuaxChannel,
                      public IQuaxNamed,
                      public IQuaxInputSelect,
                      public IQuaxBus,
                      public Counted {
 public:
  explicit Channel(std::string n, int c = 1) : name(std::move(n)), count(c) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IQuaxChannel) *out = static_cast<IQuaxChannel*>(this);
    else if (iid == IID_IQuaxNamed && !name.empty()) *out = static_cast<IQuaxNamed*>(this);
    else if (iid == IID_IQuaxInputSelect && answersInputs) *out = static_cast<IQuaxInputSelect*>(this);
    else if (iid == IID_IQuaxEffects && answersEffects) return chain.QueryInterface(iid, out);
    else if (iid == IID_IQuaxBus && answersMeter) *out = static_cast<IQuaxBus*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }

  // ---- IQuaxChannel ----
  HRESULT GetState(DWORD* state) override {
    *state = 0;
    return Call("GetState");
  }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetGuid(GUID* g) override {
    *g = guid;
    return Call("GetGuid");
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT SetPan(float v) override { return Set("SetPan", [&] { pan = v; }); }
  HRESULT GetPan(float* v) override { return Get("GetPan", [&] { *v = pan; }); }
  HRESULT GetVolumeRange(float* lo, float* hi) override {
    return Get("GetVolumeRange", [&] {
      *lo = volumeMin;
      *hi = volumeMax;
    });
  }
  HRESULT GetVolume(float* v) override { return Get("GetVolume", [&] { *v = volume; }); }
  HRESULT SetVolume(float v) override { return Set("SetVolume", [&] { volume = v; }); }
  HRESULT GetMute(BOOL* v) override { return hasMute ? Get("GetMute", [&] { *v = mute; }) : Call("GetMute", E_NOTIMPL); }
  HRESULT SetMute(BOOL v) override { return Set("SetMute", [&] { mute = v; }); }
  HRESULT GetPhase(BOOL* v) override { return hasPhase ? Get("GetPhase", [&] { *v = phase; }) : Call("GetPhase", E_NOTIMPL); }
  HRESULT SetPhase(BOOL v) override { return Set("SetPhase", [&] { phase = v; }); }
  HRESULT GetTrimRange(float* lo, float* hi) override {
    return Get("GetTrimRange", [&] {
      *lo = trimMin;
      *hi = trimMax;
    });
  }
  HRESULT GetTrim(float* v) override { return Get("GetTrim", [&] { *v = trim; }); }
  HRESULT SetTrim(float v) override { return Set("SetTrim", [&] { trim = v; }); }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT GetSendLevelRange(IQuaxBus* bus, float* lo, float* hi) override {
    return Get("GetSendLevelRange", [&] {
      *lo = sends[bus].minimum;
      *hi = sends[bus].maximum;
    });
  }
  HRESULT GetSendLevel(IQuaxBus* bus, float* v) override { return Get("GetSendLevel", [&] { *v = sends[bus].level; }); }
  HRESULT SetSendLevel(IQuaxBus* bus, float v) override { return Set("SetSendLevel", [&] { sends[bus].level = v; }); }
  HRESULT GetSendMute(IQuaxBus* bus, BOOL* v) override { return Get("GetSendMute", [&] { *v = sends[bus].mute; }); }
  HRESULT SetSendMute(IQuaxBus* bus, BOOL v) override { return Set("SetSendMute", [&] { sends[bus].mute = v; }); }
  HRESULT GetSendPan(IQuaxBus* bus, float* v) override { return Get("GetSendPan", [&] { *v = sends[bus].pan; }); }
  HRESULT SetSendPan(IQuaxBus* bus, float v) override { return Set("SetSendPan", [&] { sends[bus].pan = v; }); }
  HRESULT GetSendPrePost(IQuaxBus* bus, BOOL* v) override { return Get("GetSendPrePost", [&] { *v = sends[bus].pre; }); }
  HRESULT SetSendPrePost(IQuaxBus* bus, BOOL v) override { return Set("SetSendPrePost", [&] { sends[bus].pre = v; }); }
  HRESULT EnumSendBuses(IQuaxEnum** out) override {
    *out = nullptr;
    const HRESULT hr = Call("EnumSendBuses");
    if (FAILED(hr)) return hr;
    std::vector<IUnknown*> items;
    for (Item* bus : buses) items.push_back(bus->Unknown());
    return Hand(items, out);
  }
  HRESULT GetChannelCount(int* c) override {
    *c = count;
    return Call("GetChannelCount");
  }

  // ---- IQuaxNamed ----
  HRESULT GetName(LPWSTR* out) override {
    *out = TaskString(name);
    return S_OK;
  }
  HRESULT GetId(GUID* id) override {
    *id = guid;
    return S_OK;
  }

  // ---- IQuaxInputSelect ----
  HRESULT EnumInputs(IQuaxEnum** out) override {
    *out = nullptr;
    const HRESULT hr = Call("EnumInputs");
    if (FAILED(hr)) return hr;
    std::vector<IUnknown*> items;
    for (Item* input : inputs) items.push_back(input->Unknown());
    return Hand(items, out);
  }
  HRESULT GetInput(IUnknown** out) override {
    *out = nullptr;
    const HRESULT hr = Call("GetInput");
    if (FAILED(hr) || input == nullptr) return FAILED(hr) ? hr : E_FAIL;
    *out = input->Unknown();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT CanPatch(IUnknown* group) override {
    for (Item* i : inputs)
      if (i->Unknown() == group) return S_OK;
    return S_FALSE;
  }
  HRESULT SetInput(IUnknown* chosen) override {
    return Set("SetInput", [&] {
      for (Item* i : inputs)
        if (i->Unknown() == chosen) input = i;
    });
  }

  // ---- IQuaxBus, as the meter source ----
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT GetAttenuationRange(float* lo, float* hi) override { return GetTrimRange(lo, hi); }
  HRESULT GetAttenuation(float* v) override { return GetTrim(v); }
  HRESULT SetAttenuation(float v) override { return SetTrim(v); }
  HRESULT GetLevels(int n, float* out, DWORD*) override {
    for (int i = 0; i < n; ++i) out[i] = i < static_cast<int>(levels.size()) ? levels[static_cast<size_t>(i)] : 0.0f;
    return Call("GetLevels");
  }

  int Calls(const std::string& method) const {
    int n = 0;
    for (const std::string& c : calls)
      if (c == method) ++n;
    return n;
  }
  int Writes() const {
    int n = 0;
    for (const std::string& c : calls)
      if (c.rfind("Set", 0) == 0) ++n;
    return n;
  }

  std::string name;
  int count;
  GUID guid = GUID_NULL;
  float pan = 0.0f;
  float volumeMin = 0.0f, volumeMax = 2.0f, volume = 1.0f;
  float trimMin = 0.1f, trimMax = 2.0f, trim = 1.0f;
  BOOL mute = FALSE, phase = FALSE;
  bool hasMute = true, hasPhase = true;
  bool answersInputs = true, answersEffects = true, answersMeter = true;
  std::vector<Item*> buses;
  std::map<IQuaxBus*, Send> sends;
  std::vector<Item*> inputs;
  Item* input = nullptr;
  EffectChain chain;
  std::vector<float> levels;
  std::set<std::string> failing;
  std::vector<std::string> calls;

 private:
  HRESULT Call(const char* method, HRESULT ok = S_OK) {
    calls.emplace_back(method);
    return failing.count(method) != 0 ? E_FAIL : ok;
  }
  template <class F>
  HRESULT Get(const char* method, F f) {
    const HRESULT hr = Call(method);
    if (SUCCEEDED(hr)) f();
    return hr;
  }
  template <class F>
  HRESULT Set(const char* method, F f) {
    return Get(method, f);
  }
  static HRESULT Hand(std::vector<IUnknown*> items, IQuaxEnum** out) {
    auto* e = new Enum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
};

// A clock source: named, active or not, refusing activation when told to, with a varispeed
// range unless it has none. With `exclusive` on the system, activating one deactivates the others.
class Clock final : public IQuaxClockSource, public IQuaxNamed, public Counted {
 public:
  explicit Clock(std::string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown) *out = static_cast<IQuaxClockSource*>(this);
    else if (iid == IID_IQuaxNamed && !name.empty()) *out = static_cast<IQuaxNamed*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT IsActive(BOOL* v) override {
    *v = active ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT SetActive(BOOL v) override {
    if (v && refuses) return E_FAIL;
    if (v && peers != nullptr)
      for (Clock* other : *peers) other->active = false;
    active = v != FALSE;
    return S_OK;
  }
  HRESULT GetVarispeedRange(float* lo, float* hi) override {
    if (!varispeed) return E_NOTIMPL;
    *lo = minimum;
    *hi = maximum;
    return S_OK;
  }
  HRESULT GetVarispeed(float* v) override {
    *v = speed;
    return varispeed ? S_OK : E_NOTIMPL;
  }
  HRESULT SetVarispeed(float v) override {
    if (!varispeed) return E_NOTIMPL;
    speed = v;
    ++speedWrites;
    return S_OK;
  }
  HRESULT GetSampleRate(DWORD* r) override {
    *r = rate;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    *out = TaskString(name);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetId(GUID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }

  std::string name;
  bool active = false, refuses = false, varispeed = true;
  float minimum = 0.5f, maximum = 2.0f, speed = 1.0f;
  DWORD rate = 44100;
  int speedWrites = 0;
  std::vector<Clock*>* peers = nullptr;  // set for exclusive sources
};

using ClockEnum = EnumOf<IQuaxEnumClockSources, IQuaxClockSource, &IID_IUnknown>;

// An output of the system: it can carry some patch groups, carries one or none, and refuses
// patches when told to.
class Output final : public IQuaxIO, public IQuaxNamed, public Counted {
 public:
  explicit Output(std::string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IQuaxIO) *out = static_cast<IQuaxIO*>(this);
    else if (iid == IID_IQuaxNamed && !name.empty()) *out = static_cast<IQuaxNamed*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT EnumInputs(IQuaxEnum** out) override {
    std::vector<IUnknown*> items;
    for (Item* g : carries) items.push_back(g->Unknown());
    auto* e = new Enum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
  HRESULT CanPatch(IUnknown* group) override {
    for (Item* g : carries)
      if (g->Unknown() == group) return S_OK;
    return S_FALSE;
  }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT GetInput(IUnknown** out) override {
    *out = current != nullptr ? current->Unknown() : nullptr;
    if (*out == nullptr) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT SetInput(IUnknown* group) override {
    ++patches;
    if (refuses && group != nullptr) return E_FAIL;
    current = nullptr;
    for (Item* g : carries)
      if (g->Unknown() == group) current = g;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    *out = TaskString(name);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetId(GUID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }
  IUnknown* Unknown() { return static_cast<IQuaxIO*>(this); }

  std::string name;
  std::vector<Item*> carries;
  Item* current = nullptr;
  bool refuses = false;
  int patches = 0;
};

// The system: its hardware reset is IPersistStreamInit::InitNew, its changed state IsDirty.
class System final : public IQuaxSystem,
                     public IPersistStreamInit,
                     public IPersistStream,
                     public IQuaxPropertySet,
                     public Counted {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IQuaxSystem) *out = static_cast<IQuaxSystem*>(this);
    else if (iid == IID_IPersistStreamInit) *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IPersistStream && answersPersist) *out = static_cast<IPersistStream*>(this);
    else if (iid == IID_IQuaxPropertySet && answersProperties) *out = static_cast<IQuaxPropertySet*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(); }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT EnumBuses(IQuaxEnum** out) override {
    std::vector<IUnknown*> items;
    for (Item* bus : buses) items.push_back(bus->Unknown());
    auto* e = new Enum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
  HRESULT EnumClockSources(IQuaxEnumClockSources** out) override {
    std::vector<IQuaxClockSource*> items;
    for (auto& c : clocks) items.push_back(c.get());
    auto* e = new ClockEnum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT EnumOutputs(IQuaxEnum** out) override {
    std::vector<IUnknown*> items;
    for (auto& o : outputs) items.push_back(o->Unknown());
    auto* e = new Enum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
  Output* AddOutput(const std::string& name) {
    outputs.push_back(std::make_unique<Output>(name));
    return outputs.back().get();
  }
  Clock* AddClock(const std::string& name) {
    clocks.push_back(std::make_unique<Clock>(name));
    return clocks.back().get();
  }
  HRESULT EnumChannels(IQuaxEnum** out) override {
    std::vector<IUnknown*> items;
    for (auto& c : channels) items.push_back(static_cast<IQuaxChannel*>(c.get()));
    auto* e = new Enum(std::move(items));
    e->AddRef();
    *out = e;
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty ? S_OK : S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override {
    ++resets;
    if (failReset) return E_FAIL;
    for (auto& c : channels) {
      c->mute = FALSE;
      c->phase = FALSE;
      c->pan = 0.0f;
      c->volume = 1.0f;
    }
    return S_OK;
  }

  // ---- IQuaxPropertySet: the sample rate ----
  HRESULT Set(REFGUID, ULONG, void*, ULONG, void*, ULONG) override { return E_NOTIMPL; }
  HRESULT Get(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG size, ULONG* returned) override {
    if (set != QUAXPROPSETID_Device || id != 0 || size < 4) return E_INVALIDARG;
    std::memcpy(data, &sampleRate, 4);
    if (returned != nullptr) *returned = 4;
    return S_OK;
  }
  HRESULT QuerySupported(REFGUID, ULONG, ULONG*) override { return E_NOTIMPL; }

  // A bus of the system (also a channel's send target when the test adds it there).
  Item* AddBus(const std::string& name, int count = 1) {
    Item* bus = NewItem(name);
    bus->count = count;
    buses.push_back(bus);
    return bus;
  }
  Channel* AddChannel(const std::string& name, int count = 1) {
    channels.push_back(std::make_unique<Channel>(name, count));
    return channels.back().get();
  }
  // A bus, input or effect that lives with the system.
  Item* NewItem(const std::string& name) {
    items.push_back(std::make_unique<Item>(name));
    return items.back().get();
  }

  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<Item*> buses;
  std::vector<std::unique_ptr<Clock>> clocks;
  std::vector<std::unique_ptr<Output>> outputs;
  DWORD sampleRate = 44100;
  bool answersProperties = true;
  int resets = 0;
  bool failReset = false;
  bool dirty = false;
  bool answersPersist = true;
};

// Hands out the one system for its class id (registered with CoRegisterClassObject), or fails.
class SystemFactory final : public kv::ComObject<IClassFactory> {
 public:
  explicit SystemFactory(System* s) : system(s) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    *ppv = nullptr;
    ++created;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (fail) return E_FAIL;
    return static_cast<IQuaxSystem*>(system)->QueryInterface(iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  System* system;
  int created = 0;
  bool fail = false;
};

}  // namespace kvtest::quadex
