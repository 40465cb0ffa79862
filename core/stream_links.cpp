// CStream: observers, linked streams, the two swaps and the store's notifications.
#include <functional>
#include <utility>

#include "audio/base/auddocument.h"
#include "audio/engine/audtransport.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/track.h"
#include "core/transport_services.h"
#include "core/loadstate.h"

// ---- observers -------------------------------------------------------------------------------

int CStream::AdviseStreamSink(IStreamAdviseSink* sink) {
  if (sink == nullptr || m_bNotifyingStreamSinks != 0 || m_streamSinks.Contains(sink)) return 0;
  return m_streamSinks.Add(sink, TRUE);
}

int CStream::UnadviseStreamSink(IStreamAdviseSink* sink) {
  if (m_bNotifyingStreamSinks != 0) return 0;
  return m_streamSinks.Remove(sink);
}

int CStream::AdviseEventsSink(IStreamEventsAdviseSink* sink) {
  if (sink == nullptr || m_bNotifyingEventsSinks != 0 || m_eventsSinks.Contains(sink)) return 0;
  return m_eventsSinks.Add(sink, TRUE);
}

int CStream::UnadviseEventsSink(IStreamEventsAdviseSink* sink) {
  if (m_bNotifyingEventsSinks != 0) return 0;
  return m_eventsSinks.Remove(sink);
}

// ---- links -----------------------------------------------------------------------------------

int CStream::CountLinksInSequence() const {
  if (m_pImp == nullptr) return 0;
  const CSeq* seq = GetSeq();
  const CSet<CStream*>& sharers = m_pImp->GetSharers();
  int count = 0;
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* sharer = sharers.GetAt(i);
    if (sharer != this && sharer->GetSeq() == seq) ++count;
  }
  return count;
}

int CStream::IsLinked() const { return CountLinksInSequence() > 0 ? 1 : 0; }

int CStream::LinkToStoreOf(CStream* other) {
  // Already on that store (or linking to itself): leaving it first would lose it.
  if (other == nullptr || other->m_pImp == nullptr || other->m_pImp == m_pImp) return 0;
  if (m_pImp != nullptr) {
    m_pImp->RemoveSharer(this);
    m_pImp = nullptr;
  }
  CStreamImp* store = other->m_pImp;
  store->AddSharer(this);
  m_pImp = store;
  SetStaleFlags();
  if (GetEventCount() > 0) SetTrackCountUnknown();
  return 1;
}

int CStream::Unlink() {
  if (m_pImp == nullptr || m_pImp->GetSharers().GetCount() < 2) return 1;
  CStreamImp* old = m_pImp;
  CStreamImp* copy = nullptr;
  if (!old->Clone(this, &copy) || copy == nullptr) return 0;
  old->RemoveSharer(this);
  m_pImp = copy;
  return 1;
}

void CStream::UnlinkOtherSequences() {
  CStreamImp* old = m_pImp;
  if (old == nullptr) return;
  const CSeq* seq = GetSeq();
  CStreamImp* separate = nullptr;
  int i = 0;
  while (i < old->GetSharers().GetCount()) {
    CStream* sharer = old->GetSharers().GetAt(i);
    if (sharer->GetSeq() == seq) {
      ++i;
      continue;
    }
    if (separate == nullptr) {
      if (!old->Clone(sharer, &separate) || separate == nullptr) return;
    } else {
      separate->AddSharer(sharer);
    }
    sharer->m_pImp = separate;
    // The set shrinks, so the index stays.
    old->RemoveSharer(sharer);
  }
}

int CStream::SeparateLinks(CSet<CStream*>* streams) {
  if (streams == nullptr || streams->GetCount() == 0) return 1;
  CSet<CStreamImp*> handled;
  for (int k = 0; k < streams->GetCount(); ++k) {
    CStream* stream = streams->GetAt(k);
    CStreamImp* old = stream->m_pImp;
    if (old == nullptr || handled.Contains(old)) continue;
    KVArray<CStream*> inside;
    const CSet<CStream*>& sharers = old->GetSharers();
    for (int i = 0; i < sharers.GetCount(); ++i) {
      if (streams->Contains(sharers.GetAt(i))) inside.InsertAt(-1, sharers.GetAt(i));
    }
    if (inside.GetCount() == sharers.GetCount()) {
      handled.Add(old, TRUE);
      continue;
    }
    CStreamImp* store = nullptr;
    for (int i = 0; i < inside.GetCount(); ++i) {
      CStream* member = inside.GetItem(i);
      if (store == nullptr) {
        if (!old->Clone(member, &store) || store == nullptr) return 0;
      } else {
        store->AddSharer(member);
      }
      member->m_pImp = store;
      old->RemoveSharer(member);
    }
    handled.Add(store, TRUE);
  }
  return 1;
}

