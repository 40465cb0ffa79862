#include "edit/commands/doccommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/framework/commandids.h"
#include "app/framework/importwave.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/activitymonitor.h"
#include "app/shell/transportflags.h"
#include "app/transport/loopcmds.h"
#include "app/undo/markertempo.h"
#include "app/views/appviews.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/audfiltergraph.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/markermap.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/dragdrop.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/dialogs/bankpatch.h"
#include "edit/dialogs/steprecorddlg.h"
#include "edit/filter/interpolate.h"
#include "edit/filter/miditoshapes.h"
#include "edit/plugins/fxcmds.h"
#include "edit/plugins/pluginmanager.h"
#include "audio/mix/fxinsert.h"
#include "edit/transforms/transformcmds.h"
#include "midi/transport.h"
#include "platform/ui/commdlg.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/doccmds/trackinputs.h"
#include "edit/doccmds/tracklist.h"
#include "edit/doccmds/tracktoggles.h"

namespace kv::doccmd {
namespace {

Services& Stored() {
  static Services services;
  return services;
}

IParamConnectionGroups* DefaultGroups(CSeq* seq) {
  if (seq == nullptr) return nullptr;
  auto* bridge = dynamic_cast<CSeqAudBridge*>(seq->GetAudBridge());
  auto* engine = bridge != nullptr ? dynamic_cast<CAudEngineDocument*>(bridge->GetAudDocument()) : nullptr;
  IParamConnectionGroups* groups = nullptr;
  if (engine == nullptr || FAILED(engine->GetParamConnectionGroups(&groups))) return nullptr;
  return groups;
}

CSelection* SelectionOf(CKorvantaDoc* doc) {
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

// The track view's requests: volume, pan, the inputs dialog, duplicate, sort and the five track
// switches; false for other ids.
bool RunTrackRequest(CKorvantaDoc* doc, UINT id) {
  CSelection* selection = SelectionOf(doc);
  void (*toggle)(CSelection*) = nullptr;
  switch (id) {
    case 32925:
      if (selection != nullptr) CTrackVolPanUndoAction::RunVolume(selection);
      return true;
    case 32926:
      if (selection != nullptr) CTrackVolPanUndoAction::RunPan(selection);
      return true;
    case 33028:
      RunTrackInputsDialog(doc);
      return true;
    case 32929:
      OnTrackClone(doc);
      return true;
    case 32932:
      OnSortTracks(doc);
      return true;
    case 32993: toggle = &ToggleTracksMute; break;
    case 32917: toggle = &ToggleTracksArchive; break;
    case 32927: toggle = &ToggleTracksSolo; break;
    case 32994: toggle = &ToggleTracksArm; break;
    case 33572: toggle = &ToggleTracksAutomationArm; break;
    default: return false;
  }
  if (selection != nullptr) toggle(selection);
  return true;
}

int TrackSwitchCheck(CKorvantaDoc* doc, UINT id) {
  CSelection* selection = SelectionOf(doc);
  if (selection == nullptr) return 0;
  switch (id) {
    case 32993: return AllTargetsMuted(selection) ? 1 : 0;
    case 32917: return AllTargetsArchived(selection) ? 1 : 0;
    case 32927: return AllTargetsSoloed(selection) ? 1 : 0;
    case 32994: return AllTargetsArmed(selection) ? 1 : 0;
    case 33572: return AllTargetsAutomationArmed(selection) ? 1 : 0;
    default: return 0;
  }
}

void FillDefaults(Services& s) {
  if (!s.transportSeq) s.transportSeq = [] { return CTransport::GetTransportSeq(); };
  if (!s.isEngineIdle) {
    s.isEngineIdle = [](CSeq* seq) -> BOOL {
      if (seq == nullptr || seq->m_pAudDoc == nullptr) return FALSE;
      KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
      return graph && graph->IsStopped() ? TRUE : FALSE;
    };
  }
  if (!s.isOfflineMixdownSupported) s.isOfflineMixdownSupported = [] { return CAudChannels::IsOfflineMixdownSupported(); };
  if (!s.hasSoftSynth) {
    s.hasSoftSynth = [](CSeq* seq) -> BOOL { return seq != nullptr && seq->GetSoftSynthOutputs().GetCount() > 0; };
  }
  if (!s.automationGroups) s.automationGroups = &DefaultGroups;
  if (!s.run) {
    s.run = [](CKorvantaDoc* doc, UINT id) {
      if (RunTrackRequest(doc, id)) return;
      if (id == 32912) return static_cast<void>(GotoSearch(doc));
      if (id == 32913) return static_cast<void>(GotoSearchNext(doc));
      if (id == 32891) return static_cast<void>(InsertBankPatchChange(doc));
      if (id == 32899) return static_cast<void>(RunStepRecording(doc));
      if (CPlugInManager* plugIns = kv::plugins::ManagerOfCommand(id)) {
        plugIns->InsertPlugInFromCommand(id, doc);
        return;
      }
      if (id == 32788) return static_cast<void>(RunDragDropOptionsSheet());
      CBaseAppViewFactory* factory = nullptr;
      if (ViewFactoryRegistry().Lookup(static_cast<int>(id), &factory)) OnViewCommand(doc, id);
    };
  }
  if (!s.isEnabled) {
    s.isEnabled = [](CKorvantaDoc* doc, UINT id) -> BOOL {
      CPlugInManager* plugIns = kv::plugins::ManagerOfCommand(id);
      return plugIns != nullptr && plugIns->IsPlugInCommandEnabled(id, doc);
    };
  }
  if (!s.trackHasEffects) {
    s.trackHasEffects = [](CKorvantaDoc* doc, int track, BOOL midi) -> BOOL {
      // The strip answers from the insert of its kind.
      CSeq* seq = doc->GetSeq();
      CTrack* found = seq != nullptr ? seq->GetTrack(track) : nullptr;
      if (found == nullptr || (found->GetStrip().GetPort() >= 0) != (midi != FALSE)) return FALSE;
      return kv::plugins::TrackInsertHasEffects(found);
    };
  }
  if (!s.checkOf) s.checkOf = &TrackSwitchCheck;
  if (!s.timeRangeDialog) {
    s.timeRangeDialog = [](CPropXTime& from, CPropXTime& thru) -> BOOL {
      CSelectByTimeDlg dialog(&from, &thru, TRUE, nullptr);
      return dialog.DoModal() == IDOK ? TRUE : FALSE;
    };
  }
  if (!s.markerDialog) s.markerDialog = [](CSeq*, Marker&) -> BOOL { return FALSE; };
  if (!s.message) s.message = [](const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); };
  if (!s.statusText) s.statusText = [](const std::string&) {};
  if (!s.closeDocument) {
    s.closeDocument = [](CKorvantaDoc* doc) {
      if (doc->SaveModified()) doc->OnCloseDocument();
    };
  }
  if (!s.setClipLooping) s.setClipLooping = &kv::clips::SetClipLooping;
  if (!s.transposeGrooveClip) s.transposeGrooveClip = &kv::clips::TransposeGrooveClip;
  if (!s.loopBeatsAndTempo) {
    s.loopBeatsAndTempo = [](CStream* stream, int* beats, double* tempo) { stream->GetLoopBeatsAndTempo(beats, tempo, 0); };
  }
  if (!s.importWaveFile) {
    s.importWaveFile = [](CKorvantaDoc* doc, int track, LONGLONG uticks) {
      CXTime time(doc->GetSeq()->GetTimeServer());
      time.SetUTicks(uticks);
      ImportWaveFile(doc, nullptr, time, track);
    };
  }
}

// The automation groups of a sequence, held for the scope.
KVComPtr<IParamConnectionGroups> GroupsOf(CSeq* seq) {
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(GetServices().automationGroups(seq));
  return groups;
}

}  // namespace

void SetServices(Services services) {
  FillDefaults(services);
  Stored() = std::move(services);
}

const Services& GetServices() {
  Services& s = Stored();
  if (!s.transportSeq) FillDefaults(s);
  return s;
}

void InstallDocumentCommands() {
  CKorvantaDoc::InstallCommandRouter(&CDocCommands::Route);
  CKorvantaDoc::InstallOffsetModeSetter(&SetEnvelopeOffsetMode);
}

BOOL ThisProjectPlays(CKorvantaDoc* document) {
  return g_bPlaying && document != nullptr && GetServices().transportSeq() == document->GetSeq() ? TRUE : FALSE;
}

}  // namespace kv::doccmd

