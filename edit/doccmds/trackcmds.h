// The track property commands: each sets one property on the target tracks (the selected ones,
// else the current track, or one named track) on a working copy that the swap puts into the
// project; undo swaps it back. Volume and pan are undo actions that remember each track's old
// value instead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/selection/selection.h"
#include "app/undo/command.h"

class CProperty;
class CSeq;
class CXStrip;

namespace kv::trackcmd {
// The one-value dialog: edits the property under the caption and prompt strings; TRUE on OK.
using ValuePrompt = std::function<BOOL(CProperty& property, UINT captionId, UINT promptId, UINT helpId)>;
// The outputs dialog over the two port values, offering the lists of the kinds present; TRUE on OK.
using PortPrompt = std::function<BOOL(int* audioPort, int* midiPort, BOOL hasAudio, BOOL hasMidi)>;
// Null: the one-property dialog and the outputs dialog.
void InstallValuePrompt(ValuePrompt prompt);
void InstallPortPrompt(PortPrompt prompt);
// The installed value prompt, else the modal one-property dialog.
BOOL AskValue(CProperty& property, UINT captionId, UINT promptId, UINT helpId);
// Port values: no choice, leave that kind of track alone.
constexpr std::int32_t kNoPort = 0x7FFFFFFF;
// Highest index a command may name; the hidden track's index and above are refused.
constexpr int kLastTrackIndex = 2046;
// A script's port folded into the sequence's range: 0 and above over its output ports, negative
// ones over the audio buses (-1 the first); 0 when there is nothing to fold into.
std::int32_t WrapScriptPort(CSeq* seq, std::int64_t port);
}  // namespace kv::trackcmd

class CCmdSetTrackProperty : public CCommand, public IForEachTrack {
 public:
  explicit CCmdSetTrackProperty(int track) : m_nTrack(track) {}

  // Binds (value, track) from 2 or 3 items; any other count ends the script with error 3.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL Undo() override;
  BOOL Redo() override;
  // Asks for the value, reports the statement and executes; a cancelled dialog changes nothing.
  BOOL RunInteractive(CSelection* selection) override;
  BOOL DoIt(CSelection* working) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;

  // The hint the document's menu handler sends after the run (0: none).
  virtual int GetUpdateHint() const { return 0; }
  // The hint DoIt sends after the change besides 6 (0: none).
  virtual int GetChangeHint() const { return GetUpdateHint(); }

  // Which kinds of track the command would change: the selected tracks, else every track.
  static void GetTargetKinds(CSelection* selection, BOOL* hasAudio, BOOL* hasMidi);

  std::int32_t m_nTrack;
  CKorvantaDoc* m_pDoc = nullptr;
  std::int32_t m_value = 0;

 protected:
  // The value's dialog (default: none asked, TRUE).
  virtual BOOL AskValue(CSelection* selection);
  // The statement that the run reports to the script echo.
  virtual void Report() = 0;
  // Binds the script's items; the default binds (value, track) as whole numbers.
  virtual BOOL BindScript(CSelection* selection, int argc, const void* argv, void* context);
  BOOL BindValueAndTrack(int argc, const void* argv, void* context, CProperty& value);
  // Opens the one-value dialog.
  BOOL Prompt(CProperty& property, UINT captionId, UINT promptId, UINT helpId);
  // Asks for a whole number and keeps it as the value.
  template <class P>
  BOOL AskNumber(P property, UINT captionId, UINT promptId, UINT helpId) {
    if (!Prompt(property, captionId, promptId, helpId)) return FALSE;
    m_value = property.m_value;
    return TRUE;
  }

 private:
  // The one track the command works on, -1 for the selected tracks.
  int TargetIndex(CSelection* selection) const;
};

class CCmdTrackName : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32915; }
  int GetUpdateHint() const override { return 5; }
  int Visit(CSelection* selection, CTrack* track) override;
  std::string m_name;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
  BOOL BindScript(CSelection* selection, int argc, const void* argv, void* context) override;
};

// Active state: 1 plays, 0 mutes, -1 toggles; other values fail. The user mute bit stays with
// the project's track when the working copy is swapped in, so the command carries it over itself.
class CCmdTrackMute : public CCmdSetTrackProperty {
 public:
  explicit CCmdTrackMute(int track) : CCmdSetTrackProperty(track) { m_value = -1; }
  UINT GetCommandId() override { return 32916; }
  int Visit(CSelection* selection, CTrack* track) override;
  BOOL Execute(CSelection* selection) override;
  BOOL Undo() override;
  BOOL Redo() override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;

