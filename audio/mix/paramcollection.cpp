#include "audio/mix/paramcollection.h"

#include <algorithm>
#include <new>
#include <thread>

#include "audio/base/auddocument.h"
#include "audio/engine/mixergraph.h"
#include "audio/mix/audparamconnection.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "automation/timeconvert.h"
#include "base/mixlaws.h"
#include "platform/com/olestr.h"

namespace kv::audio {

namespace {

constexpr int kNoChange = 0x7fffffff;
constexpr double kUnityPos = 101.0 / 127.0;

HRESULT Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}

bool IsGainKind(const GUID& type) {
  return type == GUID_ParamGain || type == GUID_ParamAuxSendGain || type == GUID_ParamInputGain;
}

class Factory final : public IAudParamCollectionFactory {
 public:
  HRESULT Create(IUnknown* outer, CAudDocument* document, IAudParamCollection** out) override {
    return CAudParamCollection::Create(outer, document, out);
  }
};

// The engine's collections are made here once the library is loaded.
Factory g_factory;
const bool g_installed = [] {
  SetAudParamCollectionFactory(&g_factory);
  return true;
}();

}  // namespace

std::int32_t TaperKindOf(const GUID& type) {
  if (type == GUID_ParamPan || type == GUID_ParamAuxSendPan || type == GUID_ParamInputPan) return kTaperLinear;
  if (type == GUID_ParamAutoMute || type == GUID_ParamMonoSwitch) return kTaperSwitch;
  return kTaperFader;
}

// ---- life ---------------------------------------------------------------------------------

HRESULT CAudParamCollection::Create(IUnknown* outer, CAudDocument* document, IAudParamCollection** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* made = new (std::nothrow) CAudParamCollection(outer, document);
  if (made == nullptr) return Fail(E_OUTOFMEMORY);
  // The object's own reference: the caller's when alone, the outer object's (through the inner
  // unknown, GetInner) when aggregated; then the reference through the face goes to the outer.
  made->NonDelegatingAddRef();
  IAudParamCollection* face = made;
  if (outer != nullptr) outer->AddRef();
  *out = face;
  return S_OK;
}

CAudParamCollection::CAudParamCollection(IUnknown* outer, CAudDocument* document)
    : CUnknown("CAudParamCollection", outer), m_document(document), m_track(std::make_unique<CAutoTrack>(this)) {}

CAudParamCollection::~CAudParamCollection() { RemoveAllParams(); }

CAudDocument* CAudParamCollection::Document() const { return m_graph != nullptr ? m_graph->GetDocument() : m_document; }