using kv::doccmd::GetServices;

// Command and update entries of one id whose update enables the item when a member test holds.
#define ON_WHEN(kvId, kvTest) \
  KV_MSG_ENTRY(Update, 0, kvId, kvId, nullptr, static_cast<CCmdUI*>(c.extra)->Enable(self->kvTest); return TRUE;)
#define ON_TRANSFORM(kvId)                                                                     \
  KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->OnTransform(c.id); return TRUE;)        \
  ON_WHEN(kvId, TransformEnabled(kvId))
#define ON_SERVICE(kvId, kvTest)                                                          \
  KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->OnService(c.id); return TRUE;)     \
  ON_WHEN(kvId, kvTest)
#define ON_ID(kvId, kvFn) KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->kvFn(c.id); return TRUE;)
#define ON_SERVICE_ONLY(kvId) KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->OnService(c.id); return TRUE;)
#define ON_INERT(kvId, kvEnable)                               \
  KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, return TRUE;) \
  KV_MSG_ENTRY(Update, 0, kvId, kvId, nullptr, static_cast<CCmdUI*>(c.extra)->Enable(kvEnable); return TRUE;)
#define ON_AUDIO(kvId)                                                                 \
  KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->OnAudio(c.id); return TRUE;)    \
  ON_WHEN(kvId, AudioItemEnabled())

