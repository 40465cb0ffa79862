// CStream: creation, duplication, working copies, destruction and the envelope connection.
#include "core/stream.h"

#include <new>

#include "audio/base/auddocument.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/streamimp.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/recorder.h"
#include "platform/com/taskmem.h"
#include "core/loadstate.h"

namespace {

volatile LONG g_suspendCount = 0;

// The converter of the track's sequence.
ITimeConvert* SeqConverterOf(CTrack* track) {
  CSeq* seq = track != nullptr ? track->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetTimeServer() : nullptr;
}

}  // namespace

// ---- holders ---------------------------------------------------------------------------------

CStreamHold::CStreamHold(CStream* stream) : m_pStream(stream) {
  if (m_pStream != nullptr) InterlockedIncrement(&m_pStream->m_lHoldCount);
}

CStreamHold::~CStreamHold() {
  if (m_pStream != nullptr) InterlockedDecrement(&m_pStream->m_lHoldCount);
}

CStreamNotifySuspend::CStreamNotifySuspend() { InterlockedIncrement(&g_suspendCount); }

CStreamNotifySuspend::~CStreamNotifySuspend() { InterlockedDecrement(&g_suspendCount); }

LONG CStreamNotifySuspend::GetCount() { return kv::detail::AtomicRef(&g_suspendCount).load(); }

int GetNextRecordPass() { return LoopRecordPassCount.load() + 1; }

// ---- construction ----------------------------------------------------------------------------

CStream::CStream(ITimeConvert* converter, int type)
    : CXContainer<CEvent>(converter),
      CQVSPersistObject(MakePersistId(kClassId, 0)),
      m_nType(type),
      m_eventsEnd(converter, TIME{0}),
      m_fadeIn(converter, TIME{0}),
      m_fadeOut(converter, TIME{0}) {
  m_pLock = new (std::nothrow) CHeapCriticalSection();
  if (SUCCEEDED(CClip::Create(&m_pClip, nullptr)) && m_pClip != nullptr) m_pClip->AddStream(this);
}

CStream::~CStream() {
  delete m_pLoopRemix;
  delete m_pLock;
}

void CStream::DiscardHalfMade() {
  if (m_pEnvConn != nullptr) {
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(m_pEnvConn->GetConnectionGroup(&group)) && group != nullptr) {
      group->Unadvise(m_pEnvConn->AsConnection());
      group->Release();
    }
    m_pEnvConn->Release();
    m_pEnvConn = nullptr;
  }
  // The events leave the engine under the clip they were placed with, so the clip goes last.
  if (m_pImp != nullptr) {
    m_pImp->RemoveSharer(this);
    m_pImp = nullptr;
  }
  if (m_pClip != nullptr) {
    m_pClip->RemoveStream(this);
    m_pClip->Release();
    m_pClip = nullptr;
  }
  delete this;
}

CStream* CStream::Create(CTrack* track, int countHint, int type) {
  if (track == nullptr) return nullptr;
  auto* stream = new (std::nothrow) CStream(SeqConverterOf(track), type);
  if (stream == nullptr) return nullptr;
  if (stream->m_pClip == nullptr || stream->m_pLock == nullptr) {
    stream->DiscardHalfMade();
    return nullptr;
  }
  stream->m_pImp = CStreamImp::Create(stream, countHint);
  if (stream->m_pImp == nullptr) {
    stream->DiscardHalfMade();
    return nullptr;
  }
  if (type != kRecordTake && type != kWorkingCopy) {
    if (!track->GetStreams()->InsertAt(-1, stream)) {
      stream->DiscardHalfMade();
      return nullptr;
    }
  }
  stream->SetParent(track);
  ITimeConvert* converter = track->GetTimeConverter();
  stream->CBaseSeqCont::SetLength(CXTime(converter, TIME{0}));
  stream->CBaseSeqCont::SetStartOffset(CXTime(converter, TIME{0}));
  stream->SetStart(CXTime(converter, TIME{0}));
  stream->SetStaleFlags();
  stream->SetOrphan(0);
  stream->m_nPlayCursor = 0;
  return stream;
}

