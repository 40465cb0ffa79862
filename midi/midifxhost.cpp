#include "midi/midifxhost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>

#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/inputthread.h"
#include "midi/mvxdocument.h"
#include "midi/mvxmaps.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "midi/softinstrument.h"
#include "midi/midifxregistry.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/win/registry.h"

// ---- registry --------------------------------------------------------------------------------------

namespace {

// The subkey name at the index as a class id.
BOOL ClsidOfSubkey(HKEY key, int index, CLSID* clsid) {
  char name[129] = {};
  DWORD size = sizeof name;
  if (RegEnumKeyExA(key, static_cast<DWORD>(index), name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return FALSE;
  const std::u16string wide = kv::Utf8ToUtf16(name);
  if (wide.empty() || wide.size() > 128) return FALSE;
  return SUCCEEDED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), clsid)) ? TRUE : FALSE;
}

int SubkeyCount(HKEY root, const char* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  const LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? static_cast<int>(count) : 0;
}

}  // namespace

int GetMidiFilterCount() { return SubkeyCount(HKEY_LOCAL_MACHINE, kv::midi::kMidiFilterKey, KEY_READ); }

BOOL GetMidiFilterClsid(int index, CLSID* clsid) {
  if (clsid == nullptr || index < 0) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kv::midi::kMidiFilterKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  const BOOL ok = ClsidOfSubkey(key, index, clsid);
  RegCloseKey(key);
  return ok;
}

BOOL IsRegisteredMidiFilter(REFCLSID clsid) { return kv::midi::IsRegisteredMidiEffectClass(clsid) ? TRUE : FALSE; }

BOOL GetPlugInDisplayName(REFCLSID clsid, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return FALSE;
  const std::string key = "CLSID\\" + kv::GuidToString(clsid);
  char text[260] = {};
  LONG length = sizeof text;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), text, &length) != ERROR_SUCCESS || text[0] == 0) return FALSE;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
  return buffer[0] != 0 ? TRUE : FALSE;
}

int GetMvxSoftSynthCount() { return SubkeyCount(HKEY_CLASSES_ROOT, kv::midi::kSoftSynthKey, KEY_READ); }

HRESULT ReadRegStringAlloc(HKEY key, const char* name, char** text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  char buffer[260] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return E_FAIL;
  buffer[sizeof buffer - 1] = 0;
  const std::size_t length = std::strlen(buffer);
  auto* copy = static_cast<char*>(CoTaskMemAlloc(length + 1));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, buffer, length + 1);
  *text = copy;
  return S_OK;
}

HRESULT GetMvxSoftSynthInfo(int index, CLSID* clsid, char** description, char** helpFile, DWORD* helpTopic) {
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kv::midi::kSoftSynthKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return S_FALSE;
  HRESULT hr = S_OK;
  HKEY key = nullptr;
  char name[129] = {};
  DWORD size = sizeof name;
  CLSID found = GUID_NULL;
  if (index < 0 ||
      RegEnumKeyExA(root, static_cast<DWORD>(index), name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    hr = E_FAIL;
  } else {
    const std::u16string wide = kv::Utf8ToUtf16(name);
    hr = wide.size() <= 128 ? CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), &found) : E_FAIL;
    if (SUCCEEDED(hr) && clsid != nullptr) *clsid = found;
  }
  if (SUCCEEDED(hr) && RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) hr = E_FAIL;
  if (SUCCEEDED(hr) && description != nullptr) hr = ReadRegStringAlloc(key, "Description", description);
  if (SUCCEEDED(hr) && helpFile != nullptr) hr = ReadRegStringAlloc(key, "HelpFilePath", helpFile);
  if (SUCCEEDED(hr) && helpTopic != nullptr) {
    DWORD value = 0;
    DWORD length = sizeof value;
    if (RegQueryValueExA(key, "HelpFileTopic", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &length) !=
            ERROR_SUCCESS ||
        length != sizeof value) {
      hr = E_FAIL;
    } else {
      *helpTopic = value;
    }
  }
  if (key != nullptr) RegCloseKey(key);
  RegCloseKey(root);
  return hr;
}

// ---- host context ----------------------------------------------------------------------------------

namespace {

// Every live context by its sequence, so the sequence's destruction can detach them.
std::mutex g_contextLock;
std::multimap<CSeq*, CMidiFxContext*> g_contexts;

HRESULT Answer(IUnknown* face, void** ppv) {
  *ppv = face;
  face->AddRef();
  return S_OK;
}

}  // namespace

