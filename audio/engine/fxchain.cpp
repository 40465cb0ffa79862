#include "audio/engine/fxchain.h"

#include <strings.h>

#include <algorithm>
#include <fenv.h>
#include <cstdio>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audstrings.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/audparamconnection.h"
#include "audio/mix/mergeswitch.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"

namespace {

// Plug-ins may leave traps enabled; the host runs with every floating-point exception masked.
void MaskFloatExceptions() { fedisableexcept(FE_ALL_EXCEPT); }

void Set(HRESULT hr) { SetLastError(static_cast<DWORD>(hr)); }

CONNECTION_ATTRIBUTES AnyAttributes() {
  CONNECTION_ATTRIBUTES a{};
  a.nContainerNum = kAnyContainer;
  a.dwParameterNum = 0xFFFFFFFF;
  return a;
}

std::string Label(const WCHAR* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  std::string s = kv::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
  if (s.size() >= CFxFilterList::kNameBytes) s.resize(CFxFilterList::kNameBytes - 1);
  return s;
}

}  // namespace

// ---- the filter list ----

HRESULT CFxFilterList::Add(REFCLSID clsid, const WCHAR* name) {
  if (name == nullptr) return E_OUTOFMEMORY;
  return AddText(clsid, kv::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name))).c_str());
}

HRESULT CFxFilterList::AddText(REFCLSID clsid, const char* name) {
  if (name == nullptr || std::strlen(name) >= kNameBytes) return E_OUTOFMEMORY;
  auto at = std::find_if(m_entries.begin(), m_entries.end(),
                         [name](const FilterInfo& e) { return strcasecmp(e.name.c_str(), name) >= 0; });
  m_entries.insert(at, FilterInfo{name, clsid});
  return S_OK;
}

BOOL CFxFilterList::GetFilterInfo(int index, FxInfo* out) const {
  if (out == nullptr || index < 0 || index >= GetCount()) return FALSE;
  const FilterInfo& e = m_entries[static_cast<size_t>(index)];
  const size_t n = std::min(e.name.size(), kNameBytes - 1);
  std::memcpy(out->name, e.name.data(), n);
  out->name[n] = 0;
  out->clsid = e.clsid;
  out->flagA = 1;
  out->flagB = 1;
  return TRUE;
}

int CFxFilterList::Find(REFCLSID clsid) const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].clsid == clsid) return static_cast<int>(i);
  }
  return -1;
}

// ---- the factory ----

CFxFactory::CFxFactory(CFxFilterList* filters, CountReader auxBuses, CountReader virtualMains)
    : m_filters(filters), m_auxBuses(auxBuses), m_virtualMains(virtualMains) {}

int CFxFactory::GetFilterCount() { return m_filters != nullptr ? m_filters->GetCount() : 0; }

int CFxFactory::GetFilterInfo(int index, FxInfo* out) {
  return m_filters != nullptr ? m_filters->GetFilterInfo(index, out) : FALSE;
}

int CFxFactory::CreateFxInsert(IFxInsert** out) {
  if (out == nullptr) return FALSE;
  *out = new (std::nothrow) DOvInsert(this);
  return *out != nullptr;
}

int CFxFactory::CreateFxLoop(IFxLoop** out) {
  if (out == nullptr) return FALSE;
  *out = new (std::nothrow) DOvLoop(this);
  return *out != nullptr;
}

int CFxFactory::CreateFxMaster(IFxMaster** out) {
  if (out == nullptr) return FALSE;
  *out = new (std::nothrow) DOvMaster(this);
  return *out != nullptr;
}

HRESULT CFxFactory::CreateFxReserved(void** out) {
  if (out != nullptr) *out = nullptr;
  return S_OK;
}

int CFxFactory::GetAuxBusCount() { return m_auxBuses != nullptr ? m_auxBuses() : 0; }

int CFxFactory::GetNumVirtualMains() { return m_virtualMains != nullptr ? m_virtualMains() : 0; }

int CFxFactory::SetEngineFlag(int) {
  m_engineFlag = 1;
  return 1;
}

HRESULT CFxFactory::SetMaxFxCount(int count) {
  m_maxFx = count;
  return S_OK;
}

// ---- the effect ----

