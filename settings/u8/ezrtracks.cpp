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
constexpr int kHintTrackRemoved = 17;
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

// A new unmuted track of the index (hint 14); null when it cannot be made.
CTrack* CreateWizardTrack(CKorvantaDoc* doc, int index) {
  CTrack* track = CTrack::Create(doc->GetSeq(), index, 0);
  if (track == nullptr) return nullptr;
  track->SetMute(FALSE);
  doc->NotifyViews(nullptr, kHintTrackAdded, static_cast<LONG>(index));
  return track;
}

// The track of the index, made when missing; null after the warning when it cannot be made.
CTrack* TakeOrCreateTrack(CKorvantaDoc* doc, int index) {
  CSeq* seq = doc->GetSeq();
  if (CTrack* track = seq->GetTrack(index)) return track;
  CTrack* track = CreateWizardTrack(doc, index);
  if (track == nullptr) {
    CString text = kv::ui::LoadResString(16408);
    if (text.IsEmpty()) text = "Neue Spur kann nicht zugeordnet werden";
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
  }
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

std::vector<int> CEzrArmSnapshot::TracksAddedSince(CSeq* seq) const {
  std::vector<int> added;
  for (CTrack* track : TracksInOrder(seq))
    if (m_arms.count(track->GetTrackIndex()) == 0) added.push_back(track->GetTrackIndex());
  return added;
}

CEzrWizardStep::CEzrWizardStep(CKorvantaDoc* doc, const CEzrArmSnapshot& before, std::string name)
    : m_pDoc(doc),
      m_before(before),
      m_after(doc->GetSeq()),
      m_created(before.TracksAddedSince(doc->GetSeq())),
      m_name(std::move(name)) {
  m_state = kDone;
}

void CEzrWizardStep::Record(CKorvantaDoc* doc, const CEzrArmSnapshot& before, std::string name) {
  if (doc == nullptr || doc->GetSeq() == nullptr) return;
  auto* step = new CEzrWizardStep(doc, before, std::move(name));
  if (step->m_created.empty() && step->m_after == before) {
    delete step;
    return;
  }
  if (!doc->GetUndoHistory().Add(step)) delete step;
}

BOOL CEzrWizardStep::Undo() {
  if (m_state != kDone || m_pDoc->GetSeq() == nullptr) return FALSE;
  // A track it made that holds events now is kept: taking it away would lose them.
  for (int index : m_created) {
    CTrack* track = m_pDoc->GetSeq()->GetTrack(index);
    KVArray<CStream*>* streams = track != nullptr ? track->GetStreams() : nullptr;
    for (int i = 0; streams != nullptr && i < streams->GetCount(); ++i)
      if (streams->GetItem(i)->GetEventCount() != 0) return FALSE;
  }
  {
    CEzrGraphGuard guard(m_pDoc);
    for (int index : m_created) {
      if (CTrack* track = m_pDoc->GetSeq()->GetTrack(index)) {
        CTrack::Destroy(track);
        m_pDoc->NotifyViews(nullptr, kHintTrackRemoved, static_cast<LONG>(index));
      }
    }
  }
  m_before.Restore(m_pDoc);
  // The device's lights follow the arms.
  UpdateU8SurfaceStatus(m_pDoc, TRUE);
  m_state = kUndone;
  return TRUE;
}

BOOL CEzrWizardStep::Redo() {
  if (m_state != kUndone || m_pDoc->GetSeq() == nullptr) return FALSE;
  {
    CEzrGraphGuard guard(m_pDoc);
    for (int index : m_created)
      if (m_pDoc->GetSeq()->GetTrack(index) == nullptr && CreateWizardTrack(m_pDoc, index) == nullptr) return FALSE;
  }
  m_after.Restore(m_pDoc);
  UpdateU8SurfaceStatus(m_pDoc, TRUE);
  m_state = kDone;
  return TRUE;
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