HRESULT CAudParamCollection::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IAudParamCollection) return GetInterface(static_cast<IAudParamCollection*>(this), ppv);
  if (iid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), ppv);
  if (iid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), ppv);
  if (iid == IID_IMediaParamsCapture) return GetInterface(static_cast<IMediaParamsCapture*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

CAudParamCollection::Call::Call(CAudParamCollection* c) : m_c(c) {
  m_c->m_calls.fetch_add(1);
  busy = m_c->m_busy.load() != 0;
}

CAudParamCollection::Call::~Call() { m_c->m_calls.fetch_sub(1); }

void CAudParamCollection::EnterBusy() {
  m_busy.fetch_add(1);
  while (m_calls.load() != 0) std::this_thread::yield();
}

void CAudParamCollection::LeaveBusy() { m_busy.fetch_sub(1); }

LONG CAudParamCollection::GetSampleRate() {
  CAudDocument* document = Document();
  return document != nullptr ? static_cast<LONG>(document->GetSampleRate()) : 0;
}

// ---- parameters ---------------------------------------------------------------------------

HRESULT CAudParamCollection::AddParam(const char* name, double neutralValue, const GUID* connectionType,
                                      const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                                      const GUID* category, const GUID* categoryClsid, const GUID* parameterType,
                                      const char* parameterName, DWORD parameterNumber) {
  return AddParamImpl(name, neutralValue, connectionType, containerKind, containerNumber, containerGuid, category,
                      categoryClsid, parameterType, parameterName, parameterNumber, false);
}

HRESULT CAudParamCollection::AddParam(const char* name, double neutralValue, const GUID* connectionType,
                                      const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                                      const GUID* category, const GUID* categoryClsid, const GUID* parameterType,
                                      const char* parameterName) {
  return AddParamImpl(name, neutralValue, connectionType, containerKind, containerNumber, containerGuid, category,
                      categoryClsid, parameterType, parameterName, 0, true);
}

HRESULT CAudParamCollection::AddParamImpl(const char* name, double neutralValue, const GUID* connectionType,
                                          const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                                          const GUID* category, const GUID* categoryClsid,
                                          const GUID* parameterType, const char* parameterName,
                                          DWORD parameterNumber, bool numberIsIndex) {
  CAudDocument* document = Document();
  if (document == nullptr) return E_POINTER;
  if (parameterType == nullptr) return Fail(E_INVALIDARG);
  KVComPtr<IAutomationDoc> automation = document->GetAutomationDocument();
  if (!automation) return Fail(E_POINTER);
  const auto index = static_cast<DWORD>(m_connections.size());
  IParamConnection* connection = nullptr;
  HRESULT hr = CAudioParamConnection::CreateForParam(
      automation.Get(), index, name, neutralValue, connectionType, containerKind, containerNumber, containerGuid,
      category, categoryClsid, parameterType, parameterName, numberIsIndex ? index : parameterNumber,
      static_cast<IMediaParams*>(this), &connection);
  if (FAILED(hr)) return Fail(hr);
  const std::int32_t kind = TaperKindOf(*parameterType);
  const Slot slot = SlotOf(connection);
  EnterBusy();
  try {
    // Room for the entry first, so that the push_backs below are not undone half way; growing
    // by doubling keeps many additions linear.
    if (m_offsets.capacity() < m_connections.size() + 1) {
      m_offsets.reserve(std::max<std::size_t>(2 * m_offsets.capacity(), m_connections.size() + 1));
    }
    m_slots.push_back(slot);
    m_connections.push_back(connection);
    m_offsets.emplace_back();
  } catch (const std::bad_alloc&) {
    if (m_connections.size() > m_offsets.size()) m_connections.pop_back();
    if (m_slots.size() > m_connections.size()) m_slots.pop_back();
    LeaveBusy();
    connection->Release();
    return Fail(E_OUTOFMEMORY);
  }
  hr = m_track->AddParam(neutralValue);
  if (SUCCEEDED(hr)) m_track->GetParam(static_cast<int>(index))->SetTaper(0.0f, 1.0f, kind);
  m_layout.fetch_add(1, std::memory_order_acq_rel);
  LeaveBusy();
  if (FAILED(hr)) return Fail(hr);
  if (*connectionType != CONNTYPE_DISABLED) connection->BindToConnectionGroup();
  IParamConnectionGroup* group = nullptr;
  hr = connection->GetConnectionGroup(&group);
  if (hr == S_OK && group != nullptr) {
    if (kind == kTaperLinear) group->SetInitialOffset(0.5);
    if (kind == kTaperFader) group->SetInitialOffset(kUnityPos);
    group->Release();
  }
  return hr;
}

HRESULT CAudParamCollection::RemoveAllParams() {
  // Busy from the start: the audio thread reads the connections' groups.
  EnterBusy();
  for (size_t i = 0; i < m_connections.size(); ++i) {
    if (m_connections[i] == nullptr) continue;
    const HRESULT hr = UnbindParam(static_cast<DWORD>(i));
    if (FAILED(hr)) {
      LeaveBusy();
      return Fail(hr);
    }
    m_connections[i]->Release();
    m_connections[i] = nullptr;
  }
  m_connections.clear();
  m_slots.clear();
  ForgetOffsets();
  m_offsets.clear();
  m_track = std::make_unique<CAutoTrack>(this);
  m_layout.fetch_add(1, std::memory_order_acq_rel);
  LeaveBusy();
  return S_OK;
}

HRESULT CAudParamCollection::UnbindParam(DWORD index) {
  if (!ValidIndex(static_cast<int>(index))) return E_INVALIDARG;
  IParamConnection* connection = m_connections[index];
  if (connection == nullptr) return E_POINTER;
  IParamConnectionGroup* group = nullptr;
  if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->Unadvise(connection);
    connection->OnModeChange(FALSE);
    group->Release();
  }
  return S_OK;
}