HRESULT CEffect::Create(IAutomationDoc* automation, REFCLSID clsid, const GUID& containerId, int containerNumber,
                        const GUID& instance, CEffect** out) {
  *out = nullptr;
  auto* e = new (std::nothrow) CEffect();
  if (e == nullptr) return E_OUTOFMEMORY;
  e->m_clsid = clsid;
  e->m_instance = instance;
  e->m_containerId = containerId;
  e->m_containerNumber = containerNumber;
  auto fail = [e](HRESULT hr) {
    Set(hr);
    delete e;
    return hr;
  };

  MaskFloatExceptions();
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&e->m_filter));
  if (FAILED(hr)) {
    e->m_filter = nullptr;
    hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          IID_IBaseFilter, reinterpret_cast<void**>(&e->m_filter));
    if (FAILED(hr)) {
      e->m_filter = nullptr;
      return fail(hr);
    }
    IDMOWrapperFilter* wrapper = nullptr;
    hr = e->m_filter->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper));
    if (FAILED(hr)) return fail(hr);
    hr = wrapper->Init(clsid, DMOCATEGORY_AUDIO_EFFECT);
    wrapper->Release();
    if (FAILED(hr)) return fail(hr);
    hr = e->m_filter->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&e->m_mediaObject));
    if (FAILED(hr)) {
      e->m_mediaObject = nullptr;
      return fail(hr);
    }
  }
  MaskFloatExceptions();

  IEnumPins* pins = nullptr;
  hr = e->m_filter->EnumPins(&pins);
  if (FAILED(hr)) return fail(hr);
  IPin* two[2] = {};
  ULONG fetched = 0;
  hr = pins->Next(2, two, &fetched);
  pins->Release();
  if (hr != S_OK || fetched != 2) {
    for (ULONG i = 0; i < fetched; ++i) two[i]->Release();
    return fail(FAILED(hr) ? hr : E_FAIL);
  }
  PIN_DIRECTION dir = PINDIR_OUTPUT;
  two[0]->QueryDirection(&dir);
  e->m_in = dir == PINDIR_INPUT ? two[0] : two[1];
  e->m_out = dir == PINDIR_INPUT ? two[1] : two[0];

  HRESULT made = S_OK;
  e->m_switch = new (std::nothrow) CMergeSwitch(&made, 2, 2);
  if (e->m_switch == nullptr) return fail(E_OUTOFMEMORY);
  e->m_switch->NonDelegatingAddRef();
  if (FAILED(made)) return fail(made);

  if (FAILED(e->m_filter->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&e->m_mediaParams)))) {
    e->m_mediaParams = nullptr;
    *out = e;
    return S_OK;
  }
  hr = e->m_filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&e->m_paramInfo));
  if (FAILED(hr)) {
    e->m_paramInfo = nullptr;
    return fail(hr);
  }
  if (FAILED(e->m_filter->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&e->m_capture)))) {
    e->m_capture = nullptr;
  }
  IMediaParamsUIRegister* reg = nullptr;
  if (SUCCEEDED(e->m_filter->QueryInterface(IID_IMediaParamsUIRegister, reinterpret_cast<void**>(&reg)))) {
    reg->RegisterUICallback(e);
    reg->Release();
    e->m_registered = true;
  }
  if (FAILED(e->CreateParams(automation))) e->ReleaseParams();
  *out = e;
  return S_OK;
}

HRESULT CEffect::CreateParams(IAutomationDoc* automation) {
  DWORD n = 0;
  HRESULT hr = m_paramInfo->GetParamCount(&n);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < n; ++i) {
    MP_PARAMINFO info{};
    hr = m_paramInfo->GetParamInfo(i, &info);
    if (FAILED(hr)) return hr;
    const std::string label = Label(info.szLabel, 32);
    const double range = double(info.mpdMaxValue) - double(info.mpdMinValue);
    const double neutral = range != 0.0 ? (double(info.mpdNeutralValue) - double(info.mpdMinValue)) / range : 0.0;
    IParamConnection* c = nullptr;
    if (automation != nullptr &&
        SUCCEEDED(kv::audio::DOvAudParamConnection::CreateForParam(
            automation, i, label.c_str(), neutral, &CONNTYPE_FILTER, &m_containerId, m_containerNumber,
            &m_instance, &CATEGORY_UNKNOWN, &m_clsid, &PARAMTYPE_PLUGIN, label.c_str(), i, m_mediaParams,
            m_capture, &c)) &&
        c != nullptr) {
      c->BindToConnectionGroup();
    } else {
      c = nullptr;
    }
    m_params.push_back(c);
  }
  return S_OK;
}

void CEffect::ReleaseParams() {
  for (IParamConnection*& c : m_params) {
    if (c == nullptr) continue;
    IParamConnectionGroup* g = nullptr;
    if (c->GetConnectionGroup(&g) == S_OK && g != nullptr) {
      if (g->IsRecordEnabled() == S_OK) g->EnableRecord(FALSE);
      g->Unadvise(c);
      g->Release();
    }
    c->Release();
    c = nullptr;
  }
  m_params.clear();
}

