// The audio processing commands as the document builds them: identities (bases, ids, preset
// categories), the members their constructors set, and the least behaviour. The processing
// itself comes with the audio commands and the engine.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "audio/mix/audfx.h"
#include "edit/audio/mixdowncmds.h"

class CSeq;
class CEvent;
class CStream;

namespace kv::edit {
inline constexpr GUID kPresetsGraphEq = {0x93CDCBC0, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
inline constexpr GUID kPresetsParamEq = {0x93CDCBC1, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
inline constexpr GUID kPresetsRemSilence = {0x93CDCBC2, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
inline constexpr GUID kPresetsExtractTiming = {0x93CDCBC3, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
inline constexpr GUID kPresetsPitchDetect = {0xCA857980, 0x791A, 0x11D0, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}  // namespace kv::edit

class CAudTrack;
class CTempoMap;

// The base of the audio commands: the selection's range in samples, the tempo map and the sample
// rate of the sequence, refreshed before each run. Audio commands never swap their snapshot with
// the flag set.
class CCmdAudBase : public CCommand {
 public:
  CCmdAudBase() { m_bSwapFlag = FALSE; }
  BOOL GetSwapFlag() const { return m_bSwapFlag; }
  // The processing's dialog where it has one; the stand-in answers Cancel.
  BOOL RunInteractive(CSelection* selection) override;
  // Takes the range, tempo map and sample rate; always TRUE.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;

  LONG m_lFromSample = 0;
  LONG m_lThruSample = 0;
  CTempoMap* m_pTempoMap = nullptr;
  LONG m_lSampleRate = 0;
};

// An offline effect over the selected audio: every selected clip gets an event store of its own,
// the selected audio events go into one temporary engine track bound to the sequence's audio
// document, and the command's ApplyToTrack processes it. Without audio events nothing is done and
// the command succeeds.
class CCmdAud : public CCmdAudBase, public IForEachEvent, public IForEachStream {
 public:
  BOOL DoIt(CSelection* working) override;
  // One selected event: an audio event enters the current engine track at its start sample.
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // One selected clip: unlinked from other sequences before its samples change.
  int Visit(CSelection* selection, CStream* stream) override;
  // Processes the current engine track between the from and thru samples; nonzero on success
  // (on failure ReportAudError's 0).
  virtual BOOL ApplyToTrack(CSelection* working) = 0;
  CAudTrack* GetCurrentTrack() const { return m_pTrack; }

 protected:
  // A temporary engine track bound to the sequence's audio document, holding every selected
  // audio event; FALSE when the walk stopped. The count of audio events met.
  BOOL GatherSelectedAudio(CSelection* selection);
  int GetAudioEventCount() const { return m_nAudioEvents; }
  // Unbinds and destroys the temporary track.
  void DropTrack();

 private:
  CAudTrack* m_pTrack = nullptr;
  int m_nAudioEvents = 0;
};

// The ten-band graphic EQ and the one parametric filter over the selected audio; their
// settings are shared by every run (GraphEqBandGains, ParamEqSettings).
class CCmdAudGraphEq : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32857; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsGraphEq; }
  BOOL CanAudition() override { return m_bStopped; }
  BOOL RunInteractive(CSelection* selection) override;
  // Ten arguments: the band gains from the lowest band up.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL ApplyToTrack(CSelection* working) override;
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  // Whether the transport was stopped when the sheet opened.
  BOOL m_bStopped = FALSE;
};

class CCmdAudParamEq : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32858; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsParamEq; }
  BOOL CanAudition() override { return m_bStopped; }
  BOOL RunInteractive(CSelection* selection) override;
  // Six arguments: F1, F2, quality, filter type, gain and filter level.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL ApplyToTrack(CSelection* working) override;
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  BOOL m_bStopped = FALSE;
};

// Joins, per track, the selected audio events that lie wholly in the range into one event in
// the stream of the earliest of them: pasted one after the other when nothing overlaps and
// velocities and channel layouts agree, else mixed. Overlaps ask once per run how to mix.
class CCmdAudJoinEvents : public CCmdAudBase, public IForEachTrack, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32853; }
  BOOL RunInteractive(CSelection* selection) override { return Execute(selection); }
  BOOL DoIt(CSelection* working) override;
  // One track: 0 goes on, 2 stops the command.
  int Visit(CSelection* selection, CTrack* track) override;
  // Streams left empty go with the command; the others are sorted.
  int Visit(CSelection* selection, CStream* stream) override;
  BOOL m_bPolyphonic = FALSE;
  BOOL m_bAsked = FALSE;
};