HRESULT CAudParamCollection::BindParam(DWORD index) {
  if (!ValidIndex(static_cast<int>(index))) return E_INVALIDARG;
  IParamConnection* connection = m_connections[index];
  if (connection == nullptr) return E_POINTER;
  IParamConnectionGroup* group = nullptr;
  if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->Release();
    return S_OK;
  }
  const HRESULT hr = connection->BindToConnectionGroup();
  return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CAudParamCollection::UnbindOrphanedParams() {
  CAudDocument* document = Document();
  KVComPtr<IAutomationDoc> automation = document != nullptr ? document->GetAutomationDocument() : nullptr;
  bool any = false;
  for (int i = static_cast<int>(m_connections.size()) - 1; i >= 0; --i) {
    IParamConnection* connection = m_connections[static_cast<size_t>(i)];
    if (connection == nullptr) return E_POINTER;
    GUID container = GUID_NULL;
    INT number = 0;
    INT handle = static_cast<INT>(0x80000000u);
    GUID id = GUID_NULL;
    connection->GetContainerAttributesWithHandle(&container, &number, &handle, &id);
    if (automation && automation->HandleExists(&container, handle) != S_OK) {
      IParamConnectionGroup* group = nullptr;
      const bool bound = connection->GetConnectionGroup(&group) == S_OK && group != nullptr;
      if (group != nullptr) group->Release();
      if (!bound) continue;  // already unbound by an earlier call
      const HRESULT hr = UnbindParam(static_cast<DWORD>(i));
      if (FAILED(hr)) return Fail(hr);
      any = true;
    }
  }
  return any ? S_OK : S_FALSE;
}

HRESULT CAudParamCollection::MoveParamToContainer(DWORD index, int containerNumber) {
  if (!ValidIndex(static_cast<int>(index))) return E_INVALIDARG;
  IParamConnection* connection = m_connections[index];
  if (connection == nullptr) return E_POINTER;
  CAudDocument* document = Document();
  KVComPtr<IAutomationDoc> automation = document != nullptr ? document->GetAutomationDocument() : nullptr;
  GUID container = GUID_NULL;
  INT number = 0;
  INT handle = static_cast<INT>(0x80000000u);
  GUID id = GUID_NULL;
  connection->GetContainerAttributesWithHandle(&container, &number, &handle, &id);
  INT current = static_cast<INT>(0x80000000u);
  if (automation && automation->HandleExists(&container, handle) == S_OK) {
    automation->GetContainerNumber(&container, handle, &current);
  }
  if (current == containerNumber) return S_OK;
  UnbindParam(index);
  connection->Lock(TRUE);
  const HRESULT hr = connection->SetContainerAttributes(&container, containerNumber, &id);
  connection->Lock(FALSE);
  const Slot slot = SlotOf(connection);
  EnterBusy();
  m_slots[index] = slot;
  m_layout.fetch_add(1, std::memory_order_acq_rel);
  LeaveBusy();
  return FAILED(hr) ? Fail(hr) : hr;
}

CAudParamCollection::Slot CAudParamCollection::SlotOf(IParamConnection* connection) {
  Slot slot;
  INT number = 0;
  GUID id = GUID_NULL;
  connection->GetContainerAttributesWithHandle(&slot.kind, &number, &slot.handle, &id);
  return slot;
}