CStream* CStream::Duplicate(CTrack* target, int mode, int check, IClip* clip) {
  if (m_nType != kClipStream || check != 1 || target == nullptr) return nullptr;
  // An unknown mode is refused before anything is made, so nothing has to be undone.
  if (mode < 0 || mode > 2) return nullptr;
  ITimeConvert* targetServer = SeqConverterOf(target);
  auto* copy = new (std::nothrow) CStream(targetServer, m_nType);
  if (copy == nullptr) return nullptr;
  if (copy->m_pClip == nullptr || copy->m_pLock == nullptr) {
    copy->DiscardHalfMade();
    return nullptr;
  }
  if (clip != nullptr) {
    copy->SetClip(clip);
  } else {
    m_pClip->CopyExtentAndFadesTo(copy->m_pClip);
  }
  KVArray<CStream*>* list = target->GetStreams();
  if (!list->InsertAt(-1, copy)) {
    copy->DiscardHalfMade();
    return nullptr;
  }
  auto fail = [&]() -> CStream* {
    list->RemoveAt(list->GetCount() - 1);
    copy->DiscardHalfMade();
    return nullptr;
  };

  copy->CopyTimes(*this);
  copy->CopyGuidAndName(*this);
  copy->m_fadeIn = m_fadeIn;
  copy->m_fadeOut = m_fadeOut;
  copy->SetStaleFlags();
  copy->SetParent(target);
  copy->m_nType = m_nType;
  copy->m_nPlayCursor = m_nPlayCursor;
  copy->m_nRecordPass = m_nRecordPass;
  copy->m_bShown = m_bShown;
  copy->m_nMixedContent = m_nMixedContent;
  (void)copy->CopyEnvelopeConnection(this);

  const bool otherConverter = GetTimeConverter() != targetServer;
  if (mode == 0) {
    copy->m_pImp = CStreamImp::Create(copy, 1);
    if (copy->m_pImp == nullptr) return fail();
    if (otherConverter) copy->SetTimeConverter(targetServer);
    copy->SetColor(GetColor());
    return copy;
  }
  if (m_pLoopRemix != nullptr) {
    copy->CreateLoopRemix();
    if (copy->m_pLoopRemix != nullptr) copy->m_pLoopRemix->CopyFrom(*m_pLoopRemix, copy);
  }
  if (mode == 1) {
    if (!m_pImp->AddSharer(copy)) return fail();
    copy->m_pImp = m_pImp;
  } else {
    CStreamHold hold(copy);
    CStreamImp* store = nullptr;
    if (!m_pImp->Clone(copy, &store) || store == nullptr) return fail();
    copy->m_pImp = store;
  }
  if (GetEventCount() > 0) target->SetEventCountUnknown();
  if (otherConverter) copy->SetTimeConverter(targetServer);
  const CXTime offset(copy->GetStartOffset());
  copy->SetStartOffset(offset);
  return copy;
}

CStream* CStream::CreateWorkingCopy() {
  auto* copy = new (std::nothrow) CStream(GetTimeConverter(), kWorkingCopy);
  if (copy == nullptr) return nullptr;
  if (copy->m_pClip == nullptr || copy->m_pLock == nullptr) {
    copy->DiscardHalfMade();
    return nullptr;
  }
  copy->CopyTimes(*this);
  copy->CopyGuidAndName(*this);
  copy->m_fadeIn = m_fadeIn;
  copy->m_fadeOut = m_fadeOut;
  copy->SetStaleFlags();
  copy->m_pParent = m_pParent;
  copy->m_nPlayCursor = m_nPlayCursor;
  copy->m_nRecordPass = m_nRecordPass;
  copy->m_bShown = m_bShown;
  copy->m_nMixedContent = m_nMixedContent;
  CStreamImp* store = nullptr;
  if (!m_pImp->Clone(copy, &store) || store == nullptr) {
    copy->DiscardHalfMade();
    return nullptr;
  }
  copy->m_pImp = store;
  const CXTime offset(GetStartOffset());
  copy->SetStartOffset(offset);
  return copy;
}