BEGIN_MESSAGE_MAP(CDocCommands, CCmdTarget)
  // ---- edit menu and selection ----
  ON_COMMAND(57634, OnCopy)
  ON_UPDATE_COMMAND_UI(57634, OnUpdateCopy)
  ON_COMMAND(57635, OnCut)
  ON_UPDATE_COMMAND_UI(57635, OnUpdateCut)
  ON_COMMAND(57637, OnPaste)
  ON_UPDATE_COMMAND_UI(57637, OnUpdatePaste)
  ON_COMMAND(32800, OnDelete)
  ON_WHEN(32800, CanCutOrDeleteSelection(self->SelBase()))
  ON_COMMAND(57643, OnUndo)
  ON_UPDATE_COMMAND_UI(57643, OnUpdateUndo)
  ON_COMMAND(57644, OnRedo)
  ON_UPDATE_COMMAND_UI(57644, OnUpdateRedo)
  ON_COMMAND(32836, OnHistory)
  ON_WHEN(32836, HistoryEnabled())
  ON_COMMAND(32844, OnSelectAll)
  ON_WHEN(32844, Always())
  ON_COMMAND(32845, OnSelectNone)
  ON_WHEN(32845, Always())
  ON_COMMAND(33589, OnSelectAllOrNone)
  ON_WHEN(33589, Always())
  ON_COMMAND(32847, OnSelectTimeRange)
  ON_WHEN(32847, Always())
  ON_COMMAND(32846, OnSelectByFilter)
  ON_WHEN(32846, FilterEnabled())
  ON_COMMAND(32792, OnSelectLinked)
  ON_WHEN(32792, LinkedEnabled())
  ON_COMMAND(32848, OnFromNow)
  ON_COMMAND(32849, OnThruNow)
  ON_COMMAND(32850, OnFromStart)
  ON_COMMAND(32851, OnThruEnd)
  ON_UPDATE_COMMAND_UI_RANGE(32848, 32851, OnUpdateAlways)
  ON_COMMAND(33178, OnSelectLoopRange)
  ON_COMMAND(33179, OnSelectPunchRange)
  ON_UPDATE_COMMAND_UI_RANGE(33178, 33179, OnUpdateAlways)
  ON_COMMAND(33519, OnEnvelopesWithClips)
  ON_UPDATE_COMMAND_UI(33519, OnUpdateEnvelopesWithClips)
  ON_COMMAND(33653, OnLinearTrackEnvelopes)
  ON_UPDATE_COMMAND_UI(33653, OnUpdateLinearTrackEnvelopes)
  ON_SERVICE(32912, NotPlaying())
  ON_SERVICE(32913, NotPlaying())
  ON_SERVICE(32788, Always())
  ON_COMMAND(57602, OnClose)
  ON_WHEN(57602, NotThisProjectPlays())

  // ---- transforms ----
  ON_TRANSFORM(32835)
  ON_TRANSFORM(32865)
  ON_TRANSFORM(32866)
  ON_TRANSFORM(32870)
  ON_TRANSFORM(32868)
  ON_TRANSFORM(32869)
  ON_TRANSFORM(32871)
  ON_TRANSFORM(32867)
  ON_TRANSFORM(32873)
  ON_TRANSFORM(32872)
  ON_TRANSFORM(33055)
  ON_TRANSFORM(32897)
  ON_TRANSFORM(32948)
  ON_TRANSFORM(32852)
  ON_TRANSFORM(32786)
  ON_TRANSFORM(33621)
  ON_ID(33154, OnTransform)
  ON_WHEN(33154, CanApplyMidiFx())
  ON_ID(33286, OnTransform)
  ON_WHEN(33286, CanApplyAudioFx())
  KV_MSG_ENTRY(Command, 0, 33276, 33276, nullptr, return TRUE;)
  ON_WHEN(33276, NotRecording())
  ON_SERVICE(32874, NotRecording())
  ON_SERVICE(32893, NotRecording())
  ON_SERVICE(32898, NotPlaying())
  ON_SERVICE(32894, NotPlaying())
  ON_SERVICE(32891, NotPlaying())
  ON_COMMAND(32895, OnInsertMarker)
  ON_WHEN(32895, Always())

  // ---- tracks ----
  ON_COMMAND_RANGE(32915, 32916, OnTrackProperty)
  ON_WHEN(32915, HasTargetTrack())
  ON_WHEN(32916, HasTargetTrack())
  ON_COMMAND_RANGE(32918, 32924, OnTrackProperty)
  ON_WHEN(32918, HasTargetTrack())
  ON_UPDATE_COMMAND_UI_RANGE(32919, 32924, OnUpdateMidiTarget)
  ON_SERVICE(32925, TrackMapSize() > 0)
  ON_SERVICE(32926, TrackMapSize() > 0)
  ON_COMMAND(32931, OnWipe)
  ON_WHEN(32931, CanWipeTracks())
  ON_ID(32993, OnTrackSwitch)
  ON_ID(32927, OnTrackSwitch)
  ON_ID(32917, OnTrackSwitch)
  ON_ID(32994, OnTrackSwitch)
  ON_ID(33572, OnTrackSwitch)
  ON_UPDATE_COMMAND_UI(32993, OnUpdateTrackSwitch)
  ON_UPDATE_COMMAND_UI(32927, OnUpdateTrackSwitch)
  ON_UPDATE_COMMAND_UI(32917, OnUpdateTrackSwitch)
  ON_UPDATE_COMMAND_UI(32994, OnUpdateTrackSwitch)
  ON_UPDATE_COMMAND_UI(33572, OnUpdateTrackSwitch)
  ON_SERVICE(33028, NotPlayingWithTracks(1))
  ON_SERVICE(32929, CanDuplicate())
  ON_SERVICE(32932, NotPlayingWithTracks(2))
  ON_INERT(32930, FALSE)

  // ---- project settings ----
  ON_COMMAND_RANGE(32949, 32952, OnClock)
  ON_ID(33319, OnClock)
  ON_UPDATE_COMMAND_UI_RANGE(32949, 32952, OnUpdateClock)
  ON_UPDATE_COMMAND_UI(33319, OnUpdateClock)
  ON_COMMAND_RANGE(33137, 33139, OnMetronome)
  ON_COMMAND_RANGE(33147, 33148, OnMetronome)
  ON_COMMAND_RANGE(33151, 33152, OnMetronome)
  ON_UPDATE_COMMAND_UI_RANGE(33137, 33139, OnUpdateMetronome)
  ON_UPDATE_COMMAND_UI_RANGE(33147, 33148, OnUpdateMetronome)
  ON_UPDATE_COMMAND_UI_RANGE(33151, 33152, OnUpdateMetronome)
  ON_SERVICE(33149, NotPlaying())
  ON_SERVICE(32914, NotPlaying())
  ON_INERT(33140, FALSE)
  ON_INERT(33261, FALSE)

  // ---- clips ----
  ON_COMMAND(33608, OnToggleLooping)
  ON_WHEN(33608, CanToggleLooping())
  ON_COMMAND_RANGE(33612, 33613, OnGroovePitch)
  ON_UPDATE_COMMAND_UI_RANGE(33612, 33613, OnUpdateAlways)
  ON_COMMAND_RANGE(33657, 33658, OnEnvelopeOffsetModeId)
  ON_UPDATE_COMMAND_UI_RANGE(33657, 33658, OnUpdateEnvelopeOffsetMode)

  // ---- tools, devices, dialogs, views ----
  ON_COMMAND_RANGE(kToolIds.first, kToolIds.last, OnService)
  ON_UPDATE_COMMAND_UI_RANGE(kToolIds.first, kToolIds.last, OnUpdateByService)
  ON_COMMAND(32903, OnPatchCache)
  ON_WHEN(32903, PatchCacheEnabled())
  ON_SERVICE(32843, SoundFontsEnabled())
  ON_SERVICE(32899, NotPlaying())
  ON_SERVICE(33416, NotPlaying())
  ON_SERVICE(33417, NotPlaying())
  ON_SERVICE(33418, NotPlaying())
  ON_SERVICE_ONLY(33420)
  KV_MSG_ENTRY(Update, 0, 33420, 33420, nullptr, self->OnUpdateU8(static_cast<CCmdUI*>(c.extra)); return TRUE;)
  ON_COMMAND(32889, OnMidiActivity)
  ON_UPDATE_COMMAND_UI(32889, OnUpdateMidiActivity)
  ON_SERVICE(ID_FILE_INFO, Always())
  ON_SERVICE(32777, Always())
  ON_SERVICE(ID_VIEW_EVENTLIST, Always())
  ON_SERVICE(32802, Always())
  ON_SERVICE(ID_VIEW_PIANOROLL, Always())
  ON_SERVICE(ID_VIEW_CONSOLE, Always())
  ON_SERVICE(ID_VIEW_MARKERS, Always())
  ON_SERVICE(ID_VIEW_STAFF, Always())
  ON_SERVICE(ID_VIEW_LYRICS, Always())
  ON_SERVICE(ID_VIEW_PANEL, Always())
  ON_SERVICE(ID_VIEW_QUADEXCONSOLE, Always())
  ON_SERVICE(ID_VIEW_TEMPO, Always())
  ON_SERVICE(ID_VIEW_METERKEY, Always())
  ON_SERVICE(ID_VIEW_SYSX, Always())
  ON_SERVICE(ID_VIEW_BIGTIME, Always())
  ON_SERVICE(ID_VIEW_VIDEO, Always())
  ON_SERVICE(33260, Always())
  ON_SERVICE(ID_VIEW_TRACKVIEW, Always())
  ON_SERVICE_ONLY(ID_VIEW_LOOPCONSTR)
  ON_COMMAND_RANGE(kHardwareMixerIds.first, kHardwareMixerIds.last, OnConsoleInstance)
  KV_MSG_ENTRY(Update, 0, kHardwareMixerIds.first, kHardwareMixerIds.last, nullptr, static_cast<CCmdUI*>(c.extra)->Enable(!self->Playing()); return TRUE;)
  ON_SERVICE(ID_VIEW_LOOPEXPLORER, Always())
  ON_COMMAND(32900, OnAutoShuttle)
  ON_WHEN(32900, CanAutoShuttle())
  ON_SERVICE(33134, NotPlayingAndIdle())
  ON_SERVICE(33135, NotPlayingAndIdle() && GetServices().isEnabled(self->m_pDoc, 33135))
  ON_INERT(18007, TRUE)
  ON_INERT(18008, TRUE)
  ON_INERT(18009, TRUE)
  ON_INERT(18010, TRUE)
  ON_INERT(18011, TRUE)
  ON_INERT(18012, TRUE)
  ON_INERT(18013, TRUE)
  ON_INERT(33263, TRUE)
  ON_INERT(33424, TRUE)

  // ---- audio ----
  ON_AUDIO(32857)
  ON_AUDIO(32858)
  ON_AUDIO(32853)
  ON_AUDIO(32862)
  ON_AUDIO(32859)
  ON_AUDIO(32860)
  ON_AUDIO(32861)
  ON_AUDIO(32864)
  ON_AUDIO(32863)
  ON_AUDIO(32856)
  ON_AUDIO(32854)
  ON_ID(32855, OnAudio)
  ON_WHEN(32855, ExtractTimingEnabled())
  ON_SERVICE(32837, NotPlaying())
  ON_SERVICE(33245, NotPlaying())
  ON_COMMAND(32892, OnInsertAudioFile)
  ON_WHEN(32892, NotPlayingAndIdle())
  ON_ID(33322, OnAudio)
  ON_WHEN(33322, CanBounce())
  ON_ID(33323, OnAudio)
  ON_WHEN(33323, CanBounce())
  ON_COMMAND(33492, OnBounceToClips)
  ON_WHEN(33492, BounceToClipsEnabled())
  ON_COMMAND_RANGE(kSynthPlugInIds.first, kAudioPlugInIds.last, OnService)
  ON_UPDATE_COMMAND_UI_RANGE(kSynthPlugInIds.first, kAudioPlugInIds.last, OnUpdateByService)