CEffect::~CEffect() {
  if (m_registered && m_filter != nullptr) {
    IMediaParamsUIRegister* reg = nullptr;
    if (SUCCEEDED(m_filter->QueryInterface(IID_IMediaParamsUIRegister, reinterpret_cast<void**>(&reg)))) {
      reg->RegisterUICallback(nullptr);
      reg->Release();
    }
  }
  if (m_in != nullptr) m_in->Release();
  if (m_out != nullptr) m_out->Release();
  if (m_mediaObject != nullptr) m_mediaObject->Release();
  ReleaseParams();
  if (m_mediaParams != nullptr) m_mediaParams->Release();
  if (m_paramInfo != nullptr) m_paramInfo->Release();
  if (m_capture != nullptr) m_capture->Release();
  if (m_filter != nullptr) m_filter->Release();
  if (m_switch != nullptr) m_switch->NonDelegatingRelease();
}

HRESULT CEffect::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaParamsUICallback) {
    *ppv = static_cast<IMediaParamsUICallback*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEffect::Punch(DWORD count, DWORD* indexes, bool in) {
  for (DWORD k = 0; k < count; ++k) {
    if (indexes == nullptr || indexes[k] >= m_params.size()) return E_INVALIDARG;
    IParamConnection* c = m_params[indexes[k]];
    IParamConnectionGroup* g = nullptr;
    if (c == nullptr || c->GetConnectionGroup(&g) != S_OK || g == nullptr) continue;
    if (in) {
      g->PunchIn(c, 0, PUNCH_NOW);
    } else {
      g->PunchOut(c, 0, PUNCH_NOW);
    }
    g->Release();
  }
  return S_OK;
}

HRESULT CEffect::CaptureBegin(DWORD count, DWORD* indexes) { return Punch(count, indexes, true); }

HRESULT CEffect::CaptureEnd(DWORD count, DWORD* indexes) { return Punch(count, indexes, false); }

double CEffect::Normalized(DWORD index, float value) const {
  double lo = 0.0, hi = 1.0;
  MP_PARAMINFO info{};
  if (m_paramInfo != nullptr && SUCCEEDED(m_paramInfo->GetParamInfo(index, &info)) && info.mpdMaxValue != info.mpdMinValue) {
    lo = info.mpdMinValue;
    hi = info.mpdMaxValue;
  }
  return std::clamp((double(value) - lo) / (hi - lo), 0.0, 1.0);
}

HRESULT CEffect::ValuesChanged(DWORD count, DWORD* indexes, float* values) {
  for (DWORD k = 0; k < count; ++k) {
    if (indexes == nullptr || values == nullptr || indexes[k] >= m_params.size()) return E_INVALIDARG;
    const DWORD i = indexes[k];
    const double v = Normalized(i, values[k]);
    IParamConnection* c = m_params[i];
    IParamConnectionGroup* g = nullptr;
    if (c == nullptr || c->GetConnectionGroup(&g) != S_OK || g == nullptr) continue;
    LONG mode = 0;
    if (SUCCEEDED(g->GetNotifyMode(&mode)) && mode == 0) g->Notify(c, v);
    g->Release();
  }
  return S_OK;
}

IUnknown* CEffect::GetPlugInObject() {
  return m_mediaObject != nullptr ? static_cast<IUnknown*>(m_mediaObject) : static_cast<IUnknown*>(m_filter);
}

HRESULT CEffect::QueryPlugIn(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_mediaObject != nullptr && SUCCEEDED(m_mediaObject->QueryInterface(iid, out))) return S_OK;
  if (m_filter != nullptr && SUCCEEDED(m_filter->QueryInterface(iid, out))) return S_OK;
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEffect::GetAttributes(CONNECTION_ATTRIBUTES* a) {
  if (a == nullptr) return E_INVALIDARG;
  auto first = std::find_if(m_params.begin(), m_params.end(), [](IParamConnection* c) { return c != nullptr; });
  if (first == m_params.end()) return S_FALSE;
  *a = AnyAttributes();
  (*first)->GetCategoryAttributes(&a->guidCategoryID, &a->guidCategoryClsid);
  (*first)->GetContainerAttributes(&a->guidContainerID, &a->nContainerNum, &a->guidContainerGUID);
  return S_OK;
}

HRESULT CEffect::SetContainer(const CONNECTION_ATTRIBUTES* a) {
  m_containerId = a->guidContainerID;
  m_containerNumber = a->nContainerNum;
  if (m_params.empty()) return S_FALSE;
  for (IParamConnection* c : m_params) {
    IParamConnectionGroup* g = nullptr;
    if (c == nullptr || c->GetConnectionGroup(&g) != S_OK || g == nullptr) continue;
    g->Unadvise(c);
    g->Release();
    GUID id = a->guidContainerID, guid = a->guidContainerGUID;
    c->Lock(TRUE);
    c->SetContainerAttributes(&id, a->nContainerNum, &guid);
    c->Lock(FALSE);
    c->BindToConnectionGroup();
  }
  return S_OK;
}

std::vector<double> CEffect::TakeSetting() {
  std::vector<double> setting(m_params.size(), -1.0);
  IMediaParams* params = nullptr;
  if (FAILED(QueryPlugIn(IID_IMediaParams, reinterpret_cast<void**>(&params))) || params == nullptr) return setting;
  for (DWORD i = 0; i < m_params.size(); ++i) {
    MP_DATA raw = 0;
    if (SUCCEEDED(params->GetParam(i, &raw))) setting[i] = Normalized(i, raw);
  }
  params->Release();
  return setting;
}

void CEffect::PutSetting(const std::vector<double>& setting) {
  for (DWORD i = 0; i < m_params.size() && i < setting.size(); ++i) {
    IParamConnection* c = m_params[i];
    IParamConnectionGroup* g = nullptr;
    if (setting[i] < 0.0 || c == nullptr || c->GetConnectionGroup(&g) != S_OK || g == nullptr) continue;
    double now = -1.0;
    if (FAILED(g->GetValue(&now)) || now != setting[i]) g->Notify(c, setting[i]);
    g->Release();
    c->OnNotify(setting[i]);
  }
}

namespace {

// The connections of a group, each with a reference.
std::vector<IParamConnection*> Members(IParamConnectionGroup* g) {
  std::vector<IParamConnection*> all;
  IEnumParamConnections* en = nullptr;
  if (FAILED(g->EnumParamConnections(&en)) || en == nullptr) return all;
  IParamConnection* c = nullptr;
  ULONG got = 0;
  while (en->Next(1, &c, &got) == S_OK && got == 1) all.push_back(c);
  en->Release();
  return all;
}

bool IsEnvelope(IParamConnection* c) {
  GUID type = GUID_NULL;
  return SUCCEEDED(c->GetConnectionType(&type)) && type == CONNTYPE_ENVELOPE;
}

}  // namespace

HRESULT CEffect::MoveContainer(const CONNECTION_ATTRIBUTES* a, BOOL keepEnvelopes) {
  m_containerId = a->guidContainerID;
  m_containerNumber = a->nContainerNum;
  for (IParamConnection* own : m_params) {
    IParamConnectionGroup* g = nullptr;
    if (own == nullptr || own->GetConnectionGroup(&g) != S_OK || g == nullptr) continue;
    IParamConnection* envelope = nullptr;
    if (keepEnvelopes) {
      for (IParamConnection* c : Members(g)) {
        if (envelope == nullptr && IsEnvelope(c)) {
          envelope = c;
          envelope->AddRef();
          g->Unadvise(c);
        }
        c->Release();
      }
    }
    for (IParamConnection* c : Members(g)) {
      g->Unadvise(c);
      GUID id = a->guidContainerID, guid = a->guidContainerGUID;
      c->Lock(TRUE);
      c->SetContainerAttributes(&id, a->nContainerNum, &guid);
      c->Lock(FALSE);
      g->Advise(c);
      c->Release();
    }
    g->Release();
    if (envelope != nullptr) {
      envelope->BindToConnectionGroup();
      envelope->Release();
    }
  }
  return S_OK;
}

HRESULT CEffect::BindParams(BOOL bind) {
  for (IParamConnection* c : m_params) {
    if (c == nullptr) continue;
    if (bind) {
      if (FAILED(c->BindToConnectionGroup())) return E_FAIL;
      continue;
    }
    IParamConnectionGroup* g = nullptr;
    if (c->GetConnectionGroup(&g) == S_OK && g != nullptr) {
      g->Unadvise(c);
      g->Release();
    }
  }
  return S_OK;
}

// ---- the chain ----

DOvChain::DOvChain(IUnknown* owner, const GUID* kind, CFxFactory* factory)
    : m_owner(owner), m_kind(kind), m_factory(factory) {}

DOvChain::~DOvChain() {
  RemoveAll();
  if (m_inputSwitch != nullptr) m_inputSwitch->NonDelegatingRelease();
  if (m_outputSwitch != nullptr) m_outputSwitch->NonDelegatingRelease();
}

CAudFilterGraph* DOvChain::Graph() {
  if (m_document == nullptr) return nullptr;
  m_graphRef = m_document->GetFilterGraph();
  return dynamic_cast<CAudFilterGraph*>(m_graphRef.Get());
}

void DOvChain::Destroy(CEffect* effect) { delete effect; }

void DOvChain::Put(int index, CEffect* effect) {
  index = std::clamp(index, 0, GetCount());
  m_effects.insert(m_effects.begin() + index, effect);
}

CEffect* DOvChain::Take(int index) {
  CEffect* e = m_effects[static_cast<size_t>(index)];
  m_effects.erase(m_effects.begin() + index);
  return e;
}

BOOL DOvChain::IsSoftSynth(CEffect* effect) {
  IUnknown* marker = nullptr;
  if (FAILED(effect->QueryPlugIn(IID_IPlugInSoftSynth, reinterpret_cast<void**>(&marker)))) return FALSE;
  marker->Release();
  return TRUE;
}

HRESULT DOvChain::GetContainerNumber(int* number) {
  *number = -1;
  if (*m_kind == CONTAINER_TRACK) {
    IFxInsert* insert = nullptr;
    if (FAILED(m_owner->QueryInterface(IID_IFxInsert, reinterpret_cast<void**>(&insert)))) return S_OK;
    *number = static_cast<DOvInsert*>(insert)->GetTrack();
    insert->Release();
  } else if (*m_kind == CONTAINER_AUX) {
    IFxLoop* loop = nullptr;
    if (FAILED(m_owner->QueryInterface(IID_IFxLoop, reinterpret_cast<void**>(&loop)))) return S_OK;
    *number = static_cast<DOvLoop*>(loop)->GetIndex();
    loop->Release();
  } else if (*m_kind == CONTAINER_MAIN) {
    IFxMaster* master = nullptr;
    if (FAILED(m_owner->QueryInterface(IID_IFxMaster, reinterpret_cast<void**>(&master)))) return S_OK;
    *number = master->GetOutput();
    master->Release();
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// A group of the same plug-in in this container that holds envelopes only: the envelopes of a
// removed effect, whose container GUID the new effect takes.
HRESULT DOvChain::EnvelopeGuid(const CLSID& clsid, GUID* out) {
  KVComPtr<IAutomationDoc> automation = m_document != nullptr ? m_document->GetAutomationDocument() : nullptr;
  if (automation == nullptr) return E_FAIL;
  IParamConnectionGroups* groups = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)))) return E_FAIL;
  int number = -1;
  GetContainerNumber(&number);
  GUID any = GUID_NULL, kind = *m_kind, category = CATEGORY_UNKNOWN, cls = clsid, any2 = GUID_NULL,
       any3 = GUID_NULL;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  HRESULT hr = groups->FindByAttribute(&any, &kind, number, &any2, &category, &cls, &any3, 0xFFFFFFFF, nullptr,
                                       &found, &count);
  groups->Release();
  if (FAILED(hr) || found == nullptr) return E_FAIL;
  hr = S_FALSE;
  IParamConnectionGroup* g = nullptr;
  ULONG got = 0;
  while (hr == S_FALSE && found->Next(1, &g, &got) == S_OK && got == 1) {
    bool onlyEnvelopes = true;
    GUID noted = GUID_NULL;
    for (IParamConnection* c : Members(g)) {
      GUID id = GUID_NULL;
      INT n = 0;
      c->GetContainerAttributes(&id, &n, &noted);
      if (!IsEnvelope(c)) onlyEnvelopes = false;
      c->Release();
    }
    g->Release();
    if (onlyEnvelopes && noted != GUID_NULL) {
      *out = noted;
      hr = S_OK;
    }
  }
  found->Release();
  return hr == S_OK ? S_OK : E_FAIL;
}

