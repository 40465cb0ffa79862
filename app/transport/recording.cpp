#include "app/transport/recording.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/shell/transportflags.h"
#include "app/transport/recordopts.h"
#include "app/transport/recordtakes.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "app/undo/composite.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/duperswapper.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/streamundo.h"
#include "app/undo/undoaction.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

using kv::transport::Host;
using kv::transport::Port;

namespace {

struct DocRecording {
  std::vector<ReplacedRange> ranges;
  int takes = 0;
};
std::map<CKorvantaDoc*, DocRecording>& Recordings() {
  static std::map<CKorvantaDoc*, DocRecording> all;
  return all;
}

bool g_failNextResult = false;

std::string Text(UINT id, const char* fallback) { return kv::undo::ResourceName(id, fallback); }

BOOL IsMidiTrack(CTrack* track) { return track != nullptr && track->GetPort() >= 0 ? TRUE : FALSE; }

CUndoComposite* NewResultComposite() {
  if (g_failNextResult) {
    g_failNextResult = false;
    return nullptr;
  }
  return new (std::nothrow) CUndoComposite(Text(17198, "Aufnehmen"));
}

// What must end with every stop, whatever else failed: no replace mute left, the temporarily
// armed track disarmed, no replaced range left.
void EndPassState(CKorvantaDoc* doc, CSeq* seq, BOOL armedAtStop) {
  if (armedAtStop && seq->m_pAutoArmedTrack != nullptr) {
    CTrack* track = seq->m_pAutoArmedTrack;
    seq->m_pAutoArmedTrack = nullptr;
    track->GetStrip().SetArm(0);
    doc->NotifyViews(nullptr, 6, static_cast<LONG>(TrackIndexOf(seq, track)));
  }
  std::vector<CTrack*> tracks;
  ForEachTrack(seq, [&](int, CTrack* track) { tracks.push_back(track); });
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) SetReplaceMute(*it, FALSE);
  ReplacedRanges(doc).clear();
}

// The old material under the punch range wiped on every target as one step "Auto-Punch"; FALSE
// when it could not be built (what was done is rolled back).
BOOL WipePunchRange(CKorvantaDoc* doc, BOOL anyArmed, int current) {
  CSeq* seq = doc->GetSeq();
  auto* composite = new (std::nothrow) CUndoComposite(17204u);
  if (composite == nullptr) return FALSE;
  CDocSelection* holder = doc->GetDocSelection();
  std::vector<std::pair<int, CTrack*>> tracks;
  ForEachTrack(seq, [&](int index, CTrack* track) { tracks.emplace_back(index, track); });
  for (const auto& [index, track] : tracks) {
    const CXStrip& strip = track->GetStrip();
    const BOOL noInput = strip.GetInput() == -1 && strip.GetInputFlags() == 0;
    if (!IsRecordTarget(track) && !(!anyArmed && index == current && noInput)) continue;
    auto* action = new (std::nothrow) CUndoDupeAndSwap(17204, doc);
    CTrack* copy = nullptr;
    if (action != nullptr && holder != nullptr && action->MakeSnapshot(holder->GetSelection()))
      copy = action->GetSnapshot()->DupeTrack(track);
    if (copy != nullptr) {
      // The snapshot's track copy comes without streams: each stream is copied as it is wiped.
      std::vector<CStream*> originals;
      KVArray<CStream*>* streams = track->GetStreams();
      for (int i = 0; i < streams->GetCount(); ++i) originals.push_back(streams->GetItem(i));
      for (CStream* original : originals) {
        CStream* working = action->GetSnapshot()->DupeStream(original);
        if (working == nullptr) {
          copy = nullptr;
          break;
        }
        WipeStreamRange(action->GetSnapshot(), working, seq->m_punchIn, seq->m_punchOut);
      }
    }
    if (copy == nullptr || !action->CommitWithoutHistory() || !composite->Add(action)) {
      delete action;
      composite->UndoAndClear();
      delete composite;
      return FALSE;
    }
  }
  doc->GetUndoHistory().Add(composite);
  return TRUE;
}

}  // namespace

