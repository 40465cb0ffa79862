#include "audio/mix/audparamconnection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "automation/guids.h"
#include "platform/com/olestr.h"

namespace kv::audio {

namespace {

constexpr size_t kNameChars = 255;

// Names reach at most 255 characters; a longer one is cut at a whole character.
std::u16string WideName(const char* text) {
  std::u16string wide = kv::Utf8ToUtf16(text);
  if (wide.size() > kNameChars) {
    size_t cut = kNameChars;
    if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
    wide.resize(cut);
  }
  return wide;
}

double MapToRange(double v, const MP_PARAMINFO& info) {
  v = std::clamp(v, 0.0, 1.0);
  return v * (static_cast<double>(info.mpdMaxValue) - info.mpdMinValue) + info.mpdMinValue;
}

template <class Derived>
HRESULT CreateKind(IParamConnection** out, IUnknown* document, IUnknown* outer) {
  if (out == nullptr || document == nullptr) return E_POINTER;
  IAutomationDoc* doc = nullptr;
  if (FAILED(document->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) || doc == nullptr) {
    return E_FAIL;
  }
  doc->Release();  // the document outlives its connections
  Derived* made = nullptr;
  const HRESULT hr = CParamConnection<CAudioParamConnection>::CreateInstance(&made, doc, outer, true);
  if (FAILED(hr)) return hr;
  *out = made;
  return S_OK;
}

}  // namespace

HRESULT SegmentValueAt(const MP_ENVELOPE_SEGMENT& s, REFERENCE_TIME t, double* value) {
  *value = 0.0;
  if (t < s.rtStart || t > s.rtEnd) return E_INVALIDARG;
  if (s.iCurve == MP_CURVE_JUMP || s.rtStart == s.rtEnd) {
    *value = s.valStart;
    return S_OK;
  }
  const double x = static_cast<double>(t - s.rtStart) / static_cast<double>(s.rtEnd - s.rtStart);
  const double d = static_cast<double>(s.valEnd) - s.valStart;
  switch (s.iCurve) {
    case MP_CURVE_LINEAR:
      *value = s.valStart + d * x;
      break;
    case MP_CURVE_SQUARE:
      *value = s.valStart + d * x * x;
      break;
    case MP_CURVE_INVSQUARE:
      *value = s.valEnd - d * (x - 1.0) * (x - 1.0);
      break;
    case MP_CURVE_SINE:
      *value = s.valStart + d * (std::sin((2.0 * x - 1.0) * std::numbers::pi / 2.0) + 1.0) / 2.0;
      break;
    default:
      break;
  }
  return S_OK;
}

// ---- CAudioParamConnection ----------------------------------------------------------------

CAudioParamConnection::~CAudioParamConnection() {
  if (m_owner != nullptr) m_owner->Release();
}

HRESULT CAudioParamConnection::Create(IParamConnection** out, IUnknown* document, IUnknown* outer) {
  return CreateKind<CAudioParamConnection>(out, document, outer);
}

void CAudioParamConnection::Adopt(IMediaParamsCapture*) {}

template <class Derived>
HRESULT CAudioParamConnection::MakeForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                                            const GUID* connectionType, const GUID* containerId, int containerNumber,
                                            const GUID* containerGuid, const GUID* categoryId,
                                            const GUID* categoryClsid, const GUID* parameterType,
                                            const char* parameterName, DWORD parameterNumber, IMediaParams* owner,
                                            IMediaParamsCapture* capture, IParamConnection** out) {
  if (document == nullptr || connectionType == nullptr || containerId == nullptr || categoryId == nullptr ||
      parameterType == nullptr || owner == nullptr || out == nullptr) {
    return E_INVALIDARG;
  }
  *out = nullptr;
  IParamConnection* made = nullptr;
  HRESULT hr = Derived::Create(&made, document, nullptr);
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  auto* self = static_cast<CAudioParamConnection*>(made);
  self->m_index = index;
  if (name != nullptr) {
    std::u16string wide = WideName(name);
    hr = made->SetName(wide.data());
    if (SUCCEEDED(hr)) hr = made->SetNeutralValue(neutral);
  } else {
    hr = made->SetNeutralValue(neutral);
  }
  made->Lock(TRUE);
  if (SUCCEEDED(hr)) {
    GUID type = *connectionType;
    GUID container = *containerId;
    GUID containerId2 = containerGuid != nullptr ? *containerGuid : GUID_NULL;
    GUID category = *categoryId;
    GUID categoryClass = categoryClsid != nullptr ? *categoryClsid : GUID_NULL;
    GUID parameter = *parameterType;
    hr = made->SetConnectionType(&type);
    if (SUCCEEDED(hr)) hr = made->SetContainerAttributes(&container, containerNumber, &containerId2);
    if (SUCCEEDED(hr)) hr = made->SetCategoryAttributes(&category, &categoryClass);
    if (SUCCEEDED(hr)) hr = made->SetParameterAttributes(&parameter, parameterNumber);
    if (SUCCEEDED(hr) && parameterName != nullptr) {
      std::u16string wide = WideName(parameterName);
      hr = made->SetParameterName(wide.data());
    }
  }
  made->Lock(FALSE);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  owner->AddRef();
  self->m_owner = owner;
  self->Adopt(capture);
  *out = made;
  return hr;
}