HRESULT DOvChain::InstanceGuid(FxInfo* info) {
  if (info->instance != GUID_NULL) {
    for (int i = 0; i < GetCount(); ++i) {
      FxInfo scratch;
      scratch.version = 2;
      GetEffectInfo(i, &scratch);
      if (scratch.instance == info->instance) return CoCreateGuid(&info->instance);
    }
    return S_OK;
  }
  GUID found = GUID_NULL;
  if (SUCCEEDED(EnvelopeGuid(info->clsid, &found))) {
    info->instance = found;
    return S_OK;
  }
  return CoCreateGuid(&info->instance);
}

HRESULT DOvChain::Insert(int index, FxInfo* info) {
  if (info == nullptr) return E_POINTER;
  CAudFilterGraph* graph = Graph();
  long held = 0;
  if (m_document != nullptr && m_factory != nullptr && SUCCEEDED(m_document->GetFxCount(&held)) &&
      held >= m_factory->GetMaxFxCount()) {
    return E_ACCESSDENIED;
  }
  // Only plug-ins the application registered are loaded: a project names any class id.
  if (m_factory == nullptr || m_factory->GetFilters() == nullptr || m_factory->GetFilters()->Find(info->clsid) < 0) {
    Set(REGDB_E_CLASSNOTREG);
    return REGDB_E_CLASSNOTREG;
  }
  const GUID before = info->instance;
  HRESULT hr = InstanceGuid(info);
  if (FAILED(hr)) {
    Set(hr);
    return hr;
  }
  if (m_document == nullptr) {
    info->instance = before;
    return E_POINTER;
  }
  int number = -1;
  hr = GetContainerNumber(&number);
  if (FAILED(hr)) return hr;
  CEffect* effect = nullptr;
  hr = CEffect::Create(m_document->GetAutomationDocument(), info->clsid, *m_kind, number, info->instance,
                       &effect);
  if (FAILED(hr)) {
    info->instance = before;
    return hr;
  }
  effect->m_bypass = info->bypass != 0 ? TRUE : FALSE;
  if (graph != nullptr && FAILED(hr = graph->TearDown())) {
    Destroy(effect);
    return hr;
  }
  index = std::clamp(index, 0, GetCount());
  Put(index, effect);
  bool synth = false;
  auto undo = [&](HRESULT code) {
    if (synth) m_document->DestroySoftSynth(effect->GetPlugInObject());
    Take(index);
    Destroy(effect);
    return code;
  };
  if (IsSoftSynth(effect)) {
    hr = m_document->CreateSoftSynth(info->name, effect->GetPlugInObject(), info->instance);
    if (FAILED(hr)) return undo(hr);
    synth = true;
  }
  const HRESULT r = SetUserInterleaveMode(m_userMode, TRUE);
  if (graph != nullptr && !graph->IsDisconnected() && FAILED(hr = graph->TearDown())) return undo(hr);
  if (r != S_OK) return undo(r);
  if (graph != nullptr && FAILED(hr = graph->Connect())) return undo(hr);
  return S_OK;
}