void CStream::MoveToTrack(CTrack* newTrack, int moveInLists) {
  if (newTrack == nullptr) return;
  CTrack* oldTrack = GetTrack();
  const bool audio = GetAudioEventCount() > 0;
  if (audio) {
    if (CSeqAudBridge* bridge = GetBridge()) bridge->RemoveStreamAudioEvents(this);
  }
  if (moveInLists != 0 && m_nType == kClipStream) {
    if (oldTrack != nullptr) oldTrack->GetStreams()->Remove(this);
    newTrack->GetStreams()->InsertAt(-1, this);
  }
  SetParent(newTrack);
  SetTimeConverter(newTrack->GetTimeConverter());
  if (audio && GetEventCount() > 0) {
    if (CSeqAudBridge* bridge = GetBridge()) {
      for (int i = 0; i < GetEventCount(); ++i) {
        CEvent* event = m_pImp->GetEventPtr(i);
        if (event->GetKind() == CEvent::kAudio) bridge->AddAudioEvent(this, event);
      }
    }
  }
  if (oldTrack != nullptr) oldTrack->SetEventCountUnknown();
  newTrack->SetEventCountUnknown();
}

void CStream::CommitRecordTake(int discard) {
  if (discard != 0 || m_nType != kRecordTake) return;
  CTrack* track = GetTrack();
  if (track == nullptr || !track->GetStreams()->InsertAt(-1, this)) return;
  m_nType = kClipStream;
}

// ---- swaps -----------------------------------------------------------------------------------

namespace {

// Enters two stream locks in one global order (by address), so that two threads swapping the
// same pair, in either direction, cannot deadlock.
class PairLock {
 public:
  PairLock(CHeapCriticalSection* a, CHeapCriticalSection* b) {
    if (a != nullptr && b != nullptr && std::less<CRITICAL_SECTION*>()(b->Get(), a->Get())) std::swap(a, b);
    m_first = a;
    m_second = b != a ? b : nullptr;
    if (m_first != nullptr) EnterCriticalSection(*m_first);
    if (m_second != nullptr) EnterCriticalSection(*m_second);
  }
  ~PairLock() {
    if (m_second != nullptr) LeaveCriticalSection(*m_second);
    if (m_first != nullptr) LeaveCriticalSection(*m_first);
  }
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

 private:
  CHeapCriticalSection* m_first;
  CHeapCriticalSection* m_second;
};

}  // namespace

int CStream::SwapEventStores(CStream* other) {
  if (other == nullptr || other == this) return 1;
  PairLock lock(m_pLock, other->m_pLock);
  CStreamImp* mine = m_pImp;
  CStreamImp* theirs = other->m_pImp;
  if (mine != theirs) {
    // Entering before leaving keeps each store alive.
    mine->AddSharer(other);
    mine->RemoveSharer(this);
    theirs->AddSharer(this);
    theirs->RemoveSharer(other);
  }
  SetStaleFlags();
  other->SetStaleFlags();
  m_pImp = theirs;
  other->m_pImp = mine;
  FitEnvelopeToEvents();
  other->FitEnvelopeToEvents();
  return 1;
}

