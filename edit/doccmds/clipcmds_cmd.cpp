#include "edit/doccmds/clipcmds.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "app/undo/snapshot.h"
#include "audio/base/audevent.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/audio/mixdowncmds.h"
#include "edit/clipboard/clipcmds.h"
#include "core/audiobus.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsBounceName = 18301;
constexpr UINT kIdsMidiBounceName = 18302;

void RegisterBounceStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kIdsBounceName, "Abmischen in Clip(s)"},
                                                {kIdsMidiBounceName, "MIDI abmischen in Clip(s)"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

}  // namespace

// ---- the MIDI part ------------------------------------------------------------------------------

std::string CCmdMidiBounceToClips::GetName() { return kv::undo::ResourceName(kIdsMidiBounceName, "MIDI abmischen in Clip(s)"); }

BOOL CCmdMidiBounceToClips::CheckParameters(CSelection* selection, CDuperSwapper*) {
  m_pSelection = selection;
  return TRUE;
}

BOOL CCmdMidiBounceToClips::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  m_byTrack.clear();
  m_oldStreams.clear();
  m_newClips.clear();
  if (!working->ForEachSelectedStream(this, FALSE, kKindAll)) return FALSE;
  if (m_newClips.empty()) return TRUE;
  for (CStream* old : m_oldStreams) {
    ForgetStream(old);
    CStream::Destroy(old);
  }
  auto* snapshot = dynamic_cast<CSnapshot*>(GetSnapshot());
  auto* kept = snapshot != nullptr ? dynamic_cast<CTrkEvtSelection*>(snapshot->GetSelectionCopy(m_pSelection)) : nullptr;
  for (CTrkEvtSelection* selection : {kept, dynamic_cast<CTrkEvtSelection*>(working)}) {
    if (selection == nullptr) continue;
    selection->DeselectAll();
    for (CStream* clip : m_newClips) selection->SelectAllEvents(clip);
  }
  return TRUE;
}

int CCmdMidiBounceToClips::Visit(CSelection*, CStream* stream) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (track == nullptr || stream->GetContentType() != CStream::kContentMidi) return kVisitNext;
  CStream*& clip = m_byTrack[track];
  if (clip == nullptr) {
    clip = CStream::Create(track, 1, CStream::kClipStream);
    if (clip == nullptr) return kVisitStop;
    AddNewStream(clip);
    m_newClips.push_back(clip);
  }
  CStream* envelope = stream->FindEnvelopeByParam();
  if (!MergeStreamIntoClip(stream, envelope, clip) || FAILED(clip->Sort())) return kVisitStop;
  if (envelope != nullptr) m_oldStreams.push_back(envelope);
  m_oldStreams.push_back(stream);
  return kVisitNext;
}

BOOL MergeStreamIntoClip(CStream* stream, CStream* envelope, CStream* target) {
  if (stream == nullptr || target == nullptr) return FALSE;
  const LONGLONG begin = stream->GetStart().GetUTicks();
  const LONGLONG end = CXTime(stream->GetEnd()).GetUTicks();
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    CEvent event = stream->GetEventCopy(i);
    const LONGLONG at = event.GetTimeUTicks();
    if (at < begin || at >= end) continue;
    if (event.GetKind() == CEvent::kNote) {
      const TIME startTick = static_cast<TIME>(at >> 16);
      const TIME endTick = static_cast<TIME>(end >> 16);
      if (startTick + event.GetDuration() > endTick) event.SetDuration(endTick - startTick);
      if (envelope != nullptr) {
        double value = 0.5;
        LONGLONG time = CXTime(stream->GetTimeConverter(), XTimeUTicks{at}).GetRefTime();
        if (envelope->GetEventCount() == 0 || FAILED(envelope->GetValueAt(&time, &value))) value = 0.5;
        const int offset = static_cast<int>(std::trunc((value - 0.5) * 2.0 * 126.0 + 0.5));
        event.SetVelocity(std::clamp(event.GetVelocity() + offset, 1, 127));
      }
    }
    if (target->AddEvent(&event) < 0) return FALSE;
  }
  return TRUE;
}

// ---- the whole command --------------------------------------------------------------------------

CCmdBounceToClips::CCmdBounceToClips() { RegisterBounceStrings(); }

CCmdBounceToClips::~CCmdBounceToClips() = default;

std::string CCmdBounceToClips::GetName() {
  return m_composite != nullptr ? m_composite->GetName() : kv::undo::ResourceName(kIdsBounceName, "Abmischen in Clip(s)");
}
BOOL CCmdBounceToClips::CanUndo() { return m_composite != nullptr && m_composite->CanUndo(); }
BOOL CCmdBounceToClips::CanRedo() { return m_composite != nullptr && m_composite->CanRedo(); }
BOOL CCmdBounceToClips::Undo() { return m_composite != nullptr && m_composite->Undo(); }
BOOL CCmdBounceToClips::Redo() { return m_composite != nullptr && m_composite->Redo(); }