 private:
  // Sets each changed track's mute bit in the project, the new one or the former one.
  void ApplyMutes(bool newState);
  struct Change {
    int before;
    int after;
  };
  std::map<int, Change> m_mutes;
};

// Active state as for mute: 0 archives, 1 restores, -1 toggles. Reached through its script word.
class CCmdTrackArchive : public CCmdSetTrackProperty {
 public:
  explicit CCmdTrackArchive(int track) : CCmdSetTrackProperty(track) { m_value = -1; }
  UINT GetCommandId() override { return 32917; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackPort : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32918; }
  int GetUpdateHint() const override { return 7; }
  int Visit(CSelection* selection, CTrack* track) override;
  // The port for audio tracks and for the others; kNoPort leaves that kind alone.
  std::int32_t m_audioPort = 0;
  std::int32_t m_midiPort = 0;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
  BOOL BindScript(CSelection* selection, int argc, const void* argv, void* context) override;

 private:
  BOOL m_hasAudio = FALSE;
  BOOL m_hasMidi = FALSE;
};

// Channel 1..16 as 0..15, -1 for none; changes audio tracks as well.
class CCmdTrackChan : public CCmdSetTrackProperty {
 public:
  explicit CCmdTrackChan(int track) : CCmdSetTrackProperty(track) { m_value = -1; }
  UINT GetCommandId() override { return 32919; }
  int GetUpdateHint() const override { return 7; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackKeyPlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32920; }
  int GetChangeHint() const override { return 11; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackVelPlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32921; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackTimePlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32922; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackBank : public CCmdSetTrackProperty {
 public:
  explicit CCmdTrackBank(int track) : CCmdSetTrackProperty(track) { m_value = -1; }
  UINT GetCommandId() override { return 32923; }
  int GetUpdateHint() const override { return 8; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

class CCmdTrackPatch : public CCmdSetTrackProperty {
 public:
  explicit CCmdTrackPatch(int track) : CCmdSetTrackProperty(track) { m_value = -1; }
  UINT GetCommandId() override { return 32924; }
  int GetUpdateHint() const override { return 9; }
  int Visit(CSelection* selection, CTrack* track) override;

 protected:
  BOOL AskValue(CSelection* selection) override;
  void Report() override;
};

// Empties the target tracks (the selected ones, else the current one); no value, no dialog. Each
// target index hears hint 14, also one whose track had no clip.
class CCmdTrackWipe : public CCommand, public IForEachTrack {
 public:
  UINT GetCommandId() override { return 32931; }
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CTrack* track) override;
};

// Volume or pan of the target tracks (the selected ones, else every track), 0..1; undo puts each
// track's former value back.
class CTrackVolPanUndoAction : public CUndoAction {
 public:
  // The menu commands: ask 0..127, set value / 127 and file the action.
  static BOOL RunVolume(CSelection* selection, void* unused = nullptr);
  static BOOL RunPan(CSelection* selection, void* unused = nullptr);

  // Binds (value, track) from 2 or 3 items (else error 3); track -1 changes every track, another
  // index that track alone.
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL Undo() override;
  BOOL Redo() override;
  virtual BOOL Do(CSelection* selection);
  virtual BOOL CollectTracks(CSelection* selection);

  double m_newValue = -1.0;
  std::map<int, double> m_oldValues;
  CKorvantaDoc* m_pDoc = nullptr;

 protected:
  virtual double GetValue(CXStrip& strip) = 0;
  virtual void SetValue(CXStrip& strip, double value) = 0;
  virtual const char* Statement() const = 0;

 private:
  static BOOL Run(CTrackVolPanUndoAction* action, CSelection* selection, UINT captionId, UINT promptId, UINT helpId);
  // On each collected track that still exists: puts back the remembered value (restore), or
  // remembers the current one (remember) and sets the new one; then hint 10.
  void Apply(bool remember, bool restore);
};

class CCmdTrackVolume : public CTrackVolPanUndoAction {
 public:
  std::string GetName() override;

 protected:
  double GetValue(CXStrip& strip) override;
  void SetValue(CXStrip& strip, double value) override;
  const char* Statement() const override { return "(TrackVolume %d -1)"; }
};

class CCmdTrackPan : public CTrackVolPanUndoAction {
 public:
  std::string GetName() override;

 protected:
  double GetValue(CXStrip& strip) override;
  void SetValue(CXStrip& strip, double value) override;
  const char* Statement() const override { return "(TrackPan %d -1)"; }
};
