#include "core/clip.h"

#include <algorithm>
#include <new>
#include <utility>

#include "automation/guids.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/com/guid.h"

namespace {

// Parameter types of the two clip automation targets.
KV_GUID(kParamGain, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

constexpr LONG kClipContainerNumber = static_cast<LONG>(0x80000000u);

bool ValidCurve(LONG curve) { return curve == 1 || curve == 2 || curve == -2; }

}  // namespace

CClip::CClip(IUnknown* outer) : CQVSPersistCOMObject(MakePersistId(kClassId, 0)), m_pOuter(outer) {
  CoCreateGuid(&m_guid);
}

CClip::~CClip() {
  if (m_pParams != nullptr) {
    m_pParams->RemoveAllParams();
    m_pParams->Release();
    m_pParams = nullptr;
  }
}

HRESULT CClip::Create(IClip** out, IUnknown* outer) {
  if (out == nullptr) return E_POINTER;
  auto* clip = new (std::nothrow) CClip(outer);
  if (clip == nullptr) return E_FAIL;
  // The creator's reference is the clip's own, also when aggregated.
  InterlockedIncrement(&clip->m_lRef);
  *out = clip;
  return S_OK;
}

// ---- IUnknown --------------------------------------------------------------------------------

HRESULT CClip::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IClip) {
    *ppv = static_cast<IClip*>(this);
    AddRef();
    return S_OK;
  }
  if (m_pOuter != nullptr) return m_pOuter->QueryInterface(iid, ppv);
  if (iid == IID_IUnknown) {
    *ppv = static_cast<IClip*>(this);
  } else if (iid == IID_IPersistStreamInit) {
    *ppv = static_cast<IPersistStreamInit*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CClip::AddRef() {
  if (m_pOuter != nullptr) return m_pOuter->AddRef();
  return static_cast<ULONG>(InterlockedIncrement(&m_lRef));
}

ULONG CClip::Release() {
  if (m_pOuter != nullptr) return m_pOuter->Release();
  return ReleaseOwn();
}

ULONG CClip::ReleaseOwn() {
  const LONG count = InterlockedDecrement(&m_lRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CClip::InnerUnknown::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  if (iid == IID_IClip) {
    *ppv = static_cast<IClip*>(m_pClip);
  } else if (iid == IID_IPersistStreamInit) {
    *ppv = static_cast<IPersistStreamInit*>(m_pClip);
  } else {
    return E_NOINTERFACE;
  }
  m_pClip->AddRef();
  return S_OK;
}

ULONG CClip::InnerUnknown::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_pClip->m_lRef)); }

ULONG CClip::InnerUnknown::Release() { return m_pClip->ReleaseOwn(); }

// ---- properties ------------------------------------------------------------------------------

HRESULT CClip::GetGuid(GUID* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_guid;
  return S_OK;
}

HRESULT CClip::GetParamCollection(IAudParamCollection** out) {
  if (out == nullptr) return E_POINTER;
  *out = m_pParams;
  if (m_pParams == nullptr) return S_FALSE;
  m_pParams->AddRef();
  return S_OK;
}

HRESULT CClip::CreateParamCollection(CAudDocument* document) {
  if (m_pParams != nullptr) return S_OK;
  if (document == nullptr) return E_INVALIDARG;
  IAudParamCollection* params = nullptr;
  HRESULT hr = CAudParamCollectionFactory::Create(nullptr, document, &params);
  if (FAILED(hr) || params == nullptr) {
    m_pParams = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
  }
  m_pParams = params;
  struct Target {
    const char* name;
    double neutral;
    GUID type;
  };
  const Target targets[] = {
      {"Clip Volume Automation Target", 101.0 / 127.0, kParamGain},
      {"Clip Pan Automation Target", 0.5, kParamPan},
  };
  for (const Target& target : targets) {
    GUID connectionType = CONNTYPE_FILTER;
    GUID container = CONTAINER_CLIP;
    GUID containerGuid = m_guid;
    GUID category = CATEGORY_MIXER;
    GUID categoryClsid = GUID_NULL;
    GUID parameterType = target.type;
    hr = m_pParams->AddParam(target.name, target.neutral, &connectionType, &container, kClipContainerNumber,
                             &containerGuid, &category, &categoryClsid, &parameterType, nullptr, 0xFFFFFFFFu);
  }
  return hr;
}