namespace kv::transport {
void FailNextResultAllocation() { g_failNextResult = true; }
}  // namespace kv::transport

std::vector<ReplacedRange>& ReplacedRanges(CKorvantaDoc* doc) { return Recordings()[doc].ranges; }

void AddReplacedRange(CKorvantaDoc* doc, const ReplacedRange& range) {
  auto& list = ReplacedRanges(doc);
  auto at = std::upper_bound(list.begin(), list.end(), range,
                             [](const ReplacedRange& a, const ReplacedRange& b) { return a.start < b.start; });
  list.insert(at, range);
}

int& TakeCounter(CKorvantaDoc* doc) { return Recordings()[doc].takes; }

BOOL IsRecordTarget(CTrack* track) {
  if (track == nullptr) return FALSE;
  const CXStrip& strip = track->GetStrip();
  if (strip.GetArm() != 0) {
    return track->GetPort() < 0 ? (strip.GetInput() != -1 ? TRUE : FALSE) : (strip.GetInputFlags() != 0 ? TRUE : FALSE);
  }
  if (!TransportFlags().m_bAllowUnarmedRecord || track->GetPort() < 0) return FALSE;
  CSeq* seq = track->GetStripSeq() != nullptr ? track->GetStripSeq()->AsSeq() : nullptr;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr || seq->GetArmedCount() != 0) return FALSE;
  return doc->GetCurrentTrack() == TrackIndexOf(seq, track) ? TRUE : FALSE;
}

BOOL HasArmedAudioInput(CSeq* seq) {
  BOOL found = FALSE;
  ForEachTrack(seq, [&](int, CTrack* track) {
    if (track->GetStrip().GetArm() != 0 && track->GetPort() < 0 && track->GetStrip().GetInput() >= 0) found = TRUE;
  });
  return found;
}

void SetReplaceMute(CTrack* track, BOOL on) {
  if (track == nullptr) return;
  if (on) {
    track->ChangeMuteFlags(8, 0);
  } else {
    track->ChangeMuteFlags(0, 8);
  }
}

BOOL CanRecord() {
  CSeq* seq = GetActiveSeq();
  if (seq == nullptr) return FALSE;
  if (seq->GetArmedCount() > 0) return TRUE;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (!TransportFlags().m_bAllowUnarmedRecord || doc == nullptr) return FALSE;
  CTrack* current = seq->GetTrack(doc->GetCurrentTrack());
  return IsMidiTrack(current) && doc->GetCurrentTrack() != CTrack::kHiddenIndex ? TRUE : FALSE;
}

void OnRecord() {
  CSeq* seq = GetCurrentSeq();
  if (seq == nullptr) return;
  if (seq->m_bAutoPunch != 0) {
    if (g_bRecording) {
      StopTransport(TRUE);
      return;
    }
    if (g_bPlaying) {
      Host().Beep();
      return;
    }
  } else if (g_bRecording) {
    StopRecordingPass(Port().GetActiveSeq(), TRUE);
    return;
  }
  StartRecordingPass();
}