// Finds the pulses of the selected audio with the engine's pulse finder and turns them into
// notes on the clipboard and/or tempo changes that make the project's beat follow them; the audio
// stays as it is.
class CCmdAudExtractTiming : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32855; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsExtractTiming; }
  BOOL CanAudition() override { return m_bStopped; }
  BOOL RunInteractive(CSelection* selection) override;
  // Plays nothing: the pulses, searched again when the search settings changed, show as markers
  // in the clips pane of the document's track view. Always FALSE (no audition runs on).
  BOOL Audition(CWnd* pluginDialog, CWnd* presetSheet, CKorvantaDoc* document) override;
  // Nine arguments in the order of the settings.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  // The tempo map goes into the working copy.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  BOOL ApplyToTrack(CSelection*) override { return TRUE; }
  BOOL Undo() override;
  BOOL Redo() override;
  // The settings into the command; whether the pulse search must run again.
  BOOL CopySettings();
  // The pulse finder over the gathered track into the pulses, sorted; with the steady-rhythm
  // option filtered to a grid. FALSE when the engine failed.
  BOOL FindPulses();
  // Keeps the pulses that follow one steady interval; FALSE when none does.
  BOOL FindSteadyRhythm();

  LONG m_triggerLevel = 0;
  LONG m_minimumLength = 0;
  // Pairs of absolute sample position and level, in time order.
  std::vector<long> m_pulses;
  BOOL m_bNotes = TRUE;
  BOOL m_bTempo = FALSE;
  BOOL m_bSteady = FALSE;
  int m_pitch = 42;
  int m_divisor = 4;
  BOOL m_bVariableVelocity = TRUE;
  int m_fixedVelocity = 127;
  BOOL m_bSteadyFound = FALSE;
  BOOL m_bNotesMade = FALSE;
  BOOL m_bStopped = FALSE;
  CSelection* m_pSelection = nullptr;
  // The search settings last copied: -1 until the first copy.
  LONG m_lastTrigger = -1;
  LONG m_lastMinimum = -1;
  BOOL m_bLastSteady = FALSE;
};

// The message of the last failed extract-timing run (a string id), -1 for none.
extern int ExtractTimingMessageId;
struct ExtractTimingProps;
// The settings of extract timing, kept for the application's run; the first interactive run
// takes the engine's stock pulse finder once.
ExtractTimingProps& ExtractTimingSettings();
void InitExtractTimingSettings();

// The last stock curves chosen in the curve dialog.
extern int FadeCurveType;
extern int CrossfadeCurveType;

// Multiplies the selected audio by a gain curve drawn in the curve dialog.
class CCmdAudFade : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32862; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL ApplyToTrack(CSelection* working) override;
  // The curve of the run: segments ended by one of weight 0.
  std::vector<AudFadeParams> m_curve;
};

// Louder and softer: a fade effect built from a stock fade curve.
class CCmdAudVolume : public CCmdAud {
 public:
  explicit CCmdAudVolume(int stockFade) : m_stockFade(stockFade) {}
  BOOL ApplyToTrack(CSelection*) override { return FALSE; }
  int GetStockFade() const { return m_stockFade; }

 private:
  int m_stockFade;
};

class CCmdAudLouder : public CCmdAudVolume {
 public:
  CCmdAudLouder() : CCmdAudVolume(0) {}
  UINT GetCommandId() override { return 32859; }
};