void CStream::ExchangeContents(CStream& other) {
  // The container part: identity and times (values only; each keeps its converter).
  ExchangeBase(other, true);
  MarkCaches();
  other.MarkCaches();
  auto swapValue = [](CXTime& a, CXTime& b) {
    const XTimeValue v = a.GetValue();
    a.SetValue(b.GetValue());
    b.SetValue(v);
  };
  std::swap(m_nType, other.m_nType);
  std::swap(m_nRecordPass, other.m_nRecordPass);
  std::swap(m_bEventsEndStale, other.m_bEventsEndStale);
  std::swap(m_bLastEventStale, other.m_bLastEventStale);
  std::swap(m_nLastClipEvent, other.m_nLastClipEvent);
  swapValue(m_eventsEnd, other.m_eventsEnd);
  swapValue(m_fadeIn, other.m_fadeIn);
  swapValue(m_fadeOut, other.m_fadeOut);
  std::swap(m_pImp, other.m_pImp);
  std::swap(m_nPlayCursor, other.m_nPlayCursor);
  std::swap(m_bShown, other.m_bShown);
  std::swap(m_nMixedContent, other.m_nMixedContent);
  std::swap(m_pEnvConn, other.m_pEnvConn);
  std::swap(m_bRestart, other.m_bRestart);
  std::swap(m_llPrevRequestEnd, other.m_llPrevRequestEnd);
  std::swap(m_pLoopRemix, other.m_pLoopRemix);
  std::swap(m_nRecordState, other.m_nRecordState);
  std::swap(m_llPunchIn, other.m_llPunchIn);
  std::swap(m_llPunchOut, other.m_llPunchOut);
  std::swap(m_dLastRecorded, other.m_dLastRecorded);
  std::swap(m_bPendingPunchIn, other.m_bPendingPunchIn);
  std::swap(m_bOverwriteDone, other.m_bOverwriteDone);
  std::swap(m_nRecordedCount, other.m_nRecordedCount);
  std::swap(m_nRecordMode, other.m_nRecordMode);
  CArray<NotifyData> recorded;
  recorded.Copy(m_recorded);
  m_recorded.Copy(other.m_recorded);
  other.m_recorded.Copy(recorded);
}

void CStream::SwapContents(CStream* other) {
  if (other == nullptr || other == this) return;
  // Each object keeps its own lock; both are held for the whole exchange.
  PairLock lock(m_pLock, other->m_pLock);

  CSeqAudBridge* mine = GetBridge();
  CSeqAudBridge* theirs = other->GetBridge();
  const bool bridges = mine != nullptr && theirs != nullptr;
  if (bridges) {
    if (GetAudioEventCount() > 0) mine->RemoveStreamAudioEvents(this);
    if (other->GetAudioEventCount() > 0) theirs->RemoveStreamAudioEvents(other);
  }

  // With the times exchanged for a moment, the audio is registered where it will play.
  SwapTimes(*other);
  std::swap(m_pClip, other->m_pClip);
  if (m_pClip != nullptr) {
    m_pClip->RemoveStream(other);
    m_pClip->AddStream(this);
  }
  if (other->m_pClip != nullptr) {
    other->m_pClip->RemoveStream(this);
    other->m_pClip->AddStream(other);
  }
  if (bridges) {
    for (int i = 0; i < GetEventCount(); ++i) {
      CEvent* event = m_pImp->GetEventPtr(i);
      if (event->GetKind() == CEvent::kAudio) theirs->AddAudioEvent(other, event);
    }
    for (int i = 0; i < other->GetEventCount(); ++i) {
      CEvent* event = other->m_pImp->GetEventPtr(i);
      if (event->GetKind() == CEvent::kAudio) mine->AddAudioEvent(this, event);
    }
  }
  SwapTimes(*other);

  if (m_pImp != nullptr) m_pImp->ExchangeSharers(this, other->m_pImp, other);
  CBaseSeqCont* myParent = m_pParent;
  CBaseSeqCont* theirParent = other->m_pParent;
  ITimeConvert* myConverter = GetTimeConverter();
  ITimeConvert* theirConverter = other->GetTimeConverter();
  ExchangeContents(*other);
  // What stays with each object: lock, clip (already exchanged above), observers, parent and
  // converter.
  SetParent(myParent);
  other->SetParent(theirParent);
  SetTimeConverter(myConverter);
  other->SetTimeConverter(theirConverter);

  if (m_pEnvConn != nullptr) m_pEnvConn->SetDescendent(this);
  if (other->m_pEnvConn != nullptr) other->m_pEnvConn->SetDescendent(other);
  if (m_pLoopRemix != nullptr) m_pLoopRemix->SetStream(this);
  if (other->m_pLoopRemix != nullptr) other->m_pLoopRemix->SetStream(other);

  if (CTrack* track = GetTrack()) track->SetEventCountUnknown();
  if (CTrack* track = other->GetTrack()) track->SetEventCountUnknown();
}