BOOL DOvChain::Remove(int index) {
  if (!Valid(index) || m_document == nullptr) return FALSE;
  CAudFilterGraph* graph = Graph();
  if (graph != nullptr && FAILED(graph->TearDown())) return FALSE;
  CEffect* effect = Take(index);
  if (IsSoftSynth(effect) && FAILED(m_document->DestroySoftSynth(effect->GetPlugInObject()))) {
    Put(index, effect);
    return FALSE;
  }
  SetUserInterleaveMode(m_userMode, TRUE);
  if (graph != nullptr) {
    if ((!graph->IsDisconnected() && FAILED(graph->TearDown())) || FAILED(graph->Connect())) {
      Put(index, effect);
      return FALSE;
    }
  }
  Destroy(effect);
  return TRUE;
}

BOOL DOvChain::GetEffectInfo(int index, FxInfo* out) {
  if (!Valid(index) || out == nullptr) return FALSE;
  CEffect* e = m_effects[static_cast<size_t>(index)];
  out->bypass = e->m_bypass;
  out->instance = e->GetInstance();
  CFxFilterList* list = m_factory != nullptr ? m_factory->GetFilters() : nullptr;
  const int at = list != nullptr ? list->Find(e->GetClsid()) : -1;
  if (at < 0) return FALSE;
  list->GetFilterInfo(at, out);
  return TRUE;
}

