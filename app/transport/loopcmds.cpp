#include "app/transport/loopcmds.h"

#include "app/transport/autoshuttledlg.h"
#include "platform/ui/app.h"

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "audio/base/audenginedoc.h"
#include "automation/automation.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/seqsettings.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/transport.h"
#include "midi/transportedit.h"

namespace kv::transportcmd {

namespace {

AutoShuttleDialog& ShuttleDialog() {
  static AutoShuttleDialog dialog;
  return dialog;
}

AutoShuttleDialog& DefaultShuttleDialog() {
  static AutoShuttleDialog dialog = [](CSeq* seq, AutoShuttleValues* values) {
    return CAutoShuttleDlg::Run(seq, values, AfxGetMainWnd());
  };
  return dialog;
}

void NotifyLoopChanged(CSeq* seq) {
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(nullptr, 1, static_cast<LONG>(-1));
}

// Whether the audio document's connection groups are there and a search of them finds no mixer
// connection; a failed search counts as finding one.
bool HasNoMixerConnections(CAudEngineDocument* audio) {
  if (audio == nullptr) return false;
  IParamConnectionGroups* raw = nullptr;
  if (FAILED(audio->GetParamConnectionGroups(&raw)) || raw == nullptr) return false;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(raw);
  GUID type = GUID_AudMixConnection, container = GUID_NULL, guid = GUID_NULL, category = GUID_NULL, cls = GUID_NULL,
       parameter = GUID_NULL;
  IEnumParamConnections* found = nullptr;
  ULONG count = 0;
  const HRESULT hr = groups->FindConnectionsByAttribute(&type, &container, static_cast<INT>(0x80000000), &guid, &category,
                                                        &cls, &parameter, 0xFFFFFFFF, nullptr, &found, &count);
  if (found != nullptr) found->Release();
  return SUCCEEDED(hr) && count == 0;
}

}  // namespace

FrameHooks& Hooks() {
  static FrameHooks hooks;
  return hooks;
}

CSeq* CurrentSeq() { return g_bPlaying ? CTransport::GetTransportSeq() : GetActiveSeq(); }

CAudEngineDocument* EngineDocument(CSeq* seq) {
  if (seq == nullptr) return nullptr;
  auto* bridge = dynamic_cast<CSeqAudBridge*>(seq->GetAudBridge());
  return bridge != nullptr ? dynamic_cast<CAudEngineDocument*>(bridge->GetAudDocument()) : nullptr;
}

void ApplyShuttleProps(CSeq* seq, const CSeqShuttleProps& props) {
  if (seq == nullptr) return;
  // Only a sequence without audio, soft synths or mixer automation can change its loop under a
  // running transport.
  const bool quiet = !seq->HasAudio() && seq->GetSoftSynthOutputs().GetCount() == 0 && HasNoMixerConnections(EngineDocument(seq));
  if (quiet) {
    seq->SetShuttleProps(props);
    return;
  }
  CTransportEditGuard guard(seq);
  seq->SetShuttleProps(props);
}

// ---- markers -------------------------------------------------------------------------------------

namespace {

void JumpToMarker(CSeq* seq, CMarkerMap* markers, int index) {
  const LONGLONG t = markers->GetMarkerTime(markers->GetAt(index));
  CTransportEditGuard guard(seq);
  seq->SetNowTime(CXTime(seq->GetTimeServer(), XTimeUTicks{t}));
}

}  // namespace

BOOL CanJumpToMarker() {
  CSeq* seq = CurrentSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  return markers != nullptr && markers->GetCount() > 0 ? TRUE : FALSE;
}

void OnNextMarker() {
  CSeq* seq = CurrentSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || markers->GetCount() == 0) return;
  const LONGLONG now = static_cast<LONGLONG>(seq->GetNow()) * kUTicksPerTick;
  int target = 0;
  if (now >= markers->GetMarkerTime(markers->GetAt(0))) target = markers->FindIndexAt(now) + 1;
  if (target >= markers->GetCount()) return;
  JumpToMarker(seq, markers, target);
}

void OnPrevMarker() {
  CSeq* seq = CurrentSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || markers->GetCount() == 0) return;
  const TIME now = seq->GetNow();
  // The marker index search answers 0 before the first marker: only a marker at or before the
  // tick counts.
  const int target = markers->IndexAtTicks(now - 1);
  if (target < 0 || markers->GetMarkerTime(markers->GetAt(target)) > static_cast<LONGLONG>(now - 1) * kUTicksPerTick) return;
  JumpToMarker(seq, markers, target);
}

// ---- loop ----------------------------------------------------------------------------------------

BOOL CanEditLoop() { return CurrentSeq() != nullptr && !g_bRecording ? TRUE : FALSE; }

BOOL IsLoopOn() {
  CSeq* seq = CurrentSeq();
  return seq != nullptr && seq->GetShuttleProps().IsLoopOn() ? TRUE : FALSE;
}

void OnLoopToggle() {
  CSeq* seq = CurrentSeq();
  if (seq == nullptr || g_bRecording) return;
  CSeqShuttleProps props = seq->GetShuttleProps();
  const BYTE on = props.IsLoopOn() ? 0 : 1;
  props.m_bStopAtEnd = on;
  props.m_bEndlessLoop = on;
  ApplyShuttleProps(seq, props);
  NotifyLoopChanged(seq);
}