END_MESSAGE_MAP()

// ---- routing and shared tests -------------------------------------------------------------------

BOOL CDocCommands::Route(CKorvantaDoc* document, UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (document == nullptr) return FALSE;
  CDocCommands map(document);
  if (!map.CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return FALSE;
  // The handler info names the document: the map lives only for this call.
  if (pHandlerInfo != nullptr) pHandlerInfo->pTarget = document;
  return TRUE;
}

BOOL CDocCommands::RangeNotEmpty(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  CXTime start;
  CXTime end;
  selection->GetStartTime(start);
  selection->GetEndTime(end);
  if (start.IsSeconds()) return start.GetRefTime() < end.GetRefTime() ? TRUE : FALSE;
  return start.GetUTicks() < end.GetUTicks() ? TRUE : FALSE;
}

BOOL CDocCommands::CanCutOrDeleteSelection(CSelection* selection) {
  if (g_bRecording || selection == nullptr) return FALSE;
  return !selection->IsEventSelectionEmpty() || RangeNotEmpty(selection) ? TRUE : FALSE;
}

BOOL CDocCommands::HasEditableEvents(CSelection* selection) {
  if (g_bRecording || selection == nullptr) return FALSE;
  return !selection->IsEventSelectionEmpty();
}

CSeq* CDocCommands::Seq() const { return m_pDoc->GetSeq(); }

CTrkEvtSelection* CDocCommands::Sel() const {
  CDocSelection* holder = m_pDoc->GetDocSelection();
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

CSelection* CDocCommands::SelBase() const { return Sel(); }

void CDocCommands::Execute(CCommand* command) { m_pDoc->ExecuteCommand(command); }

void CDocCommands::Announce() {
  if (CDocSelection* holder = m_pDoc->GetDocSelection()) holder->NotifyChanged(nullptr);
}

BOOL CDocCommands::Recording() const { return g_bRecording ? TRUE : FALSE; }
BOOL CDocCommands::Playing() const { return g_bPlaying ? TRUE : FALSE; }
BOOL CDocCommands::ThisProjectPlays() const { return kv::doccmd::ThisProjectPlays(m_pDoc); }
BOOL CDocCommands::EventsSelected() const { return Sel() != nullptr && !Sel()->IsEventSelectionEmpty(); }
int CDocCommands::TrackMapSize() const { return static_cast<int>(m_pDoc->GetTrackMap().size()); }
BOOL CDocCommands::NotPlayingWithTracks(int least) const { return !Playing() && TrackMapSize() >= least; }
BOOL CDocCommands::EngineIdle() const { return GetServices().isEngineIdle(Seq()); }
BOOL CDocCommands::NotPlayingAndIdle() const { return !Playing() && EngineIdle(); }

BOOL CDocCommands::HasTargetTrack() const {
  if (Recording()) return FALSE;
  if (Sel() != nullptr && Sel()->IsAnythingSelected()) return TRUE;
  return m_pDoc->GetTrackMap().count(m_pDoc->GetCurrentTrack()) != 0 ? TRUE : FALSE;
}

BOOL CDocCommands::HasMidiTarget() const {
  if (!HasTargetTrack()) return FALSE;
  CTrkEvtSelection* sel = Sel();
  const bool anySelected = sel != nullptr && sel->IsAnythingSelected();
  for (const auto& [index, track] : m_pDoc->GetTrackMap()) {
    if (anySelected && !sel->IsTrackSelected(index)) continue;
    if (track != nullptr && track->GetPort() >= 0) return TRUE;
  }
  return FALSE;
}

BOOL CDocCommands::CanBounce() const {
  if (Playing() || !EngineIdle() || !GetServices().isOfflineMixdownSupported()) return FALSE;
  CSeq* seq = Seq();
  return seq != nullptr && (seq->HasAudio() || GetServices().hasSoftSynth(seq)) ? TRUE : FALSE;
}

BOOL CDocCommands::SoundFontsEnabled() const { return !Playing() && GetServices().isEnabled(m_pDoc, 32843); }

BOOL CDocCommands::ExtractTimingEnabled() const {
  return !Recording() && Sel() != nullptr && Sel()->HasSelectedPlainAudioEvents();
}

BOOL CDocCommands::BounceToClipsEnabled() const { return !Playing() && EngineIdle() && HasEditableEvents(Sel()); }

BOOL CDocCommands::HistoryEnabled() const {
  CUndoHistory& history = m_pDoc->GetUndoHistory();
  return (history.CanUndo() || history.CanRedo()) && !Recording();
}

BOOL CDocCommands::FilterEnabled() const { return Sel() != nullptr && Sel()->SupportsEventFilter() && EventsSelected(); }

BOOL CDocCommands::LinkedEnabled() const { return Sel() != nullptr && Sel()->AreSelectedClipsLinked() && EventsSelected(); }

BOOL CDocCommands::AudioItemEnabled() const {
  if (Recording() || Sel() == nullptr) return FALSE;
  return CountSelectedAudioEvents(Sel(), nullptr);
}

BOOL CDocCommands::CanWipeTracks() const {
  if (Recording()) return FALSE;
  if (Sel() != nullptr && Sel()->IsAnythingSelected()) return TRUE;
  CTrack* current = m_pDoc->FindSeqTrack(m_pDoc->GetCurrentTrack());
  return current != nullptr && current->GetStreams()->GetCount() > 0 ? TRUE : FALSE;
}

BOOL CDocCommands::CanDuplicate() const {
  if (Recording() || m_pDoc->GetTrackMap().count(m_pDoc->GetCurrentTrack()) == 0) return FALSE;
  if (m_pDoc->CanAddAudioTrack()) return TRUE;
  CTrack* current = m_pDoc->FindSeqTrack(m_pDoc->GetCurrentTrack());
  return current != nullptr && current->GetPort() >= 0 ? TRUE : FALSE;
}

// Whether some selected track of the kind (MIDI: port 0 or above) has an effect in its insert.
static BOOL SelectedTrackHasFx(CKorvantaDoc* doc, CTrkEvtSelection* sel, bool midi) {
  if (sel == nullptr) return FALSE;
  for (const auto& [index, track] : doc->GetTrackMap()) {
    if (track == nullptr || !sel->IsTrackSelected(index) || (track->GetPort() >= 0) != midi) continue;
    if (GetServices().trackHasEffects(doc, index, midi ? TRUE : FALSE)) return TRUE;
  }
  return FALSE;
}

BOOL CDocCommands::CanApplyMidiFx() const { return !Playing() && SelectedTrackHasFx(m_pDoc, Sel(), true); }

BOOL CDocCommands::CanApplyAudioFx() const {
  return !Playing() && EventsSelected() && Sel()->HasSelectedAudioEvents() && SelectedTrackHasFx(m_pDoc, Sel(), false);
}

BOOL CDocCommands::PatchCacheEnabled() const { return CSeq::AnyPortCachesPatches(); }

void CDocCommands::OnUpdateAlways(CCmdUI* ui) { ui->Enable(TRUE); }
void CDocCommands::OnUpdateMidiTarget(CCmdUI* ui) { ui->Enable(HasMidiTarget()); }

void CDocCommands::OnUpdateU8(CCmdUI* ui) {
  // Without the panel the item keeps the framework's choice: enabled, doing nothing.
  if (GetServices().isEnabled(m_pDoc, 33420)) ui->Enable(TRUE);
}

void CDocCommands::OnUpdateByService(CCmdUI* ui) {
  // Tools and plug-ins are never offered while recording.
  ui->Enable(!Recording() && GetServices().isEnabled(m_pDoc, ui->m_nID));
}

void CDocCommands::OnService(UINT id) { GetServices().run(m_pDoc, id); }

// ---- edit menu and selection --------------------------------------------------------------------

void CDocCommands::OnCopy() { Execute(new CCmdCopy(Seq())); }
void CDocCommands::OnCut() { Execute(new CCmdCut(Seq())); }
void CDocCommands::OnDelete() { Execute(new CCmdDelete(Seq())); }

void CDocCommands::OnPaste() {
  auto* paste = new CCmdPaste(Seq(), CCmdPaste::kMenuOptions);
  if (Sel() != nullptr && paste->Run(Sel()) && paste->CanUndo() && m_pDoc->GetUndoHistory().Add(paste)) return;
  delete paste;
}

void CDocCommands::OnUpdateCopy(CCmdUI* ui) {
  CTrkEvtSelection* sel = Sel();
  if (Recording() || sel == nullptr) {
    ui->Enable(FALSE);
    return;
  }
  ui->Enable(sel->HasSelectedAudioEvents() || sel->HasSelectedMidiEvents() || sel->HasSelectedTrackEnvelopeNodes() ||
             sel->HasTempoChangeInRange() || sel->HasMeterChangeInRange() || sel->HasMarkerInRange());
}

void CDocCommands::OnUpdateCut(CCmdUI* ui) { ui->Enable(CanCutOrDeleteSelection(Sel())); }

void CDocCommands::OnUpdatePaste(CCmdUI* ui) { ui->Enable(!Recording() && kv::edit::IsPasteEnabled(Sel())); }

void CDocCommands::SetNowOfAutomation() {
  KVComPtr<IParamConnectionGroups> groups = kv::doccmd::GroupsOf(Seq());
  if (!groups || Seq() == nullptr) return;
  const LONGLONG now = Seq()->GetNowTime().GetRefTime();
  groups->SetNow(now, now);
}

void CDocCommands::OnUndo() {
  m_pDoc->GetUndoHistory().Undo();
  SetNowOfAutomation();
}

void CDocCommands::OnRedo() {
  m_pDoc->GetUndoHistory().Redo();
  SetNowOfAutomation();
}

void CDocCommands::OnUpdateUndo(CCmdUI* ui) {
  CUndoHistory& history = m_pDoc->GetUndoHistory();
  ui->Enable(history.CanUndo() && !Recording());
  ui->SetText(history.GetUndoMenuText().c_str());
}

void CDocCommands::OnUpdateRedo(CCmdUI* ui) {
  CUndoHistory& history = m_pDoc->GetUndoHistory();
  ui->Enable(history.CanRedo() && !Recording());
  ui->SetText(history.GetRedoMenuText().c_str());
}

void CDocCommands::OnHistory() { m_pDoc->GetUndoHistory().ShowHistoryDialog(); }

void CDocCommands::OnSelectAll() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr) return;
  sel->DeselectAll();
  KVArray<CTrack*> tracks;
  for (const auto& entry : m_pDoc->GetTrackMap()) tracks.InsertAt(-1, entry.second);
  sel->SelectAll(&tracks);
  Announce();
}