CMidiFxContext::CMidiFxContext(CSeq* seq, LONG selection, LONG from, LONG thru, LONG firstEvent, LONG lastEvent,
                               LONG lastEnd)
    : m_pSeq(seq), m_selection(selection), m_values{from, thru, firstEvent, lastEvent, lastEnd} {}

CMidiFxContext* CMidiFxContext::Create(CSeq* seq, LONG selection, LONG from, LONG thru, LONG firstEvent,
                                       LONG lastEvent, LONG lastEnd) {
  auto* context = new (std::nothrow) CMidiFxContext(seq, selection, from, thru, firstEvent, lastEvent, lastEnd);
  if (context == nullptr || seq == nullptr) return context;
  std::lock_guard lock(g_contextLock);
  g_contexts.emplace(seq, context);
  return context;
}

void CMidiFxContext::DetachAll(CSeq* seq) {
  std::lock_guard lock(g_contextLock);
  auto [first, last] = g_contexts.equal_range(seq);
  for (auto it = first; it != last; ++it) it->second->m_pSeq.store(nullptr);
  g_contexts.erase(first, last);
}

CMidiFxContext::~CMidiFxContext() {
  // A plug-in let go without ending its pulses: they end here.
  for (; m_nPulses > 0; --m_nPulses) EndInputPulse();
  std::lock_guard lock(g_contextLock);
  for (auto it = g_contexts.begin(); it != g_contexts.end(); ++it) {
    if (it->second == this) {
      g_contexts.erase(it);
      break;
    }
  }
}

HRESULT CMidiFxContext::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMvxTempoMap) return Answer(static_cast<IMvxTempoMap*>(this), ppv);
  if (iid == IID_IMvxMeterMap) return Answer(static_cast<IMvxMeterMap*>(this), ppv);
  if (iid == IID_IMvxKeySigMap) return Answer(static_cast<IMvxKeySigMap*>(this), ppv);
  if (iid == IID_IMvxInstruments) return Answer(static_cast<IMvxInstruments*>(this), ppv);
  if (iid == IID_IMvxSelection && m_selection != 0) return Answer(static_cast<IMvxSelection*>(this), ppv);
  if (iid == IID_IMvxInputPulse) return Answer(static_cast<IMvxInputPulse*>(this), ppv);
  if (iid == IID_IMvxDocumentFactory) return Answer(static_cast<IMvxDocumentFactory*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMidiFxContext::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG CMidiFxContext::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

namespace maps = kv::midi::mvxmaps;

LONG CMidiFxContext::TicksToMillis(LONG ticks) { return maps::TicksToMillis(GetSeq(), ticks); }
LONG CMidiFxContext::MillisToTicks(LONG milliseconds) { return maps::MillisToTicks(GetSeq(), milliseconds); }
LONG CMidiFxContext::FindTempoIndex(LONG ticks) { return maps::FindTempoIndex(GetSeq(), ticks); }
LONG CMidiFxContext::GetTempoCount() { return maps::GetTempoCount(GetSeq()); }
HRESULT CMidiFxContext::GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) {
  return maps::GetTempoEntry(GetSeq(), index, ticks, tempo);
}
HRESULT CMidiFxContext::TicksToMBT(LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
  return maps::TicksToMBT(GetSeq(), ticks, measure, beat, tick);
}
LONG CMidiFxContext::MBTToTicks(LONG measure, LONG beat, LONG tick) {
  return maps::MBTToTicks(GetSeq(), measure, beat, tick);
}
LONG CMidiFxContext::FindMeterIndex(LONG ticks) { return maps::FindMeterIndex(GetSeq(), ticks); }
LONG CMidiFxContext::GetMeterCount() { return maps::GetMeterCount(GetSeq()); }
HRESULT CMidiFxContext::GetMeterEntry(LONG index, LONG* ticks, LONG* beats, LONG* unit) {
  return maps::GetMeterEntry(GetSeq(), index, ticks, beats, unit, false);
}
LONG CMidiFxContext::FindKeySigIndex(LONG ticks) { return maps::FindMeterIndex(GetSeq(), ticks); }
LONG CMidiFxContext::GetKeySigCount() { return maps::GetMeterCount(GetSeq()); }
HRESULT CMidiFxContext::GetKeySigEntry(LONG index, LONG* ticks, LONG* key) {
  return maps::GetKeySigEntry(GetSeq(), index, ticks, key);
}