HRESULT CAudParamCollection::FindContainerParams(const GUID* containerKind, int containerNumber, DWORD* first) {
  if (containerKind == nullptr || first == nullptr) return E_POINTER;
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  CAudDocument* document = Document();
  KVComPtr<IAutomationDoc> automation = document != nullptr ? document->GetAutomationDocument() : nullptr;
  if (!automation) return S_FALSE;
  GUID kind = *containerKind;
  INT wanted = 0;
  if (automation->GetContainerHandle(&kind, containerNumber, &wanted) != S_OK) return S_FALSE;
  // The handles kept beside the connections (the document just answered the handle, so it
  // exists). A block asks once per input and segment, in input order: the search starts after
  // the last parameter found and wraps around.
  const size_t count = m_slots.size();
  const size_t hint = m_findHint.load(std::memory_order_relaxed);
  const size_t from = hint < count ? hint : 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t i = (from + n) % count;
    if (m_slots[i].handle != wanted || m_slots[i].kind != kind) continue;
    // The first of that container's parameters: step back over the ones before it.
    size_t firstIndex = i;
    while (firstIndex > 0 && m_slots[firstIndex - 1].handle == wanted && m_slots[firstIndex - 1].kind == kind) {
      --firstIndex;
    }
    m_findHint.store(i + 1, std::memory_order_relaxed);
    *first = static_cast<DWORD>(firstIndex);
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CAudParamCollection::RebuildChangeIndex() {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  m_track->RebuildChangeIndex();
  return S_OK;
}

// ---- time ---------------------------------------------------------------------------------

HRESULT CAudParamCollection::SetSampleTime(LONGLONG time, BOOL relative) {
  Call call(this);
  if (call.busy) return S_OK;
  return m_track->SetTime(static_cast<std::int32_t>(time), relative);
}

int CAudParamCollection::GetLastChangeTime() {
  Call call(this);
  return call.busy ? kNoChange : m_track->LastChangeTime();
}

int CAudParamCollection::GetNextChangeTime() {
  Call call(this);
  return call.busy ? kNoChange : m_track->NextChangeTime();
}

int CAudParamCollection::GetSampleTime() {
  Call call(this);
  return call.busy ? 0 : m_track->GetCurrentTime();
}

LONG CAudParamCollection::RefTimeToSample(REFERENCE_TIME time) {
  CAudDocument* document = Document();
  if (document == nullptr) return 0;
  KVComPtr<IAutomationDoc> automation = document->GetAutomationDocument();
  if (!automation) return 0;
  ITimeConvert* converter = nullptr;
  if (FAILED(automation->GetTimeServer(&converter)) || converter == nullptr) return 0;
  const LONG samples = converter->RefTime2Sample(time);
  converter->Release();
  return samples;
}

BOOL CAudParamCollection::IsParamFixed(DWORD index) {
  Call call(this);
  if (call.busy || !ValidIndex(static_cast<int>(index))) return FALSE;
  return m_track->GetParam(static_cast<int>(index))->IsFixed();
}

BOOL CAudParamCollection::IsParamSteady(DWORD index) {
  Call call(this);
  if (call.busy || !ValidIndex(static_cast<int>(index))) return FALSE;
  return m_track->GetParam(static_cast<int>(index))->IsSteady();
}

// ---- gains --------------------------------------------------------------------------------

double CAudParamCollection::ReadGroupOffset(int index, double fallback) {
  IParamConnectionGroup* group = nullptr;
  if (m_connections[static_cast<size_t>(index)]->GetConnectionGroup(&group) != S_OK || group == nullptr) {
    return fallback;
  }
  double offset = fallback;
  if (group->GetOffsetValue(&offset) != S_OK) offset = fallback;
  group->Release();
  return offset;
}

void CAudParamCollection::ForgetOffsets() {
  for (KeptOffset& kept : m_offsets) {
    if (kept.stamp != nullptr) kept.stamp->Release();
    if (kept.group != nullptr) kept.group->Release();
    kept = KeptOffset{};
  }
}

double CAudParamCollection::GroupOffset(int index, double fallback, bool cached) {
  IParamConnection* connection = m_connections[static_cast<size_t>(index)];
  if (connection == nullptr) return fallback;
  if (!cached) return ReadGroupOffset(index, fallback);
  // Asking the connection for its group and the group for its offset takes two locks and two
  // counts per parameter per block; the stamps say when the answer kept from before still holds.
  KeptOffset& kept = m_offsets[static_cast<size_t>(index)];
  const unsigned connectionStamp = static_cast<CAudioParamConnection*>(connection)->GetGroupStamp();
  bool fresh = false;
  if (!kept.valid || kept.connectionStamp != connectionStamp) {
    fresh = true;
    if (kept.stamp != nullptr) kept.stamp->Release();
    if (kept.group != nullptr) kept.group->Release();
    kept = KeptOffset{};
    IParamConnectionGroup* group = nullptr;
    if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
      kept.group = group;
      IParamConnectionGroupStamp* stamp = nullptr;
      if (SUCCEEDED(group->QueryInterface(IID_IParamConnectionGroupStamp, reinterpret_cast<void**>(&stamp)))) {
        kept.stamp = stamp;
      }
    }
    kept.connectionStamp = connectionStamp;
    kept.valid = true;
  }
  if (kept.group == nullptr) return fallback;
  if (kept.stamp == nullptr) {
    double offset = fallback;
    return kept.group->GetOffsetValue(&offset) == S_OK ? offset : fallback;
  }
  const ULONG groupStamp = kept.stamp->GetChangeStamp();
  if (fresh || groupStamp != kept.groupStamp) {
    double offset = 0.0;
    kept.has = kept.group->GetOffsetValue(&offset) == S_OK;
    kept.offset = offset;
    kept.groupStamp = groupStamp;
  }
  return kept.has ? kept.offset : fallback;
}