HRESULT CAudioParamConnection::CreateForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                                              const GUID* connectionType, const GUID* containerId,
                                              int containerNumber, const GUID* containerGuid,
                                              const GUID* categoryId, const GUID* categoryClsid,
                                              const GUID* parameterType, const char* parameterName,
                                              DWORD parameterNumber, IMediaParams* owner, IParamConnection** out) {
  return MakeForParam<CAudioParamConnection>(document, index, name, neutral, connectionType, containerId,
                                             containerNumber, containerGuid, categoryId, categoryClsid,
                                             parameterType, parameterName, parameterNumber, owner, nullptr, out);
}

HRESULT CAudioParamConnection::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMediaParams) {
    *ppv = nullptr;
    if (m_owner == nullptr) return E_NOINTERFACE;
    m_owner->AddRef();
    *ppv = m_owner;
    return S_OK;
  }
  return CParamConnection<CAudioParamConnection>::QueryInterface(iid, ppv);
}

bool CAudioParamConnection::OwnerInfo(MP_PARAMINFO* info) {
  if (m_owner == nullptr) return false;
  IMediaParamInfo* paramInfo = nullptr;
  if (FAILED(m_owner->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&paramInfo))) ||
      paramInfo == nullptr) {
    return false;
  }
  const HRESULT hr = paramInfo->GetParamInfo(m_index, info);
  paramInfo->Release();
  return SUCCEEDED(hr);
}

HRESULT CAudioParamConnection::GetParamInfo(MP_PARAMINFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  if (m_owner == nullptr) return E_POINTER;
  IMediaParamInfo* paramInfo = nullptr;
  HRESULT hr = m_owner->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&paramInfo));
  if (FAILED(hr)) return hr;
  hr = paramInfo->GetParamInfo(m_index, pInfo);
  paramInfo->Release();
  return hr;
}

HRESULT CAudioParamConnection::SetConnectionGroup(IParamConnectionGroup* pGroup) {
  const HRESULT hr = CParamConnection<CAudioParamConnection>::SetConnectionGroup(pGroup);
  m_groupStamp.fetch_add(1, std::memory_order_release);
  return hr;
}

HRESULT CAudioParamConnection::OnUnadvise(IParamConnection* departing) {
  if (departing == nullptr) return S_OK;
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) != S_OK || group == nullptr) return S_OK;
  ULONG count = 0;
  const HRESULT counted = group->GetConnectionCount(&count);
  group->Release();
  if (FAILED(counted) || count != 2) return S_OK;
  GUID container = GUID_NULL;
  INT number = 0;
  GUID id = GUID_NULL;
  if (FAILED(departing->GetContainerAttributes(&container, &number, &id)) || container != CONTAINER_CLIP) {
    return S_OK;
  }
  Guard guard(this);
  if (m_owner == nullptr) return E_POINTER;
  MP_PARAMINFO info{};
  const float neutral = OwnerInfo(&info) ? info.mpdNeutralValue : 0.0f;
  return m_owner->SetParam(m_index, neutral);
}