BOOL DOvChain::GetEffect(int index, IUnknown** out) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  if (!Valid(index)) return FALSE;
  *out = m_effects[static_cast<size_t>(index)]->GetPlugInObject();
  (*out)->AddRef();
  return TRUE;
}

BOOL DOvChain::Move(int from, IFxChain* target, int to) {
  auto* dest = dynamic_cast<DOvChain*>(target);
  if (!Valid(from) || dest == nullptr) return FALSE;
  CAudFilterGraph* graph = Graph();
  if (graph != nullptr && FAILED(graph->TearDown())) return FALSE;
  CEffect* effect = m_effects[static_cast<size_t>(from)];
  const bool same = dest == this;
  // Joining the groups of another place sets the effect to their values; it keeps its own, also
  // when its editor set them without a word to its groups.
  const std::vector<double> setting = same ? std::vector<double>{} : effect->TakeSetting();
  int at = from;
  if (same) {
    if (to < from) at = from + 1;
    Put(to, effect);
    Take(at);
  } else {
    Take(from);
    if (!dest->AttachEffect(to, effect)) {
      Put(from, effect);
      effect->PutSetting(setting);
      return FALSE;
    }
  }
  if (graph != nullptr && FAILED(graph->Connect())) {
    if (same) {
      Take(to < from ? to : to - 1);
    } else {
      dest->Take(std::clamp(to, 0, dest->GetCount() - 1));
    }
    Put(from, effect);
    effect->PutSetting(setting);
    return FALSE;
  }
  if (!same) {
    CONNECTION_ATTRIBUTES a{};
    if (effect->GetAttributes(&a) == S_OK) {
      a.guidContainerID = dest->GetKind();
      int number = -1;
      dest->GetContainerNumber(&number);
      a.nContainerNum = number;
      effect->SetContainer(&a);
    }
    effect->PutSetting(setting);
  }
  return TRUE;
}

BOOL DOvChain::AttachEffect(int index, IUnknown* effect) {
  auto* own = dynamic_cast<CEffect*>(effect);
  return own != nullptr ? AttachEffect(index, own) : FALSE;
}

BOOL DOvChain::AttachEffect(int index, CEffect* effect) {
  index = std::clamp(index, 0, GetCount());
  Put(index, effect);
  CONNECTION_ATTRIBUTES a = AnyAttributes();
  a.guidContainerID = *m_kind;
  int number = -1;
  GetContainerNumber(&number);
  a.nContainerNum = number;
  for (int i = index; i < GetCount(); ++i) {
    CEffect* e = m_effects[static_cast<size_t>(i)];
    if (e->GetParamCount() == 0) continue;
    a.guidContainerGUID = e->GetInstance();
    e->MoveContainer(&a, TRUE);
  }
  return TRUE;
}