CStream* CStream::DuplicateViaClip(CTrack* target, int mode, CDict<CStream*, CStream*>* map) {
  if (map == nullptr) return nullptr;
  auto* clip = dynamic_cast<CClip*>(m_pClip);
  if (clip == nullptr) return nullptr;
  if (FAILED(clip->Duplicate(GetTrack(), target, mode, map))) return nullptr;
  CStream* copy = nullptr;
  if (!map->Lookup(this, &copy)) return nullptr;
  return copy;
}

void CStream::Destroy(CStream* stream) {
  if (stream == nullptr) return;
  stream->m_bNotifyingStreamSinks = 1;
  for (int i = 0; i < stream->m_streamSinks.GetCount(); ++i) stream->m_streamSinks.GetAt(i)->OnStreamDestroyed(stream);
  stream->m_bNotifyingStreamSinks = 0;
  if (stream->m_nType == kClipStream) {
    if (CTrack* track = stream->GetTrack()) {
      if (stream->GetEventCount() > 0) track->SetEventCountUnknown();
      track->GetStreams()->Remove(stream);
    }
  }
  stream->DiscardHalfMade();
}

// ---- accessors -------------------------------------------------------------------------------

CSet<CStream*>& CStream::GetSharers() { return m_pImp->GetSharers(); }

int CStream::GetEventCount() const { return m_pImp != nullptr ? m_pImp->GetEventCount() : 0; }

int CStream::GetColor() const { return m_pImp != nullptr ? m_pImp->GetColor() : -1; }

void CStream::SetColor(int color) {
  if (m_pImp != nullptr) m_pImp->SetColor(color);
}

int CStream::GetAudioEventCount() const { return m_pImp != nullptr ? m_pImp->GetAudioEventCount() : 0; }

const char* CStream::GetName() const { return m_pImp != nullptr ? m_pImp->GetName() : ""; }

void CStream::SetName(const char* name) {
  if (m_pImp != nullptr) m_pImp->SetName(name);
}

CTrack* CStream::GetTrack() const { return static_cast<CTrack*>(GetParent()); }

CSeq* CStream::GetSeq() const {
  CTrack* track = GetTrack();
  return track != nullptr ? track->GetSeq() : nullptr;
}

void CStream::SetTrackCountUnknown() const {
  if (CTrack* track = GetTrack()) track->SetEventCountUnknown();
}

CSeqAudBridge* CStream::GetBridge() const {
  CSeq* seq = GetSeq();
  return seq != nullptr ? seq->m_pAudBridge : nullptr;
}

bool CStream::IsLoadingProject() const { return IsLoadingProjectFile() != nullptr; }

void CStream::SetKeepCapacity(int flag) {
  if (m_pImp != nullptr) m_pImp->SetKeepCapacity(flag);
}

CEvent* CStream::GetChildAt(int index) { return m_pImp->GetEventPtr(index); }

// ---- the envelope connection ----------------------------------------------------------------

IParamConnection* CStream::GetParamConnection(IParamConnection** out) {
  if (m_pEnvConn == nullptr) {
    CSeq* seq = GetSeq();
    KVComPtr<IAutomationDoc> document;
    if (seq != nullptr && seq->m_pAudDoc != nullptr) document = seq->m_pAudDoc->GetAutomationDocument();
    CParamConnectionEnvelope* connection = nullptr;
    if (SUCCEEDED(CParamConnectionEnvelope::Create(&connection, document.Get(), this))) m_pEnvConn = connection;
  }
  IParamConnection* result = m_pEnvConn != nullptr ? m_pEnvConn->AsConnection() : nullptr;
  if (result != nullptr) result->AddRef();
  if (out != nullptr) *out = result;
  return result;
}

GUID CStream::ConnectionContainerKind() const {
  GUID kind = GUID_NULL;
  if (m_pEnvConn != nullptr) {
    INT number = 0;
    GUID id = GUID_NULL;
    if (FAILED(m_pEnvConn->GetContainerAttributes(&kind, &number, &id))) kind = GUID_NULL;
  }
  return kind;
}