void StartRecordingPass() {
  if (g_bRecording) return;
  const BOOL playing = g_bPlaying;
  CSeq* seq = playing ? Port().GetActiveSeq() : GetActiveSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (seq == nullptr || doc == nullptr) return;
  const int current = doc->GetCurrentTrack();
  const BOOL autoPunch = seq->m_bAutoPunch != 0 ? TRUE : FALSE;
  if (autoPunch) {
    // An auto-punch pass starts only from a stopped transport.
    if (playing) return;
    Port().AudEnableAutoPunch(seq->m_punchIn, seq->m_punchOut);
  }
  const BOOL audioInput = HasArmedAudioInput(seq);
  if (audioInput) Port().AudBeginStartRecord();
  if (!playing) Port().SetActiveSeq(seq, TRUE);
  Port().StartRecording();
  g_bRecording = TRUE;

  BOOL anyArmed = seq->GetArmedCount() > 0 ? TRUE : FALSE;
  CTrack* currentTrack = seq->GetTrack(current);
  if (!anyArmed && currentTrack != nullptr && currentTrack->GetPort() >= 0) {
    currentTrack->GetStrip().SetArm(1);
    seq->m_pAutoArmedTrack = currentTrack;
    doc->NotifyViews(nullptr, 6, static_cast<LONG>(current));
    anyArmed = TRUE;
  }
  std::int32_t startTick = 0;
  BOOL failed = FALSE;
  BOOL punchFiled = FALSE;
  if (autoPunch) {
    Port().SetPunchRange(static_cast<std::int32_t>(seq->m_punchIn >> 16), RoundUTicks(seq->m_punchOut));
    if (WipePunchRange(doc, anyArmed, current)) {
      punchFiled = TRUE;
    } else {
      failed = TRUE;
    }
  } else {
    Port().ClearPunchRange();
  }
  if (!failed && !playing) {
    if (StartTransport(seq, &startTick, FALSE) == 0) failed = TRUE;
  } else if (!failed) {
    startTick = static_cast<std::int32_t>(seq->GetNow());
  }
  if (failed) {
    if (Port().IsRecording()) Port().StopRecording();
    Port().ClearPunchRange();
    Port().AudDisableAutoPunch();
    AfterTransportStop(doc, TRUE);
    if (punchFiled) doc->GetUndoHistory().Undo();
    g_bRecording = FALSE;
    return;
  }
  if (seq->m_bRecordReplace != 0 && !autoPunch) {
    ForEachTrack(seq, [&](int index, CTrack* track) {
      if (IsRecordTarget(track) || (!anyArmed && index == current)) SetReplaceMute(track, TRUE);
    });
    if (!audioInput) AddReplacedRange(doc, {current, static_cast<LONGLONG>(startTick) << 16, kOpenRangeEnd});
  }
  Host().NotifyConsoleViews(doc, TRUE);
  if (!playing) Host().NotifyTrackViews(doc, TRUE);
}

void StopRecordingPass(CSeq* seq, BOOL stop) {
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (seq == nullptr || doc == nullptr) return;
  const BOOL audio = HasArmedAudioInput(seq);
  if (seq->m_bRecordReplace != 0 && seq->m_bAutoPunch == 0) {
    const LONGLONG now = seq->GetNow();
    CStream* pass = nullptr;
    if (Port().IsRecording()) {
      pass = Port().GetCurrentRecordPass();
    } else {
      const auto streams = Port().GetRecordStreams();
      if (!streams.empty()) pass = streams.back();
    }
    if (pass != nullptr) SetReplaceMute(pass->GetTrack(), FALSE);
    ForEachTrack(seq, [&](int, CTrack* track) {
      if (IsRecordTarget(track)) SetReplaceMute(track, FALSE);
    });
    auto& ranges = ReplacedRanges(doc);
    if (!audio && !ranges.empty()) ranges.back().end = now << 16;
  }
  if (stop) {
    Port().StopRecording();
    Port().ClearPunchRange();
    g_bRecording = FALSE;
  }
  Host().NotifyConsoleViews(doc, FALSE);
  Host().NotifyTrackViews(doc, FALSE);
}