namespace {
HRESULT NewSet(const CNameListSet& set, IMvxNameListSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) CIMvxNameListSet(&set);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

HRESULT CMidiFxContext::GetPatchNameLists(IMvxNameListSet** set) { return NewSet(CNameList::GetPatchLists(), set); }
HRESULT CMidiFxContext::GetNoteNameLists(IMvxNameListSet** set) { return NewSet(CNameList::GetNoteLists(), set); }
HRESULT CMidiFxContext::GetControllerNameLists(IMvxNameListSet** set) {
  return NewSet(CNameList::GetControllerLists(), set);
}

HRESULT CMidiFxContext::GetPulsePeriod(LONG* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  *milliseconds = GetInputPulseMsec();
  return S_OK;
}

HRESULT CMidiFxContext::BeginPulse() {
  std::lock_guard lock(m_pulseLock);
  ++m_nPulses;
  BeginInputPulse();
  return S_OK;
}

HRESULT CMidiFxContext::EndPulse() {
  // An end without a begin would drive the counts below 0: nothing happens then.
  std::lock_guard lock(m_pulseLock);
  if (m_nPulses <= 0) return S_OK;
  --m_nPulses;
  EndInputPulse();
  return S_OK;
}

HRESULT CMidiFxContext::CreateDocument(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* document = CIMvxDocument::Create();
  if (document == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = document->QueryInterface(iid, out);
  document->Release();
  return hr;
}

// ---- name-list wrappers ----------------------------------------------------------------------------

namespace {
void CopyText(const char* text, char* buffer, LONG size) {
  std::strncpy(buffer, text, static_cast<std::size_t>(size));
  buffer[size - 1] = 0;
}
}  // namespace

HRESULT CIMvxNameListSet::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMvxNameListSet) return Answer(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CIMvxNameListSet::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CIMvxNameListSet::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(static_cast<const CNameListSet*>(m_set)->GetSize());
  return S_OK;
}

HRESULT CIMvxNameListSet::GetNameList(LONG index, IMvxNameList** list) {
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  const auto* set = static_cast<const CNameListSet*>(m_set);
  if (index < 0 || index >= set->GetSize()) return E_INVALIDARG;
  *list = new (std::nothrow) CIMvxNameList(set->GetAt(index).Get());
  return *list != nullptr ? S_OK : E_OUTOFMEMORY;
}

CIMvxNameList::CIMvxNameList(CNameList* list) : m_list(list) {
  if (m_list != nullptr) m_list->AddRef();
}

CIMvxNameList::~CIMvxNameList() {
  if (m_list != nullptr) m_list->Release();
}

HRESULT CIMvxNameList::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMvxNameList) return Answer(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CIMvxNameList::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CIMvxNameList::GetTitle(char* text, LONG size) {
  if (text == nullptr || size <= 0) return E_POINTER;
  CopyText(m_list != nullptr ? static_cast<const char*>(m_list->GetTitle()) : "", text, size);
  return S_OK;
}

HRESULT CIMvxNameList::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_list != nullptr ? m_list->GetCount() : 0;
  return S_OK;
}

HRESULT CIMvxNameList::GetName(LONG number, char* text, LONG size) {
  if (text == nullptr || size <= 0) return E_POINTER;
  if (m_list == nullptr || number < 0 || number >= m_list->GetCount()) return E_INVALIDARG;
  CString name;
  m_list->GetName(name, number);
  CopyText(name, text, size);
  return S_OK;
}

// ---- chain -----------------------------------------------------------------------------------------

CMidiFxChain::Reader::Reader(const CMidiFxChain* chain) : m_chain(chain) {
  m_side = chain->m_side.load();
  chain->m_readers[m_side].fetch_add(1);
  m_snapshot = &chain->m_current.load()->view;
}

CMidiFxChain::Reader::~Reader() { m_chain->m_readers[m_side].fetch_sub(1); }

CMidiFxChain::CMidiFxChain(CSeq* seq) : m_pSeq(seq), m_pContext(CMidiFxContext::Create(seq)) {
  m_current.store(new Published());
}

CMidiFxChain::~CMidiFxChain() {
  RemoveAll();
  if (m_pContext != nullptr) m_pContext->Release();
  delete m_current.load();
}

