#include "settings/u8/ezrtracks.h"

#include <vector>

#include "app/document/korvantadoc.h"
#include "app/transport/loopcmds.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/base/audenginedoc.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "settings/u8/u8control.h"

namespace {

constexpr int kHintTrack = 7;
constexpr int kHintTrackAdded = 14;
constexpr int kHintGraphDown = 28;
constexpr int kHintGraphUp = 29;
constexpr int kClockAudio = 3;

KVComPtr<IAudFilterGraph> GraphOf(CKorvantaDoc* doc) {
  CAudEngineDocument* audio = doc != nullptr ? kv::transportcmd::EngineDocument(doc->GetSeq()) : nullptr;
  return audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
}

std::vector<CTrack*> TracksInOrder(CSeq* seq) {
  std::vector<CTrack*> tracks;
  if (seq == nullptr) return tracks;
  CTypedCollection<CTrack*>* all = seq->GetChildren();
  for (int i = 0; i < all->GetCount(); ++i) tracks.push_back(all->GetItem(i));
  return tracks;
}

// The track of the index, made (unmuted, hint 14) when missing; null after the warning when it
// cannot be made.
CTrack* TakeOrCreateTrack(CKorvantaDoc* doc, int index) {
  CSeq* seq = doc->GetSeq();
  if (CTrack* track = seq->GetTrack(index)) return track;
  CTrack* track = CTrack::Create(seq, index, 0);
  if (track == nullptr) {
    CString text = kv::ui::LoadResString(16408);
    if (text.IsEmpty()) text = "Neue Spur kann nicht zugeordnet werden";
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  track->SetMute(FALSE);
  doc->NotifyViews(nullptr, kHintTrackAdded, static_cast<LONG>(index));
  return track;
}

}  // namespace

CEzrGraphGuard::CEzrGraphGuard(CKorvantaDoc* doc) : m_pDoc(doc) {
  if (m_pDoc == nullptr) return;
  m_pDoc->NotifyViews(nullptr, kHintGraphDown, static_cast<LONG>(0));
  if (KVComPtr<IAudFilterGraph> graph = GraphOf(m_pDoc)) graph->Invalidate();
}

CEzrGraphGuard::~CEzrGraphGuard() {
  if (m_pDoc == nullptr) return;
  if (KVComPtr<IAudFilterGraph> graph = GraphOf(m_pDoc)) graph->Connect();
  m_pDoc->NotifyViews(nullptr, kHintGraphUp, static_cast<LONG>(0));
}

void ClearTrackArms(CKorvantaDoc* doc) {
  if (doc == nullptr || doc->GetSeq() == nullptr) return;
  CEzrGraphGuard guard(doc);
  for (CTrack* track : TracksInOrder(doc->GetSeq())) {
    track->GetStrip().SetArm(FALSE);
    track->GetStrip().SetInput(-1);
  }
  doc->NotifyViews(nullptr, kHintTrack, static_cast<LONG>(-1));
}

bool ArmTrackForRecording(CKorvantaDoc* doc, int index, int inputOffset) {
  if (doc == nullptr || doc->GetSeq() == nullptr) return false;
  CEzrGraphGuard guard(doc);
  CTrack* track = TakeOrCreateTrack(doc, index);
  if (track == nullptr) return false;
  doc->GetSeq()->SetClock(kClockAudio);
  const U8LinkState& link = GetU8Link();
  track->SetPort(link.masterPort);
  track->GetStrip().SetInput(inputOffset + link.audioInput);
  track->GetStrip().SetArm(TRUE);
  doc->NotifyViews(nullptr, kHintTrack, static_cast<LONG>(index));
  return true;
}

bool RouteTracksToU8Master(CKorvantaDoc* doc) {
  if (doc == nullptr || doc->GetSeq() == nullptr) return false;
  for (int index = 0; index < 8; ++index) {
    CTrack* track = TakeOrCreateTrack(doc, index);
    if (track == nullptr) return false;
    track->SetPort(GetU8Link().masterPort);
    doc->NotifyViews(nullptr, kHintTrack, static_cast<LONG>(index));
  }
  return true;
}

int FindFreeEzrTrack(CSeq* seq) {
  if (seq == nullptr) return -1;
  for (int index = 0; index < 8; ++index) {
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) return index;
    KVArray<CStream*>* streams = track->GetStreams();
    const int clips = streams->GetCount();
    if (clips == 0) return index;
    if (clips == 1 && streams->GetItem(0)->GetEventCount() == 0) return index;
  }
  return -1;
}

CEzrArmSnapshot::CEzrArmSnapshot(CSeq* seq) {
  if (seq != nullptr) m_clock = seq->GetClock();
  for (CTrack* track : TracksInOrder(seq))
    m_arms[track->GetTrackIndex()] = {track->GetStrip().GetArm(), track->GetStrip().GetInput(), track->GetPort()};
}

void CEzrArmSnapshot::Restore(CKorvantaDoc* doc) const {
  if (doc == nullptr || doc->GetSeq() == nullptr) return;
  CEzrGraphGuard guard(doc);
  for (CTrack* track : TracksInOrder(doc->GetSeq())) {
    const auto found = m_arms.find(track->GetTrackIndex());
    CXStrip& strip = track->GetStrip();
    if (found == m_arms.end()) {
      strip.SetArm(FALSE);
      continue;
    }
    const Arm& was = found->second;
    if (track->GetPort() != was.port) track->SetPort(was.port);
    // The input first: arming checks what the track records from.
    if (strip.GetInput() != was.input) strip.SetInput(was.input);
    if (strip.GetArm() != was.arm) strip.SetArm(was.arm);
  }
  if (m_clock >= 0 && doc->GetSeq()->GetClock() != m_clock) doc->GetSeq()->SetClock(m_clock);
  doc->NotifyViews(nullptr, kHintTrack, static_cast<LONG>(-1));
}

int U8RecordLevelOf(const CEvent* event) {
  if (event == nullptr) return -1;
  if (event->GetKind() == CEvent::kSysxData) {
    const int length = event->GetSysxLength();
    const BYTE* b = event->GetSysxBytes();
    if (b == nullptr || length < 10) return -1;
    if (b[1] == 0x41 && b[2] == 0x10 && b[3] == 0x00 && b[4] == 0x21 && b[6] == 0x30 && b[7] == 0x10 && (b[8] & 0x0F) == 0)
      return b[9];
    return -1;
  }
  if (event->GetKind() == CEvent::kController && event->GetCtrlNum() == 7) {
    const int channel = event->GetChannel();
    if (channel == 0 || channel == 8) return event->GetCtrlVal();
  }
  return -1;
}

void CGt5EventObserver::OnEvent(CEvent* event) {
  const int value = U8RecordLevelOf(event);
  if (value >= 0) SendU8Parameter(0x200203, static_cast<DWORD>(value));
}