void AfterTransportStop(CKorvantaDoc* doc, BOOL startFailed) {
  CSeq* seq = doc->GetSeq();
  EndAutomationRecordUndo(doc, startFailed || !AutomationRequestedAtStart());
  if (seq->m_nClock == CSeq::kClockAudio) {
    unsigned code = 0;
    LONG hr = 0;
    if (AudGetLastError(&code, &hr) == 17 && code == 0x106) Host().ShowWarningId(16887);
  }
  const BOOL armedAtStop = seq->GetArmedCount() > 0 ? TRUE : FALSE;
  CUndoComposite* composite = NewResultComposite();
  if (composite == nullptr) {
    Host().ShowWarningId(17146);
    // The recorded data stays where the engines put it; the pass's own state still ends.
    Port().ClearRecordStreams();
    EndPassState(doc, seq, armedAtStop);
    return;
  }
  // Collect the recorded streams.
  const int passes = Port().GetLoopPassCount();
  std::vector<CStream*> recorded;
  int highest = 0;
  for (CStream* stream : Port().GetRecordStreams()) {
    if (stream == nullptr) continue;
    recorded.push_back(stream);
    highest = std::max(highest, stream->GetRecordPass());
  }
  Port().ClearRecordStreams();
  if (seq->m_bRecordReplace != 0 && seq->m_bTakesInOwnTracks == 0 && passes > 1) {
    std::vector<CStream*> last;
    for (CStream* stream : recorded) {
      if (stream->GetRecordPass() == highest) {
        last.push_back(stream);
      } else {
        CStream::Destroy(stream);
      }
    }
    recorded.swap(last);
  }
  NameTakes(doc, recorded, passes);
  std::vector<CStream*> created;
  DistributeRecordedMidi(doc, recorded, created);
  // Streams of unarmed tracks are kept only for an unarmed MIDI recording; armed audio tracks
  // keep only audio events.
  std::vector<CStream*> kept;
  for (CStream* stream : recorded) {
    CTrack* track = stream->GetTrack();
    const BOOL armed = track != nullptr && track->GetStrip().GetArm() != 0;
    if (!armed) {
      if (TransportFlags().m_bAllowUnarmedRecord && IsMidiTrack(track) && !armedAtStop) {
        kept.push_back(stream);
      } else {
        CStream::Destroy(stream);
      }
      continue;
    }
    if (!IsMidiTrack(track)) {
      for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
        LONGLONG at = 0;
        CEvent* event = stream->GetEventAtUTicks(i, &at);
        if (event != nullptr && event->GetKind() != CEvent::kAudio) stream->RemoveEvents(i, 1, 0);
      }
      if (stream->GetEventCount() == 0) {
        CStream::Destroy(stream);
        continue;
      }
    }
    kept.push_back(stream);
  }
  kept.insert(kept.end(), created.begin(), created.end());
  const BOOL ownTracks = passes > 1 && seq->m_bTakesInOwnTracks != 0;
  if (ownTracks) InsertTakeTracks(passes - 1, doc, kept, composite);
  BOOL added = composite->GetCount() > 0 ? TRUE : FALSE;
  if (seq->m_bRecordReplace != 0 && seq->m_bAutoPunch == 0 && HasArmedAudioInput(seq)) {
    for (CStream* stream : kept) {
      const int index = TrackIndexOf(seq, stream->GetTrack());
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        LONGLONG at = 0;
        CEvent* event = stream->GetEventAtUTicks(i, &at);
        if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
        CXTime start, end;
        stream->GetTimeRange(&start, &end, 1);
        AddReplacedRange(doc, {index, start.GetUTicks(), end.GetUTicks()});
      }
    }
  }
  if (!ReplacedRanges(doc).empty()) {
    auto* wipe = new (std::nothrow) CUndoWipe();
    if (wipe == nullptr) {
      Host().ShowWarningId(17146);
    } else {
      const std::set<CStream*> recordedSet(kept.begin(), kept.end());
      if (wipe->Wipe(doc, recordedSet)) {
        composite->Add(wipe);
        added = TRUE;
      } else {
        delete wipe;
      }
    }
    ReplacedRanges(doc).clear();
  }
  if (!kept.empty()) {
    if (ownTracks) {
      doc->NotifyViews(nullptr, 14, static_cast<LONG>(-1));
    } else {
      std::set<int> tracks;
      for (CStream* stream : kept) tracks.insert(TrackIndexOf(seq, stream->GetTrack()));
      for (int index : tracks) doc->NotifyViews(nullptr, 14, static_cast<LONG>(index));
    }
    auto* action = new (std::nothrow) CUndoRecording(doc, kept);
    if (action == nullptr) {
      Host().ShowWarningId(17146);
    } else {
      composite->Add(action);
      added = TRUE;
    }
  }
  EndPassState(doc, seq, armedAtStop);
  if (added) {
    doc->GetUndoHistory().Add(composite);
  } else {
    delete composite;
  }
}