void OnLoopFromSelection() {
  CSeq* seq = CurrentSeq();
  if (seq == nullptr || g_bRecording) return;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return;
  CXTime from;
  CXTime thru;
  selection->GetStartTime(from);
  selection->GetEndTime(thru);
  CSeqShuttleProps props = seq->GetShuttleProps();
  props.m_llLoopStart = from.GetUTicks();
  props.m_llLoopEnd = thru.GetUTicks();
  props.m_bStopAtEnd = 1;
  props.m_bEndlessLoop = 1;
  ApplyShuttleProps(seq, props);
  NotifyLoopChanged(seq);
}

void InstallAutoShuttleDialog(AutoShuttleDialog dialog) { ShuttleDialog() = std::move(dialog); }

BOOL CanLoopAutoShuttle(CKorvantaDoc* doc) { return doc != nullptr && doc->GetSeq() != nullptr && !g_bRecording ? TRUE : FALSE; }

void OnLoopAutoShuttle(CKorvantaDoc* doc) {
  if (!CanLoopAutoShuttle(doc)) return;
  CSeq* seq = doc->GetSeq();
  CSeqShuttleProps props = seq->GetShuttleProps();
  AutoShuttleValues values;
  values.rewindOnStop = props.m_bRewindOnStop != 0;
  values.stopAtEnd = props.m_bStopAtEnd != 0;
  values.endlessLoop = props.m_bEndlessLoop != 0;
  // A loop that is off opens as one that is on: the dialog is how it is switched on.
  if (!values.stopAtEnd && !values.endlessLoop) {
    values.stopAtEnd = values.endlessLoop = TRUE;
    values.rewindOnStop = FALSE;
  }
  values.startTicks = UTicksToTicks(props.m_llLoopStart);
  values.endTicks = UTicksToTicks(props.m_llLoopEnd);
  const AutoShuttleDialog& dialog = ShuttleDialog() ? ShuttleDialog() : DefaultShuttleDialog();
  if (!dialog(seq, &values)) return;
  props.m_bRewindOnStop = values.rewindOnStop ? 1 : 0;
  props.m_bStopAtEnd = values.stopAtEnd ? 1 : 0;
  props.m_bEndlessLoop = values.endlessLoop ? 1 : 0;
  props.m_llLoopStart = static_cast<LONGLONG>(values.startTicks) * kUTicksPerTick;
  props.m_llLoopEnd = static_cast<LONGLONG>(values.endTicks) * kUTicksPerTick;
  ApplyShuttleProps(seq, props);
  doc->NotifyViews(nullptr, 1, static_cast<LONG>(-1));
}

// ---- audio engine and tempo factors ----------------------------------------------------------------

BOOL CanSwitchAudioEngine() { return CTransport::GetTransportSeq() != nullptr && !g_bPlaying && !g_bRecording ? TRUE : FALSE; }

BOOL IsAudioRunning() {
  CAudEngineDocument* audio = EngineDocument(CTransport::GetTransportSeq());
  KVComPtr<IAudFilterGraph> graph = audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  return graph && !graph->IsStopped() ? TRUE : FALSE;
}

void SwitchAudioEngine(IAudFilterGraph* graph, const std::function<void(int starved)>& setStarved, CKorvantaDoc* active) {
  if (active != nullptr) active->NotifyViews(nullptr, 28, static_cast<LONG>(0));
  const BOOL stopped = graph->IsStopped();
  graph->Invalidate();
  // A stop while running counts as a dropout so that a playing transport stops at its next poll.
  setStarved(stopped ? 0 : 1);
  if (Hooks().acknowledgeDropout) Hooks().acknowledgeDropout();
  if (active != nullptr) active->NotifyViews(nullptr, 29, static_cast<LONG>(0));
}

BOOL ReconnectAudioGraph(CKorvantaDoc* active, IAudFilterGraph* graph, CAudEngineDocument* audio, BOOL hardwareReleased) {
  if (g_bPlaying || active == nullptr || graph == nullptr || audio == nullptr || hardwareReleased) return FALSE;
  // A starve not yet acknowledged holds the retry off: a graph that failed to connect is not
  // built again at every idle pass.
  if (!graph->IsDisconnected() || audio->IsStarved() || CTransportEditGuard::Depth() > 0) return FALSE;
  active->NotifyViews(nullptr, 28, static_cast<LONG>(0));
  if (SUCCEEDED(graph->SetDocument(audio))) graph->Connect();
  active->NotifyViews(nullptr, 29, static_cast<LONG>(0));
  return TRUE;
}

void OnAudioEngine() {
  CAudEngineDocument* audio = EngineDocument(CTransport::GetTransportSeq());
  KVComPtr<IAudFilterGraph> graph = audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  if (!graph) return;
  SwitchAudioEngine(graph.Get(), [audio](int starved) { audio->SetStarved(starved); },
                    CKorvantaDoc::FromSeq(GetActiveSeq()));
}

BOOL CanSetTempoFactor() {
  CSeq* seq = CurrentSeq();
  return seq != nullptr && seq->GetClock() == CSeq::kClockInternal && !seq->HasAudio() ? TRUE : FALSE;
}

BOOL IsTempoFactor(int index) {
  CSeq* seq = CurrentSeq();
  CTempoMap* tempo = seq != nullptr ? seq->GetTempoMap() : nullptr;
  return tempo != nullptr && tempo->GetSelectedTempoFactor() == index ? TRUE : FALSE;
}

}  // namespace kv::transportcmd