double CAudParamCollection::MapPan(double p, double o) {
  const double lo = o < 0.5 ? 0.0 : 2.0 * o - 1.0;
  const double hi = o < 0.5 ? 2.0 * o : 1.0;
  return std::clamp(lo + (hi - lo) * p, 0.0, 1.0);
}

bool CAudParamCollection::ValidGainIndices(int volIndex, int panIndex, int muteIndex) const {
  const int count = static_cast<int>(m_connections.size());
  return volIndex < count && panIndex < count && muteIndex < count;
}

HRESULT CAudParamCollection::GetChannelGains(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw,
                                             double* left, double* right) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (left == nullptr || right == nullptr || !ValidGainIndices(volIndex, panIndex, muteIndex)) return E_INVALIDARG;
  GainRamp ramp;
  const bool kept = TakeKept();
  ReadGainRamp(volIndex, panIndex, muteIndex, balanceLaw != FALSE, 0, kept, &ramp);
  LeaveKept(kept);
  *left = ramp.gain[0];
  *right = ramp.gain[1];
  return S_OK;
}

HRESULT CAudParamCollection::GetChannelGainSlopes(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw,
                                                  double* slopeLeft, double* slopeRight, double* curveLeft,
                                                  double* curveRight, int frames) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidGainIndices(volIndex, panIndex, muteIndex)) return E_INVALIDARG;
  GainRamp ramp;
  const bool kept = TakeKept();
  ReadGainRamp(volIndex, panIndex, muteIndex, balanceLaw != FALSE, frames, kept, &ramp);
  LeaveKept(kept);
  if (slopeLeft != nullptr) *slopeLeft = ramp.slope[0];
  if (slopeRight != nullptr) *slopeRight = ramp.slope[1];
  if (curveLeft != nullptr) *curveLeft = ramp.curve[0];
  if (curveRight != nullptr) *curveRight = ramp.curve[1];
  const bool still = ramp.slope[0] == 0.0 && ramp.slope[1] == 0.0 && ramp.curve[0] == 0.0 && ramp.curve[1] == 0.0;
  return still ? S_FALSE : S_OK;
}

HRESULT CAudParamCollection::GetChannelGainRamp(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw,
                                                int frames, GainRamp* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = GainRamp{};
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidGainIndices(volIndex, panIndex, muteIndex)) return E_INVALIDARG;
  const bool kept = TakeKept();
  ReadGainRamp(volIndex, panIndex, muteIndex, balanceLaw != FALSE, frames, kept, out);
  LeaveKept(kept);
  return S_OK;
}

CAudParamCollection::BlockCall::BlockCall(CAudParamCollection* c) : m_c(c) {
  m_c->m_calls.fetch_add(1);
  m_busy = m_c->m_busy.load() != 0;
  m_kept = !m_busy && m_c->TakeKept();
}

CAudParamCollection::BlockCall::~BlockCall() {
  m_c->LeaveKept(m_kept);
  m_c->m_calls.fetch_sub(1);
}

HRESULT CAudParamCollection::GetChannelGainRamp(const BlockCall& call, int volIndex, int panIndex, int muteIndex,
                                                BOOL balanceLaw, int frames, GainRamp* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = GainRamp{};
  if (call.m_c != this) return E_INVALIDARG;
  if (call.m_busy) return E_ACCESSDENIED;
  if (!ValidGainIndices(volIndex, panIndex, muteIndex)) return E_INVALIDARG;
  ReadGainRamp(volIndex, panIndex, muteIndex, balanceLaw != FALSE, frames, call.m_kept, out);
  return S_OK;
}

bool CAudParamCollection::TripleIdle(int volIndex, int panIndex, int muteIndex) {
  if (m_track->AllIdle()) return true;
  for (int index : {volIndex, panIndex, muteIndex}) {
    if (index >= 0 && !m_track->GetParam(index)->WasIdle()) return false;
  }
  return true;
}

