#include "edit/audio/audcmdclasses.h"

#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/audio/audiocmds.h"
#include "edit/standin.h"

BOOL CCmdAudBase::RunInteractive(CSelection*) { return kv::edit::StandInDialog(GetName()); }

BOOL CCmdAudBase::CheckParameters(CSelection* selection, CDuperSwapper*) {
  if (selection == nullptr) return TRUE;
  CXTime from, thru;
  m_lFromSample = static_cast<LONG>(selection->GetStartTime(from).GetSamples(nullptr, 0));
  m_lThruSample = static_cast<LONG>(selection->GetEndTime(thru).GetSamples(nullptr, 0));
  CSeq* seq = selection->GetSeq();
  m_pTempoMap = seq != nullptr && seq->GetTimeServer() != nullptr ? seq->GetTempoMap() : nullptr;
  m_lSampleRate = seq != nullptr ? seq->GetSampleRate() : 0;
  return TRUE;
}

BOOL CCmdAud::GatherSelectedAudio(CSelection* working) {
  DropTrack();
  kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
  CSeq* seq = working->GetSeq();
  CAudDocument* document = seq != nullptr ? seq->m_pAudDoc : nullptr;
  m_pTrack = services != nullptr ? services->CreateTrack() : nullptr;
  if (m_pTrack != nullptr) services->BindTrack(m_pTrack, document);
  m_nAudioEvents = 0;
  return working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll) ? TRUE : FALSE;
}

void CCmdAud::DropTrack() {
  if (m_pTrack != nullptr) {
    if (kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices()) services->BindTrack(m_pTrack, nullptr);
    m_pTrack->RemoveAll();
    delete m_pTrack;
  }
  m_pTrack = nullptr;
}

BOOL CCmdAud::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  if (!working->ForEachSelectedStream(this, FALSE, kKindAll)) return FALSE;
  BOOL result = GatherSelectedAudio(working);
  if (result && m_nAudioEvents > 0) {
    // Audio to process but no engine to take it.
    if (m_pTrack == nullptr) {
      result = ReportAudError(kAudNotOpen);
    } else if (m_pTrack->GetLength() > 0) {
      result = ApplyToTrack(working);
    }
  }
  DropTrack();
  return result;
}

int CCmdAud::Visit(CSelection*, CStream* stream, int index) {
  int start = 0;
  CEvent* event = stream->GetEventSampleRange(index, &start, nullptr);
  if (event == nullptr || event->GetKind() != CEvent::kAudio) return kVisitNext;
  ++m_nAudioEvents;
  if (m_pTrack == nullptr) return kVisitNext;
  IClip* clip = nullptr;
  stream->GetClip(&clip);
  m_pTrack->Add(start, event->GetAudEvent(), clip, nullptr, 1);
  if (clip != nullptr) clip->Release();
  return kVisitNext;
}

int CCmdAud::Visit(CSelection*, CStream* stream) {
  stream->UnlinkOtherSequences();
  return kVisitNext;
}
