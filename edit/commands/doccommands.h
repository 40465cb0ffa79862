// The project document's command map: the menu, tool-bar and accelerator commands that act on a
// project reach the active document and, through it, these handlers. Each id has a command handler
// and an update handler that enables, checks or renames its item. Handlers build undoable commands
// and run them through CKorvantaDoc::ExecuteCommand, change the selection or a setting of the
// sequence directly, or hand the request to a service of another part of the program.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/cmdtarget.h"
#include "platform/win/types.h"

class CKorvantaDoc;
struct Marker;
class CXTime;
class CPropXTime;
class CSelection;
class CSeq;
class CStream;
class CTrkEvtSelection;
struct IParamConnectionGroups;

namespace kv::doccmd {

// What the handlers ask of other parts of the program. Unset members keep their defaults.
struct Services {
  // The transport's active sequence. Default: the transport's.
  std::function<CSeq*()> transportSeq;
  // The audio engine: idle (not streaming; default: the sequence's filter graph is stopped, false
  // without one), offline mixdown (default: the engine's answer), soft-synth outputs (default: the
  // sequence's).
  std::function<BOOL(CSeq*)> isEngineIdle;
  std::function<BOOL()> isOfflineMixdownSupported;
  std::function<BOOL(CSeq*)> hasSoftSynth;
  // The sequence's automation groups with a reference for the caller; null without. Default: the
  // audio document's.
  std::function<IParamConnectionGroups*(CSeq*)> automationGroups;
  // A request handed on to another part of the program by its command id (dialogs, views,
  // tools, plug-ins, track switches). Default: track volume, pan, inputs and the track switches run
  // the track commands, plug-in commands their plug-in's command, views open through their
  // factories; the rest does nothing.
  std::function<void(CKorvantaDoc*, UINT id)> run;
  // The update test of such a request where that part decides (tools, plug-ins, SoundFont device,
  // U-8 presence). Default: the plug-in managers' test for their commands, false for the rest.
  std::function<BOOL(CKorvantaDoc*, UINT id)> isEnabled;
  // Whether a track's effect insert holds an effect. Default: a MIDI track's insert in the
  // sequence; audio tracks' inserts belong to the engine (none).
  std::function<BOOL(CKorvantaDoc*, int track, BOOL midi)> trackHasEffects;
  // The check mark of a track switch (mute, solo, archive, arm) for the target tracks. Default:
  // whether every target track has the state.
  std::function<int(CKorvantaDoc*, UINT id)> checkOf;
  // The time range dialog over the two properties; TRUE on OK. Default: the stand-in (Cancel).
  std::function<BOOL(CPropXTime& start, CPropXTime& end)> timeRangeDialog;
  // The marker dialog over a new marker (name, lock, time, pitch); TRUE on OK. Default: Cancel.
  std::function<BOOL(CSeq*, Marker& marker)> markerDialog;
  // A plain message box with an OK button. Default: the main window's message box.
  std::function<void(const std::string& text)> message;
  // The status bar's text (empty clears it). Default: the main frame's.
  std::function<void(const std::string& text)> statusText;
  // The framework's close of the document. Default: the document closes (asking to save).
  std::function<void(CKorvantaDoc*)> closeDocument;
  // Groove clips: undoable loop switch and pitch change (default: the clips pane's commands),
  // and the clip's beats and source tempo (default: the stream's measure of its content).
  std::function<BOOL(CStream*, BOOL on, CKorvantaDoc*)> setClipLooping;
  std::function<BOOL(CStream*, double pitch, CKorvantaDoc*)> transposeGrooveClip;
  std::function<void(CStream*, int* beats, double* tempo)> loopBeatsAndTempo;
  // The audio file import at a track and time. Default: the import of the track view.
  std::function<void(CKorvantaDoc*, int track, LONGLONG uticks)> importWaveFile;
};
// Installs the services (defaults for unset members).
void SetServices(Services services);
const Services& GetServices();

// Installs the command map into every project document.
void InstallDocumentCommands();

// The envelope offset mode of the sequence's automation groups: off without groups, else on when
// some group is in offset mode.
BOOL GetEnvelopeOffsetMode(CKorvantaDoc* document);
// Sets the mode of the groups whose parameter type follows it.
void SetEnvelopeOffsetMode(CKorvantaDoc* document, BOOL mode);

// Whether the project's own sequence is the one the transport plays.
BOOL ThisProjectPlays(CKorvantaDoc* document);

}  // namespace kv::doccmd

class CDocCommands : public CCmdTarget {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CDocCommands(CKorvantaDoc* document) : m_pDoc(document) {}