std::vector<IMvxEventFilter*> CMidiFxChain::Current() const { return m_current.load()->effects; }

void CMidiFxChain::Publish(std::vector<IMvxEventFilter*> effects) {
  auto* next = new Published();
  next->effects = std::move(effects);
  next->view.count = static_cast<int>(next->effects.size());
  next->view.effects = next->effects.data();
  const Published* old = m_current.exchange(next);
  // Readers that came in after the flip see the new snapshot; wait for those before it.
  const int side = m_side.load();
  m_side.store(1 - side);
  while (m_readers[side].load() != 0) std::this_thread::yield();
  delete old;
}

int CMidiFxChain::GetCount() { return m_current.load()->view.count; }

HRESULT CMidiFxChain::CheckLimit() {
  // The engine's second open value; the program opens it with 4.
  const int opened = GetMidiEngineOpenValue(2);
  const int limit = opened > 0 ? opened : kv::midi::kMidiFxLimit;
  return m_pSeq != nullptr && m_pSeq->GetMidiFxCount() >= limit ? E_ACCESSDENIED : S_OK;
}

HRESULT CMidiFxChain::Insert(int index, FxInfo* info) {
  if (info == nullptr) return E_POINTER;
  std::lock_guard lock(m_writeLock);
  if (CheckLimit() != S_OK) return E_ACCESSDENIED;
  std::vector<IMvxEventFilter*> effects = Current();
  if (index < 0 || index > static_cast<int>(effects.size())) return E_FAIL;
  // Only classes installed as MIDI effects are made, whatever a file names.
  if (!IsRegisteredMidiFilter(info->clsid)) return E_FAIL;
  IMvxEventFilter* effect = nullptr;
  if (FAILED(CoCreateInstance(info->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMvxEventFilter,
                              reinterpret_cast<void**>(&effect))) ||
      effect == nullptr)
    return E_FAIL;
  // The reference handed over belongs to the effect once it is connected; a refused connection
  // gives it back, or the context would never go.
  if (m_pContext != nullptr) m_pContext->AddRef();
  if (FAILED(effect->ConnectHost(m_pContext != nullptr ? m_pContext->GetUnknown() : nullptr))) {
    if (m_pContext != nullptr) m_pContext->Release();
    effect->Release();
    return E_FAIL;
  }
  // Connected effects are disconnected before they go, so each lets its context go.
  IUnknown* persist = nullptr;
  if (FAILED(effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || persist == nullptr) {
    effect->DisconnectHost();
    effect->Release();
    return E_FAIL;
  }
  persist->Release();
  effects.insert(effects.begin() + index, effect);
  Publish(std::move(effects));
  if (m_pSeq != nullptr) m_pSeq->AddMidiFxCount(1);
  return S_OK;
}

BOOL CMidiFxChain::Remove(int index) {
  std::lock_guard lock(m_writeLock);
  std::vector<IMvxEventFilter*> effects = Current();
  if (index < 0 || index >= static_cast<int>(effects.size()) || effects[static_cast<std::size_t>(index)] == nullptr)
    return FALSE;
  IMvxEventFilter* effect = effects[static_cast<std::size_t>(index)];
  effects.erase(effects.begin() + index);
  // No reader holds the effect once the new list is published.
  Publish(std::move(effects));
  effect->DisconnectHost();
  effect->Release();
  if (m_pSeq != nullptr) m_pSeq->AddMidiFxCount(-1);
  return TRUE;
}

void CMidiFxChain::RemoveAll() {
  while (GetCount() > 0) {
    if (!Remove(0)) break;
  }
}

BOOL CMidiFxChain::GetEffectInfo(int index, FxInfo* info) {
  if (info == nullptr) return FALSE;
  Reader reader(this);
  const Snapshot& s = reader.Get();
  if (index < 0 || index >= s.count || s.effects[index] == nullptr) return FALSE;
  IPersistStream* persist = nullptr;
  if (FAILED(s.effects[index]->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) ||
      persist == nullptr)
    return FALSE;
  persist->GetClassID(&info->clsid);
  persist->Release();
  GetPlugInDisplayName(info->clsid, info->name, sizeof info->name);
  info->flagA = 1;
  info->flagB = 1;
  return TRUE;
}

BOOL CMidiFxChain::GetEffect(int index, IUnknown** effect) {
  if (effect == nullptr) return FALSE;
  *effect = nullptr;
  Reader reader(this);
  const Snapshot& s = reader.Get();
  if (index < 0 || index >= s.count || s.effects[index] == nullptr) return FALSE;
  return SUCCEEDED(s.effects[index]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(effect))) ? TRUE : FALSE;
}