HRESULT CAudioParamConnection::OnNotify(double value) {
  Guard guard(this);
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) == S_OK && group != nullptr) {
    LONG offsetMode = FALSE;
    if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode) {
      double groupValue = 0.0;
      if (SUCCEEDED(group->GetValue(&groupValue))) value = groupValue;
    }
    group->Release();
  }
  MP_PARAMINFO info{};
  if (OwnerInfo(&info)) value = MapToRange(value, info);
  if (m_owner == nullptr) return E_POINTER;
  return m_owner->SetParam(m_index, static_cast<MP_DATA>(value));
}

HRESULT CAudioParamConnection::DeliverEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, bool ownBuffer) {
  if (m_owner == nullptr) return E_POINTER;
  MP_PARAMINFO info{};
  if (count == 0 || !OwnerInfo(&info)) return m_owner->AddEnvelope(m_index, count, segments);
  // The group hands the same segments to each of its connections: those are mapped in a copy.
  std::vector<MP_ENVELOPE_SEGMENT> copy;
  MP_ENVELOPE_SEGMENT* mapped = segments;
  if (!ownBuffer) {
    try {
      copy.assign(segments, segments + count);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    mapped = copy.data();
  }
  for (ULONG i = 0; i < count; ++i) {
    mapped[i].valStart = static_cast<float>(MapToRange(mapped[i].valStart, info));
    mapped[i].valEnd = static_cast<float>(MapToRange(mapped[i].valEnd, info));
  }
  return m_owner->AddEnvelope(m_index, count, mapped);
}

HRESULT CAudioParamConnection::OnAddEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, LONGLONG, LONGLONG) {
  if (count > 0 && segments == nullptr) return E_POINTER;
  Guard guard(this);
  return DeliverEnvelope(count, segments, false);
}

HRESULT CAudioParamConnection::OnFlushEnvelope(LONGLONG start, LONGLONG end) {
  Guard guard(this);
  if (m_owner == nullptr) return E_POINTER;
  return m_owner->FlushEnvelope(m_index, start, end);
}

HRESULT CAudioParamConnection::Capture(bool begin, LONGLONG time, PUNCH_TYPE type) {
  Guard guard(this);
  if (m_owner == nullptr) return E_POINTER;
  IMediaParamsCapture* capture = nullptr;
  if (FAILED(m_owner->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture))) ||
      capture == nullptr) {
    return E_POINTER;
  }
  const HRESULT hr = begin ? capture->BeginCapture(m_index, time, static_cast<DWORD>(type))
                           : capture->EndCapture(m_index, time, static_cast<DWORD>(type));
  capture->Release();
  return hr;
}

HRESULT CAudioParamConnection::OnPunchIn(LONGLONG time, PUNCH_TYPE type) { return Capture(true, time, type); }
HRESULT CAudioParamConnection::OnPunchOut(LONGLONG time, PUNCH_TYPE type) { return Capture(false, time, type); }

HRESULT CAudioParamConnection::OnEndRecord() {
  OnPunchIn(-1, PUNCH_REFTIME);
  return OnPunchOut(-1, PUNCH_REFTIME);
}

// ---- DOvAudParamConnection ----------------------------------------------------------------

DOvAudParamConnection::~DOvAudParamConnection() {
  if (m_capture != nullptr) m_capture->Release();
}

HRESULT DOvAudParamConnection::Create(IParamConnection** out, IUnknown* document, IUnknown* outer) {
  return CreateKind<DOvAudParamConnection>(out, document, outer);
}

HRESULT DOvAudParamConnection::CreateForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                                              const GUID* connectionType, const GUID* containerId,
                                              int containerNumber, const GUID* containerGuid,
                                              const GUID* categoryId, const GUID* categoryClsid,
                                              const GUID* parameterType, const char* parameterName,
                                              DWORD parameterNumber, IMediaParams* owner,
                                              IMediaParamsCapture* capture, IParamConnection** out) {
  return MakeForParam<DOvAudParamConnection>(document, index, name, neutral, connectionType, containerId,
                                             containerNumber, containerGuid, categoryId, categoryClsid,
                                             parameterType, parameterName, parameterNumber, owner, capture, out);
}

HRESULT DOvAudParamConnection::Initialize() {
  m_interval = kDefaultInterval;
  return S_OK;
}