  // A command or its update for the document; TRUE when the map has an entry.
  static BOOL Route(CKorvantaDoc* document, UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // Shared with the views: not while recording; events selected or the range not empty.
  static BOOL CanCutOrDeleteSelection(CSelection* selection);
  // Not while recording; events selected.
  static BOOL HasEditableEvents(CSelection* selection);
  // The selection's range is not empty, compared in the form of its start time.
  static BOOL RangeNotEmpty(CSelection* selection);

  // ---- enable tests ----
  BOOL Recording() const;
  BOOL Playing() const;
  BOOL ThisProjectPlays() const;
  BOOL EventsSelected() const;
  BOOL HasTargetTrack() const;
  BOOL HasMidiTarget() const;
  BOOL EngineIdle() const;
  BOOL CanBounce() const;

  // ---- edit menu and selection ----
  void OnCopy();
  void OnCut();
  void OnPaste();
  void OnDelete();
  void OnUndo();
  void OnRedo();
  void OnHistory();
  void OnSelectAll();
  void OnSelectNone();
  void OnSelectAllOrNone();
  void OnSelectTimeRange();
  void OnSelectByFilter();
  void OnSelectLinked();
  void OnFromNow();
  void OnThruNow();
  void OnFromStart();
  void OnThruEnd();
  void OnSelectLoopRange();
  void OnSelectPunchRange();
  void OnEnvelopesWithClips();
  // 33653 "&Spurhüllkurven mit linearen Verläufen erzeugen".
  void OnLinearTrackEnvelopes();
  void OnUpdateLinearTrackEnvelopes(CCmdUI* ui);
  void OnClose();
  void OnUpdateCopy(CCmdUI* ui);
  void OnUpdateCut(CCmdUI* ui);
  void OnUpdatePaste(CCmdUI* ui);
  void OnUpdateUndo(CCmdUI* ui);
  void OnUpdateRedo(CCmdUI* ui);
  void OnUpdateEnvelopesWithClips(CCmdUI* ui);

  // ---- transforms ----
  void OnTransform(UINT id);
  void OnInsertMarker();
  BOOL TransformEnabled(UINT id) const;

  // ---- tracks, settings, clips ----
  void OnTrackProperty(UINT id);
  void OnTrackSwitch(UINT id);
  void OnClock(UINT id);
  void OnUpdateClock(CCmdUI* ui);
  void OnMetronome(UINT id);
  void OnUpdateMetronome(CCmdUI* ui);
  void OnToggleLooping();
  BOOL CanToggleLooping() const;
  void OnGroovePitch(UINT id);
  void OnEnvelopeOffsetMode();
  void OnUpdateEnvelopeOffsetMode(CCmdUI* ui);
  void OnPatchCache();
  void OnConsoleInstance(UINT id);
  void OnMidiActivity();
  void OnUpdateMidiActivity(CCmdUI* ui);
  void OnAutoShuttle();
  BOOL CanAutoShuttle() const;

  // ---- audio ----
  void OnAudio(UINT id);
  void OnInsertAudioFile();
  void OnBounceToClips();

  // ---- requests handed on ----
  void OnService(UINT id);
  void OnUpdateTrackSwitch(CCmdUI* ui);

  // The clock value of a clock item (-1 for another id).
  static int ClockOfId(UINT id);

  // ---- further update tests ----
  BOOL Always() const { return TRUE; }
  BOOL NotPlaying() const { return !Playing(); }
  BOOL NotRecording() const { return !Recording(); }
  BOOL NotThisProjectPlays() const { return !ThisProjectPlays(); }
  BOOL NotPlayingWithTracks(int least) const;
  BOOL NotPlayingAndIdle() const;
  BOOL SoundFontsEnabled() const;
  BOOL ExtractTimingEnabled() const;
  BOOL BounceToClipsEnabled() const;
  BOOL HistoryEnabled() const;
  BOOL FilterEnabled() const;
  BOOL LinkedEnabled() const;
  BOOL AudioItemEnabled() const;
  BOOL CanWipeTracks() const;
  BOOL CanDuplicate() const;
  BOOL CanApplyMidiFx() const;
  BOOL CanApplyAudioFx() const;
  BOOL PatchCacheEnabled() const;
  int TrackMapSize() const;
  void OnUpdateAlways(CCmdUI* ui);
  void OnUpdateMidiTarget(CCmdUI* ui);
  void OnUpdateU8(CCmdUI* ui);
  void OnUpdateByService(CCmdUI* ui);
  void OnWipe();
  void OnEnvelopeOffsetModeId(UINT id);

  CKorvantaDoc* Doc() const { return m_pDoc; }
  CTrkEvtSelection* Sel() const;
  CSelection* SelBase() const;

 private:
  CSeq* Seq() const;
  void Execute(class CCommand* command);
  void Announce();
  // Sets the range (after taking the focus view's tracks when asked) and announces it.
  void SelectRange(const CXTime& from, const CXTime& thru, BOOL focusTracks);
  void SetNowOfAutomation();

  CKorvantaDoc* m_pDoc;
};