BOOL CMidiFxChain::GetFilterAt(int index, IMvxEventFilter** effect) {
  if (effect == nullptr) return FALSE;
  *effect = nullptr;
  Reader reader(this);
  const Snapshot& s = reader.Get();
  if (index < 0 || index >= s.count) return FALSE;
  *effect = s.effects[index];
  if (*effect != nullptr) (*effect)->AddRef();
  return TRUE;
}

BOOL CMidiFxChain::InsertEffect(int index, IMvxEventFilter* effect) {
  std::lock_guard lock(m_writeLock);
  std::vector<IMvxEventFilter*> effects = Current();
  index = std::clamp(index, 0, static_cast<int>(effects.size()));
  effects.insert(effects.begin() + index, effect);
  Publish(std::move(effects));
  return TRUE;
}

BOOL CMidiFxChain::AttachEffect(int index, IUnknown* effect) {
  if (effect == nullptr) return FALSE;
  IMvxEventFilter* filter = nullptr;
  if (FAILED(effect->QueryInterface(IID_IMvxEventFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr)
    return FALSE;
  // The reference handed over stays the one the effect came with.
  filter->Release();
  return InsertEffect(index, filter);
}

BOOL CMidiFxChain::Move(int from, IFxChain* dest, int to) {
  auto* target = dynamic_cast<CMidiFxChain*>(dest);
  if (target == nullptr) return FALSE;
  std::unique_lock lock(m_writeLock);
  std::vector<IMvxEventFilter*> effects = Current();
  if (from < 0 || from >= static_cast<int>(effects.size()) || effects[static_cast<std::size_t>(from)] == nullptr)
    return FALSE;
  IMvxEventFilter* effect = effects[static_cast<std::size_t>(from)];
  if (target == this) {
    // The pointer goes in first, so the old place shifts when the new one lies before it.
    to = std::clamp(to, 0, static_cast<int>(effects.size()));
    const int at = to < from ? from + 1 : from;
    effects.insert(effects.begin() + to, effect);
    effects.erase(effects.begin() + at);
    Publish(std::move(effects));
    return TRUE;
  }
  effects.erase(effects.begin() + from);
  Publish(std::move(effects));
  lock.unlock();
  if (!target->InsertEffect(to, effect)) {
    InsertEffect(from, effect);
    return FALSE;
  }
  return TRUE;
}

// ---- insert ----------------------------------------------------------------------------------------

HRESULT CMidiFxInsert::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IFxInsert) return Answer(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMidiFxInsert::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// ---- the sequence's seam ---------------------------------------------------------------------------

namespace {

class EngineFxFactory final : public kv::midi::IMidiFxFactory {
 public:
  IUnknown* CreateContext(CSeq* seq, BOOL selection, const LONG* v) override {
    CMidiFxContext* context = selection && v != nullptr ? CMidiFxContext::Create(seq, 1, v[0], v[1], v[2], v[3], v[4])
                                                        : CMidiFxContext::Create(seq);
    return context != nullptr ? context->GetUnknown() : nullptr;
  }
  IFxInsert* CreateInsert(CSeq* seq) override { return new (std::nothrow) CMidiFxInsert(seq); }
  void DetachContexts(CSeq* seq) override { CMidiFxContext::DetachAll(seq); }
  IInstrument* CreateSoftInstrument(const char* name, IUnknown* synth) override {
    return new (std::nothrow) CSoftInstrument(name, synth);
  }
  void DestroySoftInstrument(IInstrument* instrument) override { CSoftInstrument::Destroy(instrument); }
};

EngineFxFactory g_fxFactory;

}  // namespace

namespace kv::midi {

void InstallMidiFxFactory() {
  IMidiFxFactory* none = nullptr;
  detail::g_midiFxFactory.compare_exchange_strong(none, &g_fxFactory);
}

void RemoveMidiFxFactory() {
  IMidiFxFactory* ours = &g_fxFactory;
  detail::g_midiFxFactory.compare_exchange_strong(ours, nullptr);
}

}  // namespace kv::midi