void DOvAudParamConnection::Adopt(IMediaParamsCapture* capture) {
  Guard guard(this);
  if (capture != nullptr) capture->AddRef();
  m_capture = capture;
  m_infoRead = OwnerInfo(&m_info);
}

void DOvAudParamConnection::QueueSegment(const MP_ENVELOPE_SEGMENT& segment) {
  m_batch[static_cast<size_t>(m_batchCount++)] = segment;
  if (m_batchCount == kBatch) {
    DeliverEnvelope(kBatch, m_batch.data(), true);
    m_batchCount = 0;
  }
}

void DOvAudParamConnection::ResampleEnvelope(ULONG count, const MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                             LONGLONG end) {
  // Without the description the plug-in is taken to accept curves: it was read moments before.
  const bool jumpOnly = m_infoRead && m_info.mopCaps == MP_CAPS_CURVE_JUMP;
  const bool allJumps = std::all_of(segments, segments + count,
                                    [](const MP_ENVELOPE_SEGMENT& s) { return s.iCurve == MP_CURVE_JUMP; });
  if (!jumpOnly || allJumps) {
    DeliverEnvelope(count, const_cast<MP_ENVELOPE_SEGMENT*>(segments), false);
    return;
  }
  const REFERENCE_TIME interval = m_interval;
  const REFERENCE_TIME s0 = std::max<REFERENCE_TIME>(start, segments[0].rtStart);
  const REFERENCE_TIME e0 = std::min<REFERENCE_TIME>(end, segments[count - 1].rtEnd);
  const REFERENCE_TIME firstGrid = s0 - (s0 % interval) + interval;
  auto step = [&](const MP_ENVELOPE_SEGMENT& seg, REFERENCE_TIME t) {
    double v = 0.0;
    SegmentValueAt(seg, t, &v);
    QueueSegment(MP_ENVELOPE_SEGMENT{t, t, static_cast<float>(v), static_cast<float>(v), MP_CURVE_JUMP, seg.flags});
  };
  for (ULONG i = 0; i < count; ++i) {
    const MP_ENVELOPE_SEGMENT& seg = segments[i];
    if (seg.iCurve == MP_CURVE_JUMP) {
      QueueSegment(seg);
      continue;
    }
    const auto inside = [&](REFERENCE_TIME t) { return seg.rtStart <= t && t < seg.rtEnd; };
    if (inside(s0)) step(seg, s0);
    for (REFERENCE_TIME t = firstGrid; t < e0; t += interval) {
      if (t >= seg.rtEnd) break;
      if (inside(t)) step(seg, t);
    }
    if (inside(e0)) step(seg, e0);
  }
  if (m_batchCount > 0) DeliverEnvelope(static_cast<ULONG>(m_batchCount), m_batch.data(), true);
  m_batchCount = 0;
  m_batch.fill(MP_ENVELOPE_SEGMENT{});
}

HRESULT DOvAudParamConnection::OnAddEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                             LONGLONG end) {
  if (count == 0) return S_OK;
  if (segments == nullptr) return E_POINTER;
  Guard guard(this);
  if (m_capture != nullptr || !m_holding) ResampleEnvelope(count, segments, start, end);
  return S_OK;
}

HRESULT DOvAudParamConnection::OnPunchIn(LONGLONG time, PUNCH_TYPE type) {
  if (m_capture != nullptr) return CAudioParamConnection::OnPunchIn(time, type);
  if (!(type & PUNCH_NOW)) return E_NOTIMPL;
  Guard guard(this);
  if (m_owner == nullptr) return E_POINTER;
  m_owner->FlushEnvelope(m_index, time, kAutomationDay);
  m_holding = true;
  return S_OK;
}

HRESULT DOvAudParamConnection::OnPunchOut(LONGLONG time, PUNCH_TYPE type) {
  if (m_capture != nullptr) return CAudioParamConnection::OnPunchOut(time, type);
  if (!(type & PUNCH_NOW)) return E_NOTIMPL;
  Guard guard(this);
  if (!m_holding) return S_OK;
  m_holding = false;
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->ResendEnvelope(this, time);
    group->Release();
  }
  return S_OK;
}

}  // namespace kv::audio