void CAudParamCollection::ReadGainRamp(int volIndex, int panIndex, int muteIndex, bool balanceLaw, int frames,
                                       bool cached, GainRamp* out) {
  // One caller at a time keeps offsets and gains; another one meanwhile reads everything itself.
  const int first = volIndex >= 0 ? volIndex : panIndex >= 0 ? panIndex : muteIndex;
  if (!cached || first < 0) {
    ComputeGainRamp(volIndex, panIndex, muteIndex, balanceLaw, frames, cached, out);
    return;
  }
  // Parameters standing idle give the same gains block after block until one of them changes
  // (counted before it is read) or an offset does: the parameters' locks and the laws are spared.
  const std::uint32_t changes = m_track->GetChangeStamp();
  const bool idle = TripleIdle(volIndex, panIndex, muteIndex);
  const double volOffset = volIndex >= 0 ? GroupOffset(volIndex, kUnityPos, true) : 0.0;
  const double panOffset = panIndex >= 0 ? GroupOffset(panIndex, 0.5, true) : 0.0;
  auto& kept = m_offsets[static_cast<size_t>(first)].gains;
  if (idle && kept.valid && kept.changes == changes && kept.vol == volIndex && kept.pan == panIndex &&
      kept.mute == muteIndex && kept.balance == balanceLaw && kept.volOffset == volOffset &&
      kept.panOffset == panOffset) {
    *out = kept.ramp;
    return;
  }
  ComputeGainRamp(volIndex, panIndex, muteIndex, balanceLaw, frames, true, out);
  kept.valid = idle;
  kept.vol = volIndex;
  kept.pan = panIndex;
  kept.mute = muteIndex;
  kept.balance = balanceLaw;
  kept.changes = changes;
  kept.volOffset = volOffset;
  kept.panOffset = panOffset;
  kept.ramp = *out;
}

void CAudParamCollection::ComputeGainRamp(int volIndex, int panIndex, int muteIndex, bool balanceLaw, int frames,
                                          bool cached, GainRamp* out) {
  *out = GainRamp{};
  if (muteIndex >= 0 && m_track->GetParam(muteIndex)->GetValue() >= 0.5f) return;
  // The gains take the parameters' current values; the ramps follow their envelopes.
  double g = 1.0;
  float volNow = 1.0f;
  double value = 1.0, slope = 0.0, curve = 0.0;
  if (volIndex >= 0) {
    g = FaderLawGain(GroupOffset(volIndex, kUnityPos, cached));
    m_track->GetParam(volIndex)->GetValueAndRamp(&volNow, &value, &slope, &curve);
  }
  double gl = 1.0;
  double gr = 1.0;
  double o = 0.5;
  CAutoParam* pan = nullptr;
  double p = 0.0, ps = 0.0, pc = 0.0;
  if (panIndex >= 0) {
    o = GroupOffset(panIndex, 0.5, cached);
    pan = m_track->GetParam(panIndex);
    float panNow = 0.0f;
    pan->GetValueAndRamp(&panNow, &p, &ps, &pc);
    PanLawGains(MapPan(panNow, o), balanceLaw, &gl, &gr);
  }
  if (volIndex >= 0) {
    const double gain = volNow * g;
    gl *= gain;
    gr *= gain;
  }
  out->gain[0] = gl;
  out->gain[1] = gr;

  const double v = g * value;
  double sl = g * slope, sr = sl;
  double cl = g * curve, cr = cl;
  if (pan != nullptr && !(volIndex >= 0 && v == 0.0 && slope == 0.0 && curve == 0.0)) {
    double ls = 1.0, rs = 1.0;
    PanLawGains(MapPan(p, o), balanceLaw, &ls, &rs);
    if (ps == 0.0 && pc == 0.0) {
      sl *= ls;
      cl *= ls;
      sr *= rs;
      cr *= rs;
    } else if (frames > 0) {
      // A moving pan: the product of both laws is followed linearly to the segment's end.
      const std::int32_t end = pan->GetPosition() + frames;
      double vEnd = v;
      if (volIndex >= 0 && !m_track->GetParam(volIndex)->IsFixed()) {
        vEnd = g * m_track->GetParam(volIndex)->GetValueAt(end);
      }
      double le = 1.0, re = 1.0;
      PanLawGains(MapPan(pan->GetValueAt(end), o), balanceLaw, &le, &re);
      sl = (le * vEnd - ls * v) / frames;
      sr = (re * vEnd - rs * v) / frames;
      cl = cr = 0.0;
    }
  }
  out->slope[0] = sl;
  out->slope[1] = sr;
  out->curve[0] = cl;
  out->curve[1] = cr;
}

// ---- media parameter faces ----------------------------------------------------------------