void CDocCommands::OnSelectNone() {
  if (Sel() == nullptr) return;
  Sel()->DeselectAll();
  Announce();
}

void CDocCommands::OnSelectAllOrNone() {
  if (Sel() == nullptr) return;
  const int count = TrackMapSize();
  for (int i = 0; i < count; ++i) {
    if (!Sel()->IsTrackSelected(i)) {
      OnSelectAll();
      return;
    }
  }
  OnSelectNone();
}

void CDocCommands::OnSelectTimeRange() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr) return;
  CXTime start;
  CXTime end;
  sel->GetStartTime(start);
  sel->GetEndTime(end);
  CPropXTime startProp(start);
  CPropXTime endProp(end);
  if (!GetServices().timeRangeDialog(startProp, endProp)) return;
  SelectRange(startProp.GetTime(), endProp.GetTime(), TRUE);
}

void CDocCommands::OnSelectByFilter() {
  if (Sel() != nullptr) Sel()->SelectByFilter();
}

void CDocCommands::SelectRange(const CXTime& from, const CXTime& thru, BOOL focusTracks) {
  if (focusTracks) Sel()->SelectTracksOfFocusView();
  Sel()->SelectTimeRange(&from, &thru);
  Announce();
}

void CDocCommands::OnSelectLinked() {
  if (Sel() == nullptr) return;
  Sel()->SelectLinkedCopies();
  Announce();
}