HRESULT CClip::SetExtent(LONG start, LONG end) {
  m_lExtentStart = start;
  m_lExtentEnd = end;
  return S_OK;
}

HRESULT CClip::GetExtent(LONG* start, LONG* end) {
  if (start == nullptr || end == nullptr) return E_INVALIDARG;
  *start = m_lExtentStart;
  *end = m_lExtentEnd;
  return S_OK;
}

HRESULT CClip::SetFades(LONG fadeIn, LONG fadeOut) {
  const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(m_lExtentEnd) - m_lExtentStart);
  LONGLONG in = std::max<LONGLONG>(0, fadeIn);
  LONGLONG out = std::max<LONGLONG>(0, fadeOut);
  const LONGLONG excess = in + out - length;
  if (excess > 0) {
    // Both shrink by half the excess, rounded up.
    const LONGLONG cut = (excess + 1) / 2;
    in -= cut;
    out -= cut;
  }
  // A fade too short to give its half ends at zero; the other then fills the clip at most.
  if (in < 0) {
    in = 0;
    out = std::min(out, length);
  }
  if (out < 0) {
    out = 0;
    in = std::min(in, length);
  }
  m_lFadeIn = static_cast<LONG>(in);
  m_lFadeOut = static_cast<LONG>(out);
  return S_OK;
}

HRESULT CClip::GetFadeTimes(LONG* fadeInEnd, LONG* fadeOutStart) {
  if (fadeInEnd == nullptr || fadeOutStart == nullptr) return E_INVALIDARG;
  *fadeInEnd = m_lExtentStart + m_lFadeIn;
  *fadeOutStart = m_lExtentEnd - m_lFadeOut;
  return S_OK;
}

HRESULT CClip::GetFades(LONG* fadeIn, LONG* fadeOut) {
  if (fadeIn == nullptr || fadeOut == nullptr) return E_INVALIDARG;
  *fadeIn = m_lFadeIn;
  *fadeOut = m_lFadeOut;
  return S_OK;
}

HRESULT CClip::SetFadeCurves(LONG in, LONG out) {
  m_lFadeInCurve = ValidCurve(in) ? in : 1;
  m_lFadeOutCurve = ValidCurve(out) ? out : 1;
  return S_OK;
}

HRESULT CClip::GetFadeCurves(LONG* in, LONG* out) {
  if (in == nullptr || out == nullptr) return E_INVALIDARG;
  *in = m_lFadeInCurve;
  *out = m_lFadeOutCurve;
  return S_OK;
}

HRESULT CClip::SetGrooveClip(BOOL groove) {
  m_bGroove = groove;
  return S_OK;
}

HRESULT CClip::SetAnchorSamples(LONG samples) {
  m_lAnchor = samples;
  return S_OK;
}

HRESULT CClip::GetAnchorSamples(LONG* samples) {
  if (samples == nullptr) return E_POINTER;
  *samples = m_lAnchor;
  return S_OK;
}

// ---- content offset --------------------------------------------------------------------------

HRESULT CClip::GetContentOffset(LONG* samples) {
  if (samples == nullptr) return E_POINTER;
  *samples = 0;
  if (m_streams.GetCount() == 0) return S_OK;
  CStream* first = m_streams.GetItem(0);
  if (!first->GetStartOffset().IsSeconds()) return S_OK;
  CXTime start(first->GetStart());
  start.ConvertToSeconds(nullptr);
  const CXTime offset = start - first->GetOffsetStart();
  *samples = static_cast<LONG>(offset.GetSamples(nullptr, 0));
  return S_OK;
}