class CCmdAudSofter : public CCmdAudVolume {
 public:
  CCmdAudSofter() : CCmdAudVolume(1) {}
  UINT GetCommandId() override { return 32860; }
};

class CCmdAudNormalize : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32861; }
  BOOL ApplyToTrack(CSelection*) override { return FALSE; }
};

class CCmdAudReverse : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32864; }
  BOOL ApplyToTrack(CSelection*) override { return FALSE; }
};

// Where two selected audio events overlap, fades the earlier with the curve and the later with
// its complement.
class CCmdAudXFade : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32863; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL ApplyToTrack(CSelection* working) override;
  // Sets both curves from the points of a curve (the later event's is the complement).
  void SetCurves(std::vector<AudFadeParams> curve);
  std::vector<AudFadeParams> m_earlier;
  std::vector<AudFadeParams> m_later;
  BOOL m_bCrossfaded = FALSE;
};

// Turns the monophonic melody of the selected audio into notes and pitch-wheel events on a
// destination track: the engine reports the pitch period by period, a median of seven smooths it,
// and each report either bends the sounding note or starts a new one.
class CCmdAudPitchDetect : public CCmdAudBase, public IForEachEvent {
 public:
  UINT GetCommandId() override { return 32856; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsPitchDetect; }
  BOOL RunInteractive(CSelection* selection) override;
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  // The destination track, when the project has it, goes into the working copy.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // One selected audio event: its pitches into the output clip; 2 on a failure.
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // The settings into the command.
  void CopySettings();
  // One report of the engine: a period in samples and its confidence.
  void OnPitch(double period, double confidence);

  struct PitchSample {
    LONG time;
    double period;  // with its fraction: a whole number of samples would bend a pure tone
    double confidence;
  };

  LONG m_minimumDuration = 0;
  double m_highestFrequency = 0.0;
  double m_lowestFrequency = 0.0;
  double m_threshold = 0.0;
  LONG m_bendRange = 2;
  LONG m_wheelSpacing = 0;
  CStream* m_pOutput = nullptr;
  LONG m_position = 0;
  LONG m_currentNote = -1;
  LONG m_lastWheel = 0;
  TIME m_noteStart = 0;
  TIME m_lastWheelTick = 0;
  double m_referenceFrequency = 0.0;
  LONG m_destinationTrack = 0;
  PitchSample m_window[7]{};

 private:
  void ResetTracker(LONG position);
  void AddPitchSample(double period, double confidence);
  void EmitPitch(LONG key, LONG wheel);
  CSeq* m_pSeq = nullptr;
};

// Runs the engine's gate over each selected audio event: the closed stretches become true
// silence, or (splitting) the clip is replaced by clips of the open stretches.
class CCmdAudRemSilence : public CCmdAudBase, public IForEachEvent, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32854; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsRemSilence; }
  BOOL CanAudition() override { return m_bStopped; }
  BOOL RunInteractive(CSelection* selection) override;
  // Seven arguments: open and close level, attack, hold, release, look-ahead and split.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  // With splitting, the envelopes of the selected clips go into the working copy.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // One selected event: gated, then silenced or cut into pieces; 2 on a failure.
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // Pass 0 unlinks and gathers envelopes; pass 1 (splitting) drops the clips replaced by pieces.
  int Visit(CSelection* selection, CStream* stream) override;
  void CopySettings();

  AudGateParams m_gate{};
  BOOL m_bSplit = TRUE;
  int m_nPass = 0;
  std::vector<CStream*> m_envelopes;
  BOOL m_bStopped = FALSE;
  BOOL m_bClipAutomation = FALSE;
  // The clips the gate left alone.
  std::list<CStream*> m_kept;

 private:
  // A new clip on the stream's track holding the audio, started at the time; the event timed as
  // `timing` (null: at the clip's start); a length below 0 leaves the window as made.
  CStream* MakePiece(CStream* like, const CAudEvent& audio, const CXTime& at, const CEvent* timing, LONG length);
};