void CDocCommands::OnFromNow() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const CXTime now = Seq()->GetNowTime();
  CXTime end;
  sel->GetEndTime(end);
  const CXTime thru = now.GetUTicks() > end.GetUTicks() ? now : end;
  SelectRange(now, thru, now.GetUTicks() != thru.GetUTicks());
}

void CDocCommands::OnThruNow() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const CXTime now = Seq()->GetNowTime();
  CXTime start;
  sel->GetStartTime(start);
  const CXTime from = now.GetUTicks() < start.GetUTicks() ? now : start;
  SelectRange(from, now, from.GetUTicks() != now.GetUTicks());
}

void CDocCommands::OnFromStart() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const CXTime zero(Seq()->GetTimeServer(), TIME{0});
  CXTime end;
  sel->GetEndTime(end);
  SelectRange(zero, end, TRUE);
}

void CDocCommands::OnThruEnd() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const CXTime end(Seq()->GetTimeServer(), Seq()->GetEndTick(0));
  CXTime start;
  sel->GetStartTime(start);
  const CXTime from = end.GetUTicks() < start.GetUTicks() ? end : start;
  SelectRange(from, end, TRUE);
}

void CDocCommands::OnSelectLoopRange() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const CSeqShuttleProps& shuttle = Seq()->GetShuttleProps();
  CXTime start(Seq()->GetTimeServer());
  start.SetUTicks(shuttle.m_llLoopStart);
  CXTime end(Seq()->GetTimeServer());
  end.SetUTicks(shuttle.m_llLoopEnd > shuttle.m_llLoopStart ? shuttle.m_llLoopEnd : shuttle.m_llLoopStart);
  SelectRange(start, end, start.GetUTicks() != end.GetUTicks());
}

void CDocCommands::OnSelectPunchRange() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr || Seq() == nullptr) return;
  const LONG in = m_pDoc->GetPunchInSamples();
  const LONG out = std::max(in, m_pDoc->GetPunchOutSamples());
  const int rate = static_cast<int>(kv::SeqSampleRate(Seq()));
  CXTime from(Seq()->GetTimeServer());
  from.SetSamples(in, rate);
  CXTime thru(Seq()->GetTimeServer());
  thru.SetSamples(out, rate);
  SelectRange(from, thru, in < out);
}

void CDocCommands::OnEnvelopesWithClips() {
  m_pDoc->SetSelectEnvelopesWithClips(!m_pDoc->GetSelectEnvelopesWithClips());
  if (Sel() != nullptr) Sel()->DeselectAll();
  m_pDoc->NotifyViews(nullptr, kv::hint::kSelectionChanged, LONG{0});
}

void CDocCommands::OnUpdateEnvelopesWithClips(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_pDoc->GetSelectEnvelopesWithClips() ? 1 : 0);
}

void CDocCommands::OnLinearTrackEnvelopes() {
  m_pDoc->SetLinearTrackEnvelopes(!m_pDoc->GetLinearTrackEnvelopes());
}

void CDocCommands::OnUpdateLinearTrackEnvelopes(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_pDoc->GetLinearTrackEnvelopes() ? 1 : 0);
}

void CDocCommands::OnClose() {
  if (ThisProjectPlays()) return;
  GetServices().closeDocument(m_pDoc);
}

// ---- transforms ---------------------------------------------------------------------------------

void CDocCommands::OnTransform(UINT id) {
  CSeq* seq = Seq();
  switch (id) {
    case 32835: return Execute(new CCmdSlide(seq));
    case 32865: return Execute(new CCmdQuantize());
    case 32866: return Execute(new CCmdGrooveQuantize());
    case 32870: return Execute(new CCmdTranspose());
    case 32868: return Execute(new CCmdLength(seq));
    case 32869: return Execute(new CCmdRetrograde(seq));
    case 32871: return Execute(new CCmdVelocityScale());
    case 32867: return Execute(new CCmdInterpolate());
    case 32873: return Execute(new CCmdFitImprovisation());
    case 32872: return Execute(new CCmdFitToTime(seq));
    case 33055: return Execute(new CCmdInsertTime(seq));
    case 32897: return Execute(new CCmdInsertControllers());
    case 32948: return Execute(new CCmdMidiToShapes());
    case 32852: return Execute(new CCmdCreateClips(seq));
    case 32786: return Execute(new CCmdSplitClips());
    case 33621: return Execute(new CCmdApplyTrimming());
    case 33154: return Execute(new CCmdApplyMidiFx());
    case 33286: return Execute(new CCmdApplyAudioFx());
    default: return;
  }
}

BOOL CDocCommands::TransformEnabled(UINT id) const {
  CTrkEvtSelection* sel = Sel();
  const BOOL events = EventsSelected();
  switch (id) {
    case 32835: return !Recording() && (events || (sel != nullptr && sel->HasMarkerInRange()));
    case 32865:
    case 32866: return !Recording() && events && !sel->AreAllSelectedClipsLoops();
    case 32868: return !Recording() && events && !sel->HasSelectedLoopClip();
    case 32870:
    case 32869:
    case 32871:
    case 32867:
    case 32852: return !Recording() && events;
    case 32873:
    case 32872:
    case 32786:
    case 33621: return HasEditableEvents(sel);
    case 33055: return !Playing();
    case 32897: return !Recording();
    case 32948: return IsControllerConversionAvailable(sel);
    default: return FALSE;
  }
}