HRESULT CStream::CopyEnvelopeConnection(CStream* source) {
  if (source == nullptr) return E_POINTER;
  if (m_pEnvConn == nullptr && source->m_pEnvConn == nullptr) return S_OK;
  KVComPtr<IParamConnection> from;
  KVComPtr<IParamConnection> to;
  from.Attach(source->GetParamConnection(nullptr));
  to.Attach(GetParamConnection(nullptr));
  if (from.Get() == nullptr || to.Get() == nullptr) return E_OUTOFMEMORY;

  HRESULT hr = to->Lock(1);
  GUID type = GUID_NULL;
  if (SUCCEEDED(hr)) hr = from->GetConnectionType(&type);
  if (SUCCEEDED(hr)) hr = to->SetConnectionType(&type);
  if (SUCCEEDED(hr)) {
    GUID kind = GUID_NULL;
    INT number = 0;
    GUID container = GUID_NULL;
    hr = from->GetContainerAttributes(&kind, &number, &container);
    if (SUCCEEDED(hr)) {
      bool set = true;
      if (kind == CONTAINER_TRACK) {
        CTrack* track = GetTrack();
        number = track != nullptr ? track->GetId() : -1;
      } else if (kind == CONTAINER_CLIP) {
        number = static_cast<INT>(0x80000000u);
        if (m_pClip != nullptr) m_pClip->GetGuid(&container);
      } else if (kind != CONTAINER_AUX && kind != CONTAINER_MAIN) {
        set = false;
      }
      if (set) hr = to->SetContainerAttributes(&kind, number, &container);
    }
  }
  if (SUCCEEDED(hr)) {
    GUID category = GUID_NULL;
    GUID clsid = GUID_NULL;
    hr = from->GetCategoryAttributes(&category, &clsid);
    if (SUCCEEDED(hr)) hr = to->SetCategoryAttributes(&category, &clsid);
  }
  if (SUCCEEDED(hr)) {
    GUID parameterType = GUID_NULL;
    ULONG parameterNumber = 0;
    hr = from->GetParameterAttributes(&parameterType, &parameterNumber);
    if (SUCCEEDED(hr)) hr = to->SetParameterAttributes(&parameterType, parameterNumber);
  }
  if (SUCCEEDED(hr)) {
    LPWSTR name = nullptr;
    hr = from->GetParameterName(&name);
    if (SUCCEEDED(hr)) hr = to->SetParameterName(name);
    CoTaskMemFree(name);
  }
  to->Lock(0);
  return hr;
}

BOOL CStream::IsNonClipEnvelope() {
  if (GetContentType() != kContentEnvelope) return FALSE;
  KVComPtr<IParamConnection> connection;
  connection.Attach(GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return FALSE;
  GUID kind = GUID_NULL;
  INT number = 0;
  GUID id = GUID_NULL;
  if (FAILED(connection->GetContainerAttributes(&kind, &number, &id))) return FALSE;
  return kind != CONTAINER_CLIP ? TRUE : FALSE;
}

// ---- CPCEDescendent --------------------------------------------------------------------------

HRESULT CStream::OnAdvise(IParamConnection* /*param*/) {
  m_bRestart = 1;
  m_bPendingPunchIn = 0;
  return S_OK;
}

HRESULT CStream::OnUnadvise(IParamConnection* /*param*/) { return S_OK; }

HRESULT CStream::OnReset() {
  m_bRestart = 1;
  m_llPrevRequestEnd = 0;
  return S_OK;
}

HRESULT CStream::OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) { return S_OK; }

HRESULT CStream::OnFlushEnvelope(LONGLONG, LONGLONG) { return S_OK; }

// ---- time converter --------------------------------------------------------------------------

HRESULT CStream::SetTimeConverter(ITimeConvert* converter) {
  CXContainer<CEvent>::SetTimeConverter(converter);
  m_eventsEnd.ComPtrAssign(converter);
  m_fadeIn.ComPtrAssign(converter);
  m_fadeOut.ComPtrAssign(converter);
  if (m_pImp != nullptr && GetContentType() == kContentEnvelope) {
    const int n = GetEventCount();
    bool other = false;
    for (int i = 0; i < n && !other; ++i) {
      const CShapeEvent* shape = m_pImp->GetEventPtr(i)->GetShape();
      other = shape != nullptr && shape->GetStart().GetConverter() != converter;
    }
    if (other) {
      UnlinkOtherSequences();
      for (int i = 0; i < n; ++i) m_pImp->GetEventPtr(i)->SetShapeConverter(converter);
    }
  }
  return 0;
}