HRESULT CClip::SetContentOffset(LONG samples) {
  if (m_streams.GetCount() == 0) return E_FAIL;
  CStream* first = m_streams.GetItem(0);
  if (!first->GetStartOffset().IsSeconds()) return E_FAIL;
  LONG current = 0;
  GetContentOffset(&current);
  if (current == samples) return S_FALSE;
  CXTime newStart(first->GetOffsetStart());
  newStart.ConvertToSeconds(nullptr);
  CXTime shift(newStart.GetConverter());
  shift.SetSamples(samples, 0);
  newStart.Add(shift);
  if (XTimeValueIsNegative(newStart.GetValue())) return E_INVALIDARG;
  const XTimeValue raw = newStart.GetValue();
  // A groove clip refuses: its start follows its loop.
  return first->MoveStartKeepEvents(&raw);
}

// ---- streams ---------------------------------------------------------------------------------

HRESULT CClip::AddStream(CStream* stream) {
  int at = 0;
  if (stream == nullptr || m_streams.Find(stream, at)) return E_INVALIDARG;
  const int content = stream->GetContentType();
  bool front;
  if (content == CStream::kContentEnvelope) {
    front = false;
  } else if (content == CStream::kContentMidi || content == CStream::kContentAudio) {
    front = true;
  } else {
    front = m_streams.GetCount() == 0 ||
            m_streams.GetItem(0)->GetContentType() == CStream::kContentEnvelope;
  }
  if (!m_streams.InsertAt(front ? 0 : -1, stream)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CClip::RemoveStream(CStream* stream) {
  for (int i = m_streams.GetCount() - 1; i >= 0; --i) {
    if (m_streams.GetItem(i) == stream) {
      m_streams.RemoveAt(i);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CClip::CheckStreams(CTrack* track) {
  const int n = m_streams.GetCount();
  for (int i = 0; i < n; ++i) {
    if (m_streams.GetItem(i)->GetParent() != track) return S_FALSE;
  }
  int counted = 0;
  if (track != nullptr) {
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* stream = streams->GetItem(i);
      GUID id{};
      if (*stream->GetClipId(&id) != m_guid) continue;
      int at = 0;
      if (!m_streams.Find(stream, at)) return E_FAIL;
      ++counted;
    }
  }
  if (counted != n) return E_FAIL;
  if (n > 1 && m_streams.GetItem(0)->GetContentType() == CStream::kContentEnvelope) return E_FAIL;
  return S_OK;
}

HRESULT CClip::GetStreamCount(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_streams.GetCount();
  return S_OK;
}

HRESULT CClip::GetStream(int index, CStream** out) {
  if (out == nullptr || static_cast<unsigned>(index) >= static_cast<unsigned>(m_streams.GetCount())) {
    return E_INVALIDARG;
  }
  *out = m_streams.GetItem(index);
  return S_OK;
}

HRESULT CClip::CopyExtentAndFadesTo(IClip* other) {
  if (other == nullptr) return E_POINTER;
  other->SetExtent(m_lExtentStart, m_lExtentEnd);
  if (auto* clip = dynamic_cast<CClip*>(other)) {
    // The lengths as they stand, without SetFades' fitting.
    clip->m_lFadeIn = m_lFadeIn;
    clip->m_lFadeOut = m_lFadeOut;
  } else {
    other->SetFades(m_lFadeIn, m_lFadeOut);
  }
  other->SetFadeCurves(m_lFadeInCurve, m_lFadeOutCurve);
  return S_OK;
}

HRESULT CClip::Duplicate(CTrack* /*sourceTrack*/, CTrack* target, int mode, CDict<CStream*, CStream*>* map) {
  if (map == nullptr) return E_POINTER;
  map->RemoveAll();
  KVArray<CStream*> work;
  if (!work.Copy(m_streams)) return E_OUTOFMEMORY;
  if (work.GetCount() == 0) return E_FAIL;

  int dataIndex = -1;
  for (int wanted : {CStream::kContentAudio, CStream::kContentMidi}) {
    for (int i = 0; i < work.GetCount() && dataIndex < 0; ++i) {
      if (work.GetItem(i)->GetContentType() == wanted) dataIndex = i;
    }
    if (dataIndex >= 0) break;
  }

  IClip* newClip = nullptr;
  if (dataIndex >= 0) {
    CStream* data = work.GetItem(dataIndex);
    CStream* copy = data->Duplicate(target, mode, 1, nullptr);
    if (copy == nullptr) return E_FAIL;
    map->Add(data, copy);
    work.RemoveAt(dataIndex);
    newClip = copy->GetClipPtr();
  }
  for (int i = 0; i < work.GetCount(); ++i) {
    CStream* stream = work.GetItem(i);
    CStream* copy = stream->Duplicate(target, mode, 1, newClip);
    if (copy == nullptr) return E_FAIL;
    map->Add(stream, copy);
    if (newClip == nullptr) newClip = copy->GetClipPtr();
  }
  auto* clip = dynamic_cast<CClip*>(newClip);
  if (clip == nullptr) return E_FAIL;
  clip->m_lExtentStart = m_lExtentStart;
  clip->m_lExtentEnd = m_lExtentEnd;
  clip->m_lFadeIn = m_lFadeIn;
  clip->m_lFadeOut = m_lFadeOut;
  clip->m_bGroove = m_bGroove;
  clip->m_lFadeInCurve = m_lFadeInCurve;
  clip->m_lFadeOutCurve = m_lFadeOutCurve;
  clip->m_lAnchor = m_lAnchor;
  CSeq* targetSeq = target != nullptr ? target->GetSeq() : nullptr;
  if (targetSeq != nullptr && targetSeq->m_pAudBridge != nullptr && map->GetCount() > 0) {
    if (CStream* first = map->GetItem(0)) targetSeq->m_pAudBridge->SortAudTrack(first);
  }
  if (m_pParams != nullptr && targetSeq != nullptr) clip->CreateParamCollection(targetSeq->m_pAudDoc);
  return S_OK;
}

HRESULT CClip::SwapWith(IClip* other) {
  if (other == nullptr) return E_POINTER;
  auto* clip = dynamic_cast<CClip*>(other);
  if (clip == nullptr) return E_INVALIDARG;
  if (clip == this) return S_OK;
  std::swap(m_lExtentStart, clip->m_lExtentStart);
  std::swap(m_lExtentEnd, clip->m_lExtentEnd);
  KVArray<CStream*> temporary;
  if (!temporary.Copy(m_streams)) return E_OUTOFMEMORY;
  if (!m_streams.Copy(clip->m_streams) || !clip->m_streams.Copy(temporary)) return E_OUTOFMEMORY;
  std::swap(m_lFadeIn, clip->m_lFadeIn);
  std::swap(m_lFadeOut, clip->m_lFadeOut);
  std::swap(m_lFadeInCurve, clip->m_lFadeInCurve);
  std::swap(m_lFadeOutCurve, clip->m_lFadeOutCurve);
  std::swap(m_pParams, clip->m_pParams);
  std::swap(m_guid, clip->m_guid);
  std::swap(m_bGroove, clip->m_bGroove);
  std::swap(m_lAnchor, clip->m_lAnchor);
  return S_OK;
}

// ---- stored form -----------------------------------------------------------------------------

HRESULT CClip::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  LONG start = m_lExtentStart;
  LONG end = m_lExtentEnd;
  LONG fadeIn = m_lFadeIn;
  LONG fadeOut = m_lFadeOut;
  std::int32_t groove = m_bGroove;
  LONG inCurve = m_lFadeInCurve;
  LONG outCurve = m_lFadeOutCurve;
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(4, &start)) || FAILED(hr = archive->Transfer(4, &end)) ||
      FAILED(hr = archive->Transfer(4, &fadeIn)) || FAILED(hr = archive->Transfer(4, &fadeOut)) ||
      FAILED(hr = archive->TransferBool(&groove)) || FAILED(hr = archive->Transfer(4, &inCurve)) ||
      FAILED(hr = archive->Transfer(4, &outCurve))) {
    return hr;
  }
  if (!archive->IsStoring()) {
    m_lExtentStart = start;
    m_lExtentEnd = end;
    m_lFadeIn = fadeIn;
    m_lFadeOut = fadeOut;
    m_bGroove = groove;
    m_lFadeInCurve = inCurve;
    m_lFadeOutCurve = outCurve;
  }
  return S_OK;
}