BOOL CCmdBounceToClips::Run(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  m_pDoc = selection->GetDocument();
  m_deleteSel = std::make_unique<CTrkEvtSelection>(seq, m_pDoc);
  m_audioSel = std::make_unique<CTrkEvtSelection>(seq, m_pDoc);
  m_midiSel = std::make_unique<CTrkEvtSelection>(seq, m_pDoc);
  return Execute(selection);
}

int CCmdBounceToClips::Visit(CSelection*, CStream* stream) {
  CTrkEvtSelection* into = stream->GetContentType() == CStream::kContentMidi ? m_midiSel.get() : m_audioSel.get();
  into->SelectAllEvents(stream);
  return kVisitNext;
}

BOOL CCmdBounceToClips::Execute(CSelection* selection) {
  CSeq* seq = selection->GetSeq();
  kv::CWaitCursorScope wait;
  CTransportEditGuard guard(seq);
  m_composite = std::make_unique<CUndoComposite>(kIdsBounceName);
  if (!selection->ForEachSelectedStream(this, FALSE, kKindAll)) return FALSE;
  auto midi = std::make_unique<CCmdMidiBounceToClips>();
  if (!midi->RunInteractive(m_midiSel.get()) || !midi->CanUndo()) {
    m_composite.reset();
    return FALSE;
  }
  m_composite->Add(midi.release());
  if (!BounceAudioTracks()) {
    m_composite->UndoAndClear();
    m_composite.reset();
    return FALSE;
  }
  if (m_deleteSel->IsAnythingSelected()) {
    CCmdCutOrDeleteProps options;
    options.Set(CCmdCutOrDeleteProps::kEvents, true);
    for (int off : {CCmdCutOrDeleteProps::kTempo, CCmdCutOrDeleteProps::kMeter, CCmdCutOrDeleteProps::kMarkers,
                    CCmdCutOrDeleteProps::kTrackAutomation, CCmdCutOrDeleteProps::kIncludeOverlaps,
                    CCmdCutOrDeleteProps::kWholeMeasures}) {
      options.Set(off, false);
    }
    auto erase = std::make_unique<CCmdDelete>(seq);
    if (!erase->ExecuteWithOptions(m_deleteSel.get(), options) || !erase->CanUndo()) {
      m_composite->UndoAndClear();
      m_composite.reset();
      return FALSE;
    }
    m_composite->Add(erase.release());
  }
  return TRUE;
}

BOOL CCmdBounceToClips::BounceAudioTracks() {
  CSeq* seq = m_audioSel->GetSeq();
  std::vector<std::pair<int, CTrack*>> tracks;
  for (int i = 0; i < seq->GetChildren()->GetCount(); ++i) {
    CTrack* track = seq->GetChildren()->GetItem(i);
    if (track != nullptr && m_audioSel->IsTrackSelected(track->GetId())) tracks.emplace_back(track->GetId(), track);
  }
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    if (Visit(m_audioSel.get(), it->second) != kVisitNext) return FALSE;
  }
  return TRUE;
}

int CCmdBounceToClips::Visit(CSelection*, CTrack* track) {
  if (track == nullptr || track->GetPort() >= 0) return kVisitNext;
  CSeq* seq = m_audioSel->GetSeq();
  CTrkEvtSelection fresh(seq, m_pDoc);
  auto bounce = std::make_unique<CCmdAudBounceToClip>();
  CMixdownParams& params = bounce->GetParams();
  const int bus = PortToAudioBus(track->GetPort());
  params.sources.SetAt(bus < 0 ? 0 : bus, bus < 0 ? 0 : bus);
  params.channelFormat = 2;
  params.destinationTrack = track->GetId();
  bool any = false;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    if (stream == nullptr || stream->GetContentType() != CStream::kContentAudio) continue;
    if (m_audioSel->FindEvtSel(stream) == nullptr || m_audioSel->FindEvtSel(stream)->IsEmpty()) continue;
    if (!fresh.SelectClip(stream) || !m_deleteSel->SelectClip(stream)) return kVisitStop;
    for (int e = 0; e < stream->GetEventCount(); ++e) {
      const CEvent* event = stream->GetChildAt(e);
      const CAudEvent* clip = event != nullptr ? event->GetAudEvent() : nullptr;
      if (clip != nullptr && clip->GetInterleave() == 2) params.channelFormat = 0;
    }
    any = true;
  }
  if (!any) return kVisitNext;
  if (!bounce->ExecuteWithoutDialog(&fresh) || !bounce->CanUndo()) return kVisitStop;
  m_composite->Add(bounce.release());
  return kVisitNext;
}

namespace kv::clips {

double GetGroovePitch(CStream* stream) {
  const CStreamLoopRemix* remix = stream != nullptr ? stream->GetLoopRemix() : nullptr;
  return remix != nullptr ? remix->GetFinePitch() : 1.0;
}

}  // namespace kv::clips
