#include "app/undo/streamundo.h"

#include <optional>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "core/clip.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"

namespace {

bool HoldsMaterial(CStream* stream) {
  return stream->GetEventCount() > 0 && stream->GetContentType() != CStream::kContentEnvelope;
}

void Notify(CKorvantaDoc* doc, CView* sender, int hint, kv::hint::Payload payload) {
  if (doc != nullptr) doc->NotifyViews(sender, hint, std::move(payload));
}

void Deselect(CKorvantaDoc* doc) {
  if (doc != nullptr && doc->GetDocSelection() != nullptr && doc->GetDocSelection()->GetSelection() != nullptr) {
    doc->GetDocSelection()->GetSelection()->DeselectAll();
  }
}

void LeaveGroup(CStream* stream) {
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return;
  IParamConnectionGroup* group = nullptr;
  if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group != nullptr) {
    group->Unadvise(connection->AsConnection());
    connection->SetConnectionGroup(nullptr);
    group->Release();
  }
}

void RejoinGroup(CStream* stream) {
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return;
  IParamConnectionGroup* group = nullptr;
  if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group != nullptr) {
    group->Release();
    return;
  }
  connection->BindToConnectionGroup();
}

// The running playback hears the envelope again; a failure restarts the transport once.
void Resend(CStream* stream) {
  if (stream->GetEventCount() == 0) return;
  if (FAILED(stream->ResendEnvelope(FALSE)) && stream->GetContentType() == CStream::kContentEnvelope &&
      kv::transport::Control().IsPlaying()) {
    CTransportEditGuard guard(stream->GetSeq());
  }
}

}  // namespace

namespace kv::undo {

ParkingPlace::~ParkingPlace() {
  if (m_pSeq != nullptr) CSeq::Destroy(m_pSeq);
}

CTrack* ParkingPlace::Find(int index) const { return m_pSeq != nullptr ? m_pSeq->GetTrack(index) : nullptr; }

CTrack* ParkingPlace::TrackFor(CTrack* track) {
  if (track == nullptr || track->GetSeq() == nullptr) return nullptr;
  if (m_pSeq == nullptr) m_pSeq = CSeq::Create(track->GetSeq());
  if (m_pSeq == nullptr) return nullptr;
  if (CTrack* parked = m_pSeq->GetTrack(track->GetId())) return parked;
  return track->Duplicate(m_pSeq, 0, 1, 1, 0, 0);
}

}  // namespace kv::undo

// ---- created and destroyed streams ---------------------------------------------------------------

CStreamParkAction::CStreamParkAction(CStream* stream, bool created)
    : m_pStream(stream), m_pTrack(stream != nullptr ? stream->GetTrack() : nullptr),
      m_pDocument(stream != nullptr ? CKorvantaDoc::FromSeq(stream->GetSeq()) : nullptr),
      m_bCreated(created) {}

BOOL CStreamParkAction::Undo() {
  if (m_state != kDone) return FALSE;
  m_bCreated ? TakeOut(nullptr) : PutBack();
  m_state = kUndone;
  return TRUE;
}

BOOL CStreamParkAction::Redo() {
  if (m_state != kUndone) return FALSE;
  m_bCreated ? PutBack() : TakeOut(nullptr);
  m_state = kDone;
  return TRUE;
}

CStreamParkAction::~CStreamParkAction() {
  // A stream still parked belongs to the action and goes with it.
  if (m_bParked && m_pStream != nullptr) CStream::Destroy(m_pStream);
  if (m_pClip != nullptr) m_pClip->Release();
}

BOOL CStreamParkAction::SetUp() { return m_pTrack != nullptr && m_parking.TrackFor(m_pTrack) != nullptr ? TRUE : FALSE; }