void DOvChain::RemoveAll() {
  if (CAudFilterGraph* graph = Graph()) graph->TearDown();
  for (CEffect* e : m_effects) {
    if (m_document != nullptr && IsSoftSynth(e)) m_document->DestroySoftSynth(e->GetPlugInObject());
    Destroy(e);
  }
  m_effects.clear();
  m_graphRef.Reset();
}

HRESULT DOvChain::SetParamsBound(BOOL bound) {
  bound = bound ? TRUE : FALSE;
  if (bound == m_paramsBound) return S_OK;
  m_paramsBound = bound;
  HRESULT hr = S_OK;
  for (CEffect* e : m_effects) {
    if (FAILED(e->BindParams(bound))) hr = E_FAIL;
  }
  return hr;
}

void DOvChain::SetBypass(BOOL bypass) {
  bypass = bypass ? TRUE : FALSE;
  if (bypass == m_bypass) return;
  m_bypass = bypass;
  if (m_inputSwitch != nullptr) m_inputSwitch->SetActiveOutput(bypass ? 1 : 0);
}

void DOvChain::TearDownGraph() {
  if (m_document == nullptr) return;
  if (CAudFilterGraph* graph = Graph()) graph->TearDown();
  m_graphRef.Reset();
}

HRESULT DOvChain::GetEffectBypass(int index, BOOL* out) {
  if (out == nullptr || !Valid(index) || m_document == nullptr) {
    Set(E_INVALIDARG);
    return E_INVALIDARG;
  }
  *out = m_effects[static_cast<size_t>(index)]->m_bypass;
  return S_OK;
}

HRESULT DOvChain::SetEffectBypass(int index, BOOL bypass) {
  if (!Valid(index) || m_document == nullptr || m_effects[static_cast<size_t>(index)]->GetSwitch() == nullptr) {
    Set(E_INVALIDARG);
    return E_INVALIDARG;
  }
  CEffect* e = m_effects[static_cast<size_t>(index)];
  e->m_bypass = bypass ? TRUE : FALSE;
  e->GetSwitch()->SetActiveOutput(e->m_bypass ? 1 : 0);
  return S_OK;
}

HRESULT DOvChain::GetPlaybackInterleaveMode(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_playbackMode;
  return S_OK;
}

HRESULT DOvChain::SetPlaybackInterleaveMode(int mode) {
  m_playbackMode = mode;
  return S_OK;
}

HRESULT DOvChain::GetPlaybackInterleave(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_playback;
  return S_OK;
}

HRESULT DOvChain::SetPlaybackInterleave(int channels) {
  m_playback = channels;
  return S_OK;
}

BOOL DOvChain::CheckPlugins(int channels) {
  CMediaType type;
  const int rate = m_document != nullptr ? m_document->GetSampleRate() : 44100;
  if (FAILED(FillMediaType(&type, m_document, 3, channels, rate, 32))) return FALSE;
  for (CEffect* e : m_effects) {
    if (e->GetInputPin() == nullptr || e->GetInputPin()->QueryAccept(&type) != S_OK) return FALSE;
  }
  return TRUE;
}

HRESULT DOvChain::SetUserInterleaveMode(int mode, BOOL verify) {
  if (mode < 0 || mode > 2 || m_document == nullptr) return S_FALSE;
  if (mode == m_playbackMode && !verify) return S_OK;
  if (m_effects.empty()) {
    m_userMode = m_playbackMode = m_playback = mode;
    return S_OK;
  }
  if (CAudFilterGraph* graph = Graph(); graph != nullptr && !graph->IsDisconnected()) graph->Invalidate();
  int track = -1;
  if (*m_kind == CONTAINER_TRACK) GetContainerNumber(&track);
  const int a = track >= 0 ? m_document->GetTrackMaxInterleave(track) : 0;
  if (mode == 0) {
    if (!verify || a <= 0) {
      m_userMode = m_playbackMode = m_playback = 0;
      return S_OK;
    }
    const int b = a == 2 ? 1 : 2;
    const BOOL passA = CheckPlugins(a), passB = CheckPlugins(b);
    if (!passA && !passB) return S_FALSE;
    m_userMode = 0;
    if (passA && passB) {
      m_playbackMode = 0;
      m_playback = a;
    } else {
      m_playbackMode = m_playback = passA ? a : b;
    }
    return S_OK;
  }
  const int old[3] = {m_userMode, m_playbackMode, m_playback};
  m_userMode = m_playbackMode = m_playback = mode;
  if (verify && !CheckPlugins(mode)) {
    m_userMode = old[0];
    m_playbackMode = old[1];
    m_playback = old[2];
    return S_FALSE;
  }
  return S_OK;
}