void CDocCommands::OnInsertMarker() {
  CSeq* seq = g_bPlaying && GetServices().transportSeq() != nullptr ? GetServices().transportSeq() : Seq();
  if (seq == nullptr || seq->GetMarkerMap() == nullptr) return;
  Marker marker;
  marker.time = seq->GetNowTime().GetUTicks();
  if (g_bPlaying) {
    CString name;
    seq->GetMarkerMap()->MakeAutoName(&name);
    marker.SetName(name.GetString());
  } else if (!GetServices().markerDialog(seq, marker)) {
    return;
  }
  CAddMarker::AddUndoable(seq, marker, nullptr);
}

// ---- tracks -------------------------------------------------------------------------------------

void CDocCommands::OnTrackProperty(UINT id) {
  CCmdSetTrackProperty* command = nullptr;
  switch (id) {
    case 32915: command = new CCmdTrackName(-1); break;
    case 32916: command = new CCmdTrackMute(-1); break;
    case 32918: command = new CCmdTrackPort(-1); break;
    case 32919: command = new CCmdTrackChan(-1); break;
    case 32920: command = new CCmdTrackKeyPlus(-1); break;
    case 32921: command = new CCmdTrackVelPlus(-1); break;
    case 32922: command = new CCmdTrackTimePlus(-1); break;
    case 32923: command = new CCmdTrackBank(-1); break;
    case 32924: command = new CCmdTrackPatch(-1); break;
    default: return;
  }
  const int hint = command->GetUpdateHint();
  Execute(command);
  // The views hear of it whether or not the command ran.
  if (hint != 0) m_pDoc->NotifyViews(nullptr, hint, LONG{-1});
  if (id == 32920 || id == 32921) {
    for (const auto& entry : m_pDoc->GetTrackMap()) {
      m_pDoc->UpdateMidiEchoTrack(entry.first);
      m_pDoc->NotifyViews(nullptr, kv::hint::kTrackChanged, LONG{entry.first});
    }
  }
}

void CDocCommands::OnWipe() { Execute(new CCmdTrackWipe()); }

void CDocCommands::OnTrackSwitch(UINT id) { GetServices().run(m_pDoc, id); }

void CDocCommands::OnUpdateTrackSwitch(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  const bool needsStop = id == 32917 || id == 32994 || id == 33572;
  ui->Enable(HasTargetTrack() && !(needsStop && Playing()));
  ui->SetCheck(GetServices().checkOf(m_pDoc, id));
}

// ---- project settings ---------------------------------------------------------------------------

int CDocCommands::ClockOfId(UINT id) {
  switch (id) {
    case 32949: return CSeq::kClockInternal;
    case 32950: return CSeq::kClockMidiSync;
    case 32952: return CSeq::kClockSmpte;
    case 32951: return CSeq::kClockAudio;
    case 33319: return CSeq::kClockAudioHardware;
    default: return -1;
  }
}

void CDocCommands::OnClock(UINT id) {
  if (Seq() != nullptr && ClockOfId(id) >= 0) Seq()->SetClock(ClockOfId(id));
}

void CDocCommands::OnUpdateClock(CCmdUI* ui) {
  ui->Enable(!ThisProjectPlays());
  ui->SetCheck(Seq() != nullptr && Seq()->GetClock() == ClockOfId(ui->m_nID) ? 1 : 0);
}

// The metronome switch of an item; null for the count-in items.
static std::int32_t* MetronomeSwitch(CSeq* seq, UINT id) {
  CMetronome& m = seq->m_metronome;
  switch (id) {
    case 33137: return &m.m_bDuringPlayback;
    case 33138: return &m.m_bDuringRecording;
    case 33139: return &m.m_bAccentFirstBeat;
    case 33147: return &m.m_bPcSpeaker;
    case 33148: return &m.m_bMidiNote;
    default: return nullptr;
  }
}

void CDocCommands::OnMetronome(UINT id) {
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  if (std::int32_t* on = MetronomeSwitch(seq, id)) {
    *on = *on != 0 ? 0 : 1;
  } else if (id == 33152 || id == 33151) {
    seq->m_metronome.m_nCountInUnit = id == 33152 ? 1 : 0;
  }
  m_pDoc->SetModifiedFlag(TRUE);
}

void CDocCommands::OnUpdateMetronome(CCmdUI* ui) {
  ui->Enable(!Playing());
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  if (std::int32_t* on = MetronomeSwitch(seq, ui->m_nID)) {
    ui->SetCheck(*on != 0 ? 1 : 0);
  } else {
    ui->SetCheck(seq->m_metronome.m_nCountInUnit == (ui->m_nID == 33152 ? 1 : 0) ? 1 : 0);
  }
}

// ---- groove clips and the offset mode -----------------------------------------------------------

BOOL CDocCommands::CanToggleLooping() const {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr) return FALSE;
  for (int i = 0; i < sel->GetEvtSelCount(); ++i) {
    CStream* s = sel->GetSelectedStream(i);
    if (s->GetAudioEventCount() > 0 && sel->IsStreamInSelection(s) && !s->EventsFitClip()) return TRUE;
  }
  return FALSE;
}

void CDocCommands::OnToggleLooping() {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr) return;
  const kv::doccmd::Services& services = GetServices();
  const int count = sel->GetEvtSelCount();
  CStream* last = nullptr;
  for (int i = 0; i < count; ++i) {
    CStream* s = sel->GetSelectedStream(i);
    last = s;
    if (s->GetAudioEventCount() < 1 || !sel->IsStreamInSelection(s)) continue;
    if (s->IsLoopEnabled()) {
      services.setClipLooping(s, FALSE, m_pDoc);
      continue;
    }
    int beats = 0;
    double tempo = 0.0;
    services.loopBeatsAndTempo(s, &beats, &tempo);
    if (beats < 1 || beats > 256) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "A value of %ld for 'Beats in Clip' is out of range.  The valid range is ( %d - %d ).",
                    static_cast<long>(beats), 1, 256);
      services.message(text);
    } else if (tempo >= 10.0 && tempo <= 250.0) {
      services.setClipLooping(s, TRUE, m_pDoc);
    } else {
      services.message("The value for 'Beats in Clip' causes the 'Original BPM' to be out of range.");
    }
  }
  if (!sel->IsEventSelectionEmpty()) sel->DeselectAll();
  if (count > 0 && last != nullptr) {
    sel->SelectAllEvents(last);
    Announce();
  }
}