void CStreamParkAction::TakeOut(CView* sender) {
  CTrack* parked = m_parking.TrackFor(m_pTrack);
  if (parked == nullptr) return;
  std::optional<CTransportEditGuard> guard;
  if (HoldsMaterial(m_pStream)) guard.emplace(m_pTrack->GetSeq());
  Notify(m_pDocument, sender, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{m_pStream});
  Deselect(m_pDocument);
  m_pClip = m_pStream->GetClipPtr();
  if (m_pClip != nullptr) {
    m_pClip->AddRef();
    m_pStream->SetClip(nullptr);
  }
  m_pStream->MoveToTrack(parked, 1);
  Resend(m_pStream);
  LeaveGroup(m_pStream);
  m_bParked = true;
  Notify(m_pDocument, sender, kv::hint::kTrackContentChanged, static_cast<LONG>(m_pTrack->GetId()));
}

void CStreamParkAction::PutBack() {
  std::optional<CTransportEditGuard> guard;
  if (HoldsMaterial(m_pStream)) guard.emplace(m_pTrack->GetSeq());
  m_pStream->MoveToTrack(m_pTrack, 1);
  if (m_pClip != nullptr) {
    m_pStream->SetClip(m_pClip);
    m_pClip->Release();
    m_pClip = nullptr;
  }
  m_bParked = false;
  RejoinGroup(m_pStream);
  Resend(m_pStream);
  if (!kv::transport::Control().IsPlaying() && m_pStream->GetContentType() == CStream::kContentEnvelope) {
    CStreamHold hold(m_pStream);
    SendEnvelopeValueAtNow(hold);
  }
  Notify(m_pDocument, nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(m_pTrack->GetId()));
}

BOOL CCreateStream::Do(CView* sender) {
  if (m_pStream == nullptr || !SetUp()) return FALSE;
  Notify(m_pDocument, sender, kv::hint::kTrackContentChanged, static_cast<LONG>(m_pTrack->GetId()));
  m_state = kDone;
  return TRUE;
}

BOOL CDestroyStream::Do(CView* sender) {
  if (m_pStream == nullptr || !SetUp()) return FALSE;
  TakeOut(sender);
  m_state = kDone;
  return TRUE;
}

// ---- recording passes ----------------------------------------------------------------------------

CUndoRecording::CUndoRecording(CKorvantaDoc* document, std::vector<CStream*> streams)
    : m_pDocument(document), m_streams(std::move(streams)) {
  m_state = 0;
  for (CStream* stream : m_streams) m_trackIndices.push_back(stream->GetTrack() != nullptr ? stream->GetTrack()->GetId() : -1);
}

std::string CUndoRecording::GetName() {
  return kv::undo::ResourceName(17198, "Aufnehmen");
}

BOOL CUndoRecording::Undo() {
  if (m_state != 0 || m_pDocument == nullptr) return FALSE;
  CSeq* seq = m_pDocument->GetSeq();
  CTransportEditGuard guard(seq);
  for (size_t i = 0; i < m_streams.size(); ++i) {
    CTrack* track = seq->GetTrack(m_trackIndices[i]);
    CTrack* parked = m_parking.TrackFor(track);
    if (parked == nullptr) continue;
    Deselect(m_pDocument);
    Notify(m_pDocument, nullptr, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{m_streams[i]});
    m_streams[i]->MoveToTrack(parked, 1);
    Notify(m_pDocument, nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(m_trackIndices[i]));
  }
  m_state = 1;
  return TRUE;
}

BOOL CUndoRecording::Redo() {
  if (m_state != 1 || m_pDocument == nullptr) return FALSE;
  CSeq* seq = m_pDocument->GetSeq();
  // Every recorded track must still be there before anything moves.
  for (int index : m_trackIndices) {
    if (seq->GetTrack(index) == nullptr || m_parking.Find(index) == nullptr) return FALSE;
  }
  CTransportEditGuard guard(seq);
  for (size_t i = 0; i < m_streams.size(); ++i) {
    m_streams[i]->MoveToTrack(seq->GetTrack(m_trackIndices[i]), 1);
    Notify(m_pDocument, nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(m_trackIndices[i]));
  }
  m_state = 0;
  return TRUE;
}