HRESULT DOvChain::CreateSwitches() {
  HRESULT hr = S_OK;
  if (m_inputSwitch == nullptr) {
    m_inputSwitch = new (std::nothrow) CMergeSwitch(&hr, 1, 2);
    if (m_inputSwitch == nullptr) hr = E_OUTOFMEMORY;
    if (m_inputSwitch != nullptr) m_inputSwitch->NonDelegatingAddRef();
    if (FAILED(hr)) {
      Set(hr);
      return hr;
    }
  }
  if (m_outputSwitch == nullptr) {
    m_outputSwitch = new (std::nothrow) CMergeSwitch(&hr, 3, 1);
    if (m_outputSwitch == nullptr) hr = E_OUTOFMEMORY;
    if (m_outputSwitch != nullptr) m_outputSwitch->NonDelegatingAddRef();
    if (FAILED(hr)) {
      Set(hr);
      return hr;
    }
  }
  return S_OK;
}

CMergeSwitch* DOvChain::GetEffectSwitch(int index) {
  return Valid(index) ? m_effects[static_cast<size_t>(index)]->GetSwitch() : nullptr;
}

BOOL DOvChain::IsEffectBypassed(int index) { return Valid(index) ? m_effects[static_cast<size_t>(index)]->m_bypass : FALSE; }

IBaseFilter* DOvChain::GetEffectFilter(int index) {
  return Valid(index) ? m_effects[static_cast<size_t>(index)]->GetFilter() : nullptr;
}

// ---- insert, loop, master ----

namespace {

template <class Self, class Face>
HRESULT AnswerFace(Self* self, const GUID& faceId, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == faceId) {
    *ppv = static_cast<Face*>(self);
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

int Modulo(int value, int count) { return count != 0 ? value % count : value; }

}  // namespace

HRESULT DOvInsert::QueryInterface(REFIID iid, void** ppv) {
  return AnswerFace<DOvInsert, IFxInsert>(this, IID_IFxInsert, iid, ppv);
}

ULONG DOvInsert::Release() {
  const ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

void DOvInsert::SetTrack(int track) {
  CAudDocument* doc = m_chain.GetDocument();
  KVComPtr<IAutomationDoc> automation = doc != nullptr ? doc->GetAutomationDocument() : nullptr;
  if (automation == nullptr) return;
  GUID kind = CONTAINER_TRACK;
  INT handle = -1;
  if (automation->GetContainerHandle(&kind, track, &handle) == S_FALSE) {
    automation->CreateContainerHandle(&kind, track, &handle);
  }
  m_trackHandle = handle;
  m_chain.SetTrackHandle(handle);
  m_chain.SetUserInterleaveMode(0, FALSE);
}

int DOvInsert::GetTrack() {
  CAudDocument* doc = m_chain.GetDocument();
  KVComPtr<IAutomationDoc> automation = doc != nullptr ? doc->GetAutomationDocument() : nullptr;
  if (automation == nullptr) return -1;
  GUID kind = CONTAINER_TRACK;
  INT number = -1;
  if (automation->GetContainerNumber(&kind, m_trackHandle, &number) != S_OK) return -1;
  return number;
}

HRESULT DOvLoop::QueryInterface(REFIID iid, void** ppv) {
  return AnswerFace<DOvLoop, IFxLoop>(this, IID_IFxLoop, iid, ppv);
}

ULONG DOvLoop::Release() {
  const ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

void DOvLoop::InvalidateGraph() {
  CAudDocument* doc = m_chain.GetDocument();
  if (doc == nullptr) return;
  if (KVComPtr<IAudFilterGraph> graph = doc->GetFilterGraph()) graph->Invalidate();
}

void DOvLoop::SetState(DWORD state) {
  m_state = state;
  InvalidateGraph();
}

void DOvLoop::SetOutput(int output) {
  m_output = Modulo(output, m_factory != nullptr ? m_factory->GetNumVirtualMains() : 0);
  InvalidateGraph();
}

void DOvLoop::SetIndex(int index) {
  m_index = index;
  if (m_name[0] != 0) return;
  const char* format = kv::audio::AudString(IDS_AUD_AUX_NAME);
  if (format[0] != 0) std::snprintf(m_name, sizeof m_name, format, index + 1);
}

void DOvLoop::SetName(const char* name) {
  if (name == nullptr) name = "";
  std::snprintf(m_name, sizeof m_name, "%.31s", name);
}

HRESULT DOvMaster::QueryInterface(REFIID iid, void** ppv) {
  return AnswerFace<DOvMaster, IFxMaster>(this, IID_IFxMaster, iid, ppv);
}

ULONG DOvMaster::Release() {
  const ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

void DOvMaster::SetOutput(int output) {
  m_output = Modulo(output, m_factory != nullptr ? m_factory->GetNumVirtualMains() : 0);
}