// ---- notifications from the store ------------------------------------------------------------

void CStream::OnEventsInserted(int index, int count) {
  SetStaleFlags();
  if (index == 0 && GetEventCount() > 0) {
    if (m_pImp->GetEventPtr(0)->GetKind() == CEvent::kShape) {
      OnEventChanged(0);
    } else if (!IsLoadingProject()) {
      // Read once at the start of the call: the stored offset may be passed as it is.
      SetStartOffset(GetStartOffset());
    }
  }
  m_bNotifyingEventsSinks = 1;
  for (int i = 0; i < m_eventsSinks.GetCount(); ++i) m_eventsSinks.GetAt(i)->OnEventsInserted(this, index, count);
  m_bNotifyingEventsSinks = 0;
}

void CStream::OnEventsRemoved(int index, int count) {
  SetStaleFlags();
  m_bNotifyingEventsSinks = 1;
  for (int i = 0; i < m_eventsSinks.GetCount(); ++i) m_eventsSinks.GetAt(i)->OnEventsRemoved(this, index, count);
  m_bNotifyingEventsSinks = 0;
}

void CStream::OnEventsSwapped(int i, int j) {
  m_bNotifyingEventsSinks = 1;
  for (int k = 0; k < m_eventsSinks.GetCount(); ++k) m_eventsSinks.GetAt(k)->OnEventsSwapped(this, i, j);
  m_bNotifyingEventsSinks = 0;
}

void CStream::InvalidateEventTimes() { SetStaleFlags(); }

void CStream::OnEventChanged(int index) {
  if (index == 0 && GetEventCount() > 0) {
    const bool shape = m_pImp->GetEventPtr(0)->GetKind() == CEvent::kShape;
    if (shape && m_nType == kWorkingCopy) return;
    if (shape) {
      KVComPtr<IParamConnection> connection;
      connection.Attach(GetParamConnection(nullptr));
      CTrack* track = GetTrack();
      CSeq* seq = GetSeq();
      if (connection.Get() != nullptr) {
        GUID type = GUID_NULL;
        connection->GetConnectionType(&type);
        if (type != CONNTYPE_DISABLED && SUCCEEDED(connection->Lock(1))) {
          GUID envelope = CONNTYPE_ENVELOPE;
          connection->SetConnectionType(&envelope);
          GUID clipId = GUID_NULL;
          GetClipId(&clipId);
          const int clips = seq != nullptr && track != nullptr ? seq->CountClipsWithGuid(track->GetId(), clipId) : 0;
          if (clips >= 2) {
            GUID kind = CONTAINER_CLIP;
            connection->SetContainerAttributes(&kind, static_cast<INT>(0x80000000u), &clipId);
            GUID parameterType = GUID_NULL;
            ULONG parameterNumber = 0;
            connection->GetParameterAttributes(&parameterType, &parameterNumber);
            static constexpr GUID kParamMidiOffset = {
                0x27C8CB6B, 0x388A, 0x11D4, {0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
            if (track->IsAudio() && parameterType != kParamMidiOffset && m_pClip != nullptr) {
              m_pClip->CreateParamCollection(seq->m_pAudDoc);
            }
          } else if (track != nullptr && track->GetId() != CTrack::kHiddenIndex) {
            GUID kind = GUID_NULL;
            INT number = 0;
            GUID container = GUID_NULL;
            connection->GetContainerAttributes(&kind, &number, &container);
            GUID trackKind = CONTAINER_TRACK;
            connection->SetContainerAttributes(&trackKind, track->GetId(), &container);
          }
          connection->Lock(0);
          if ((seq != nullptr && kv::midi::TransportServices().GetActiveSeq() == seq) || IsLoadingProject()) {
            connection->BindToConnectionGroup();
          }
        }
        if (track != nullptr && track->IsAudio() && ConnectionContainerKind() == CONTAINER_CLIP &&
            CAudTransport::IsPlaying() == 0 && seq != nullptr && seq->m_pAudDoc != nullptr) {
          if (KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph(); graph.Get() != nullptr) {
            graph->Invalidate();
          }
        }
      }
    }
    if (!IsLoadingProject()) SetStartOffset(GetStartOffset());
  }
  SetStaleFlags();
}
