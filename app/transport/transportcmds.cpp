#include "app/transport/transportcmds.h"
#include "app/transport/loopcmds.h"
#include "audio/base/audenginedoc.h"

#include <cstdio>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/shell/transportflags.h"
#include "app/transport/recording.h"
#include "app/transport/recordopts.h"
#include "app/transport/transportport.h"
#include "app/undo/undoaction.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"

using kv::transport::Host;
using kv::transport::Port;

namespace {
BOOL g_foregroundForSmpte = TRUE;
BOOL g_automationRequested = FALSE;

std::string Text(UINT id, const char* fallback) { return kv::undo::ResourceName(id, fallback); }

LONG NowTick(CSeq* seq) { return seq != nullptr ? static_cast<LONG>(seq->GetNow()) : 0; }
}  // namespace

BOOL AutomationRequestedAtStart() { return g_automationRequested; }

CTransportFlags& TransportFlags() {
  static CTransportFlags flags;
  return flags;
}

void ForEachTrack(CSeq* seq, const std::function<void(int, CTrack*)>& visit) {
  if (seq == nullptr) return;
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) {
    doc->RebuildTrackMap();
    const auto map = doc->GetTrackMap();
    for (const auto& [index, track] : map) visit(index, track);
    return;
  }
  for (int index = 0; index < 2048; ++index) {
    if (CTrack* track = seq->GetTrack(index)) visit(index, track);
  }
}

CSeq* GetCurrentSeq() {
  if (g_bPlaying) return Port().GetActiveSeq();
  return GetActiveSeq();
}

// ---- the advise sink ----

IOurStartPlayAdvise::IOurStartPlayAdvise() : m_bForeground(g_foregroundForSmpte) {
  const std::string sync = Text(17203, "Synchronisiere mit");
  std::snprintf(m_format, sizeof m_format, "%s %%02u:%%02u:%%02u:%%02u.", sync.c_str());
}

IOurStartPlayAdvise::~IOurStartPlayAdvise() {
  if (Host().IsModalWait()) Host().LeaveModalWait();
}

void IOurStartPlayAdvise::SetForegroundForSmpte(BOOL on) { g_foregroundForSmpte = on ? TRUE : FALSE; }

BOOL IOurStartPlayAdvise::Prompt(const char* text) {
  if (!Host().IsModalWait()) Host().EnterModalWait();
  if (text != nullptr) Host().ShowModalWaitPrompt(text);
  return Host().PollModalWaitCancel() ? 1 : 0;
}

BOOL IOurStartPlayAdvise::OnCountIn(int measure) {
  if (measure == m_lastMeasure) return Prompt(nullptr);
  m_lastMeasure = measure;
  char text[160];
  std::snprintf(text, sizeof text, "%s %d", Text(17201, "Einzählen").c_str(), measure + 1);
  return Prompt(text);
}

BOOL IOurStartPlayAdvise::OnWaitMidiSync() { return Prompt(Text(17210, "Warte auf MIDI-Sync").c_str()); }

BOOL IOurStartPlayAdvise::OnWaitSmpte(int /*smpteFormat*/) {
  // The active sequence's own format code decides the text.
  int format = 3;
  CSeq* seq = Port().GetActiveSeq() != nullptr ? Port().GetActiveSeq() : GetActiveSeq();
  if (seq != nullptr && seq->GetTempoMap() != nullptr) format = seq->GetTempoMap()->GetSmpteFormat();
  switch (format) {
    case 0: return Prompt(Text(17211, "Warte auf 24 Frame SMPTE/MTC").c_str());
    case 1: return Prompt(Text(17212, "Warte auf 25 Frame SMPTE/MTC").c_str());
    case 2: return Prompt(Text(17214, "Warte auf 30 Drop-frame SMPTE/MTC").c_str());
    default: return Prompt(Text(17213, "Warte auf 30 Frame (Nondrop) SMPTE/MTC").c_str());
  }
}

BOOL IOurStartPlayAdvise::OnSmptePosition(int hours, int minutes, int seconds, int frames) {
  if (frames == m_lastFrame) return Prompt(nullptr);
  if (m_lastFrame == -1 && m_bForeground) Host().BringToForeground();
  char text[192];
  std::snprintf(text, sizeof text, m_format, static_cast<unsigned>(hours), static_cast<unsigned>(minutes),
                static_cast<unsigned>(seconds), static_cast<unsigned>(frames));
  m_lastFrame = frames;
  return Prompt(text);
}

BOOL IOurStartPlayAdvise::OnWaitSync() { return Prompt(nullptr); }

// ---- commands ----

BOOL CanPlay() { return GetActiveSeq() != nullptr ? TRUE : FALSE; }
BOOL CanStop() { return g_bPlaying; }

void OnPlay() {
  if (g_bPlaying) {
    StopTransport(TRUE);
    return;
  }
  CSeq* seq = GetActiveSeq();
  if (seq == nullptr) return;
  if (seq->m_nClock == CSeq::kClockSmpte) seq->SetClock(NeedsAudioClock(seq) ? CSeq::kClockAudio : CSeq::kClockInternal);
  StartPlay();
}

void OnMtcPlay() {
  TransportFlags().m_bMtcPlayPending = FALSE;
  if (g_bPlaying) {
    StopTransport(TRUE);
  } else {
    StartPlay();
  }
}

void OnStop() { StopTransport(TRUE); }