void CDocCommands::OnGroovePitch(UINT id) {
  CTrkEvtSelection* sel = Sel();
  if (sel == nullptr) return;
  const double factor = std::pow(2.0, 1.0 / 12.0);
  for (int i = 0; i < sel->GetEvtSelCount(); ++i) {
    CStream* s = sel->GetSelectedStream(i);
    if (s->GetAudioEventCount() < 1 || !sel->IsStreamInSelection(s) || !s->IsGrooveClip()) continue;
    const double pitch = kv::clips::GetGroovePitch(s);
    GetServices().transposeGrooveClip(s, id == 33612 ? pitch * factor : pitch / factor, m_pDoc);
  }
}

namespace kv::doccmd {

// The parameter types whose groups follow the offset mode.
static constexpr GUID kOffsetModeTypes[] = {
    {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xB7BDD95B, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
};

BOOL GetEnvelopeOffsetMode(CKorvantaDoc* document) {
  KVComPtr<IParamConnectionGroups> groups = GroupsOf(document != nullptr ? document->GetSeq() : nullptr);
  if (!groups) return FALSE;
  ULONG count = 0;
  return SUCCEEDED(groups->GetOffsetModeCount(&count)) && count != 0 ? TRUE : FALSE;
}

void SetEnvelopeOffsetMode(CKorvantaDoc* document, BOOL mode) {
  KVComPtr<IParamConnectionGroups> groups = GroupsOf(document != nullptr ? document->GetSeq() : nullptr);
  if (!groups) return;
  IEnumParamConnectionGroups* rawEnum = nullptr;
  if (FAILED(groups->Enum(&rawEnum)) || rawEnum == nullptr) return;
  KVComPtr<IEnumParamConnectionGroups> each;
  each.Attach(rawEnum);
  for (;;) {
    IParamConnectionGroup* raw = nullptr;
    ULONG fetched = 0;
    if (each->Next(1, &raw, &fetched) != S_OK || raw == nullptr) break;
    KVComPtr<IParamConnectionGroup> group;
    group.Attach(raw);
    GUID any[5] = {GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL};
    GUID parameter = GUID_NULL;
    CONNECTION_ATTRIBUTES* attributes = nullptr;
    ULONG found = 0;
    if (FAILED(group->FindAttributes(&any[0], &any[1], static_cast<INT>(0x80000000), &any[2], &any[3], &any[4], &parameter,
                                     0xFFFFFFFF, &attributes, &found)) ||
        attributes == nullptr) {
      continue;
    }
    const GUID type = found > 0 ? attributes[0].guidParameterType : GUID_NULL;
    CoTaskMemFree(attributes);
    for (const GUID& follows : kOffsetModeTypes) {
      if (type == follows) {
        group->SetNotifyMode(mode ? 1 : 0);
        break;
      }
    }
  }
}

}  // namespace kv::doccmd

void CDocCommands::OnEnvelopeOffsetMode() {
  kv::doccmd::SetEnvelopeOffsetMode(m_pDoc, !kv::doccmd::GetEnvelopeOffsetMode(m_pDoc));
}

void CDocCommands::OnEnvelopeOffsetModeId(UINT) { OnEnvelopeOffsetMode(); }

void CDocCommands::OnUpdateEnvelopeOffsetMode(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(kv::doccmd::GetEnvelopeOffsetMode(m_pDoc) ? 1 : 0);
}

void CDocCommands::OnPatchCache() {
  if (!CSeq::AnyPortCachesPatches() || Seq() == nullptr) return;
  const kv::doccmd::Services& services = GetServices();
  services.statusText(kv::undo::ResourceName(17332, "Aktualisiere die Patches auf Ihrer Soundkarte..."));
  if (!Seq()->CachePatches()) {
    services.message(kv::undo::ResourceName(17333, "Auf der Soundkarte ist nicht genug Speicher für alle vewendeten Patches"));
  }
  services.statusText("");
}

void CDocCommands::OnMidiActivity() { ToggleMidiActivityMonitor(); }

void CDocCommands::OnUpdateMidiActivity(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(IsActivityMonitorRunning() ? 1 : 0);
}

void CDocCommands::OnAutoShuttle() { kv::transportcmd::OnLoopAutoShuttle(m_pDoc); }

BOOL CDocCommands::CanAutoShuttle() const { return kv::transportcmd::CanLoopAutoShuttle(m_pDoc); }

void CDocCommands::OnConsoleInstance(UINT id) {
  m_pDoc->SetConsoleInstance(static_cast<int>(id - kHardwareMixerIds.first));
  GetServices().run(m_pDoc, ID_VIEW_QUADEXCONSOLE);
}

// ---- audio --------------------------------------------------------------------------------------

void CDocCommands::OnAudio(UINT id) {
  switch (id) {
    case 32857: return Execute(new CCmdAudGraphEq());
    case 32858: return Execute(new CCmdAudParamEq());
    case 32853: return Execute(new CCmdAudJoinEvents());
    case 32855: return Execute(new CCmdAudExtractTiming());
    case 32862: return Execute(new CCmdAudFade());
    case 32859: return Execute(new CCmdAudLouder());
    case 32860: return Execute(new CCmdAudSofter());
    case 32861: return Execute(new CCmdAudNormalize());
    case 32864: return Execute(new CCmdAudReverse());
    case 32863: return Execute(new CCmdAudXFade());
    case 32856: return Execute(new CCmdAudPitchDetect());
    case 32854: return Execute(new CCmdAudRemSilence());
    case 33322: return Execute(new CCmdAudBounceToTrack());
    case 33323: return Execute(new CCmdAudBounceToFile());
    default: return;
  }
}

void CDocCommands::OnInsertAudioFile() {
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  // Whole ticks to UTicks keeps the sign: a now before zero stays before zero.
  const LONGLONG uticks = static_cast<LONGLONG>(seq->GetNow()) * 65536;
  const int track = m_pDoc->GetCurrentTrack() < 0 ? 0 : m_pDoc->GetCurrentTrack();
  GetServices().importWaveFile(m_pDoc, track, uticks);
}

void CDocCommands::OnBounceToClips() {
  auto* bounce = new CCmdBounceToClips();
  if (Sel() != nullptr && bounce->Run(Sel()) && bounce->CanUndo() && m_pDoc->GetUndoHistory().Add(bounce)) return;
  delete bounce;
}