HRESULT CAudParamCollection::GetParam(DWORD index, MP_DATA* value) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (value == nullptr || !ValidIndex(static_cast<int>(index))) return Fail(E_INVALIDARG);
  *value = m_track->GetParam(static_cast<int>(index))->GetValue();
  return S_OK;
}

HRESULT CAudParamCollection::SetParam(DWORD index, MP_DATA value) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidIndex(static_cast<int>(index))) return Fail(E_INVALIDARG);
  m_track->GetParam(static_cast<int>(index))->SetValue(value);
  if (m_observer) m_observer(index, value);
  return S_OK;
}

HRESULT CAudParamCollection::AddEnvelope(DWORD index, DWORD cSegments, MP_ENVELOPE_SEGMENT* segments) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (index == kMpAllParams || !ValidIndex(static_cast<int>(index)) || (cSegments > 0 && segments == nullptr)) {
    return Fail(E_INVALIDARG);
  }
  return m_track->GetParam(static_cast<int>(index))->AddEnvelope(cSegments, segments);
}

HRESULT CAudParamCollection::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidIndex(static_cast<int>(index))) return Fail(E_INVALIDARG);
  m_track->GetParam(static_cast<int>(index))->FlushEnvelope(start, end);
  return S_OK;
}

HRESULT CAudParamCollection::SetTimeFormat(GUID format, MP_TIMEDATA) {
  return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
}

HRESULT CAudParamCollection::GetParamCount(DWORD* count) {
  if (count == nullptr) return Fail(E_INVALIDARG);
  *count = static_cast<DWORD>(m_connections.size());
  return S_OK;
}

HRESULT CAudParamCollection::GetParamInfo(DWORD index, MP_PARAMINFO* info) {
  if (info == nullptr || !ValidIndex(static_cast<int>(index))) return Fail(E_INVALIDARG);
  IParamConnection* connection = m_connections[index];
  if (connection == nullptr) return E_POINTER;
  GUID type = GUID_NULL;
  ULONG number = 0;
  HRESULT hr = connection->GetParameterAttributes(&type, &number);
  if (FAILED(hr)) return hr;
  double neutral = 0.0;
  hr = connection->GetNeutralValue(&neutral);
  if (FAILED(hr)) return hr;
  LPWSTR name = nullptr;
  hr = connection->GetName(&name);
  if (FAILED(hr)) return hr;
  *info = MP_PARAMINFO{};
  info->mpType = type == GUID_ParamAutoMute ? MPT_BOOL : MPT_FLOAT;
  info->mopCaps = 0;
  info->mpdMinValue = 0.0f;
  info->mpdMaxValue = 1.0f;
  info->mpdNeutralValue = static_cast<float>(neutral);
  const char16_t* unit = IsGainKind(type) ? u"dB" : u"%";
  std::copy(unit, unit + std::char_traits<char16_t>::length(unit), info->szUnitText);
  // A long name is cut so that the label keeps its terminator.
  const size_t length = std::min<size_t>(name != nullptr ? std::char_traits<char16_t>::length(name) : 0, 31);
  if (name != nullptr) std::copy(name, name + length, info->szLabel);
  info->szLabel[length] = 0;
  CoTaskMemFree(name);
  return S_OK;
}

HRESULT CAudParamCollection::GetParamText(DWORD, WCHAR**) { return E_NOTIMPL; }

HRESULT CAudParamCollection::GetNumTimeFormats(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CAudParamCollection::GetSupportedTimeFormat(DWORD, GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = GUID_TIME_REFERENCE;
  return S_OK;
}

HRESULT CAudParamCollection::GetCurrentTimeFormat(GUID* format, MP_TIMEDATA*) {
  if (format == nullptr) return E_POINTER;
  *format = GUID_TIME_REFERENCE;
  return S_OK;
}

HRESULT CAudParamCollection::BeginCapture(DWORD index, REFERENCE_TIME rt, DWORD flags) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidIndex(static_cast<int>(index))) return E_UNEXPECTED;
  m_track->BeginCapture(static_cast<int>(index), rt, flags);
  return S_OK;
}

HRESULT CAudParamCollection::EndCapture(DWORD index, REFERENCE_TIME rt, DWORD flags) {
  Call call(this);
  if (call.busy) return E_ACCESSDENIED;
  if (!ValidIndex(static_cast<int>(index))) return E_UNEXPECTED;
  m_track->EndCapture(static_cast<int>(index), rt, flags);
  return S_OK;
}

}  // namespace kv::audio