void StartPlay(CSeq* seq) {
  if (seq == nullptr) seq = GetActiveSeq();
  if (seq == nullptr) return;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  // The timing source follows the clock as it is now; the next start uses internal or audio.
  Port().SetActiveSeq(seq, TRUE);
  seq->SetClock(NeedsAudioClock(seq) ? CSeq::kClockAudio : CSeq::kClockInternal);
  if (seq->GetEndTick(0) < seq->GetNow()) seq->SetNow(0);
  StartTransport(seq, nullptr, FALSE);
  if (doc != nullptr && g_bPlaying) {
    Host().NotifyConsoleViews(doc, TRUE);
    Host().NotifyTrackViews(doc, TRUE);
  }
}

BOOL NeedsAudioClock(CSeq* seq) {
  BOOL needs = FALSE;
  ForEachTrack(seq, [&](int, CTrack* track) {
    if (needs || track->GetPort() >= 0 || track->GetStrip().GetArchive() != 0) return;
    if (track->GetStrip().GetArm() != 0 && track->GetStrip().GetInput() != -1) {
      needs = TRUE;
      return;
    }
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      if (streams->GetItem(i)->GetAudioEventCount() > 0) {
        needs = TRUE;
        return;
      }
    }
  });
  return needs;
}

BOOL StartTransport(CSeq* seq, std::int32_t* startTick, BOOL activate) {
  if (g_bPlaying) return 0;
  if (Host().PlayListNotify(0) == 0) {
    if (activate) Port().SetActiveSeq(seq, TRUE);
    Port().SetNextSeq(nullptr);
  } else if (CSeq* active = Port().GetActiveSeq()) {
    seq = active;
  }
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  Host().SetActiveHardwareDoc(doc);
  if (doc != nullptr) Port().SetRecordInput(doc->GetCurrentTrack());
  // Starves before this start are taken as seen, by the document and by the status bar.
  if (CAudEngineDocument* audio = kv::transportcmd::EngineDocument(seq)) audio->SetStarved(0);
  Host().AcknowledgeDropout();
  if (doc != nullptr) BeginAutomationRecordUndo(doc, 0);
  g_automationRequested = Port().IsAutomationRecording();
  {
    IOurStartPlayAdvise advise;
    g_bPlaying = Port().Start(&advise, startTick) ? TRUE : FALSE;
  }
  if (Host().IsModalWait()) Host().LeaveModalWait();
  if (!g_bPlaying) {
    if (doc != nullptr) AfterTransportStop(doc, TRUE);
  } else {
    Host().PostTransportState(1, NowTick(seq));
    if (seq != nullptr && seq->GetMarkerMap() != nullptr) seq->GetMarkerMap()->NextNameGroup();
    Host().PlayListNotify(1);
  }
  return g_bPlaying;
}

void StopTransport(BOOL user) {
  if (!g_bPlaying) return;
  CSeq* seq = Port().GetActiveSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (g_bRecording && seq != nullptr) StopRecordingPass(seq, TRUE);
  Port().Stop(FALSE);
  g_bPlaying = FALSE;
  g_bRecording = FALSE;
  if (doc != nullptr) {
    Host().NotifyTrackViews(doc, FALSE);
    AfterTransportStop(doc, FALSE);
  }
  Port().AudDisableAutoPunch();
  Host().RefreshPanelWindows();
  if (seq != nullptr) {
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    if (shuttle.m_bRewindOnStop != 0 && (seq->m_nClock == CSeq::kClockInternal || seq->m_nClock == CSeq::kClockAudio))
      seq->Rewind();
  }
  Host().PostTransportState(0, NowTick(seq));
  if (doc != nullptr) Host().NotifyConsoleViews(doc, FALSE);
  Host().PlayListNotify(user ? 4 : 3);
}

void OnRewind() {
  StopTransport(TRUE);
  CSeq* seq = Port().GetActiveSeq();
  if (seq == nullptr) return;
  seq->Rewind();
  if (seq->GetShuttleProps().m_bEndlessLoop != 0 && Host().IsShiftDown()) StartTransport(seq, nullptr, TRUE);
}

void OnTransportIdle(DWORD nowMs) {
  static DWORD lastMeters = 0;
  static bool metered = false;
  if (!metered || nowMs - lastMeters > 500) {
    Host().UpdateMeters();
    lastMeters = nowMs;
    metered = true;
  }
  const BOOL dropout = Host().IsDropoutShown();
  const int result = Port().Poll();
  if (result == 2) {
    Host().PlayListNotify(2);
    return;
  }
  if (result != 1 || !g_bPlaying) return;
  CSeq* seq = Port().GetActiveSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (g_bRecording && seq != nullptr) StopRecordingPass(seq, FALSE);
  if (dropout) Port().AudStop(1, 0);
  g_bRecording = FALSE;
  g_bPlaying = FALSE;
  if (doc != nullptr) AfterTransportStop(doc, FALSE);
  Host().RefreshPanelWindows();
  if (Host().PlayListNotify(3) != 0) return;
  if (seq != nullptr) {
    const CSeqShuttleProps shuttle = seq->GetShuttleProps();
    const BOOL ownClock = seq->m_nClock == CSeq::kClockInternal || seq->m_nClock == CSeq::kClockAudio;
    if (shuttle.m_bRewindOnStop != 0 && ownClock) seq->Rewind();
    const BOOL emptyLoop = ownClock && shuttle.m_bStopAtEnd != 0 && shuttle.m_llLoopStart == shuttle.m_llLoopEnd;
    if (shuttle.m_bEndlessLoop != 0 && !dropout && !emptyLoop) StartTransport(seq, nullptr, TRUE);
  }
  if (doc != nullptr) {
    Host().NotifyConsoleViews(doc, FALSE);
    Host().NotifyTrackViews(doc, FALSE);
  }
  Host().PostTransportState(0, NowTick(seq));
}
