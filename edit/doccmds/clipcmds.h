// The clip commands that the document runs on the selection: trimming made permanent,
// bouncing to clips, and the undoable groove-clip loop switch and pitch change.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/composite.h"
#include "app/undo/undoaction.h"

class CAudClip;
class CEvent;
class CKorvantaDoc;
class CSeq;
class CStream;

// Makes the selected clips' edges final: what a clip's window hides is deleted (samples, events,
// envelope segments) and the empty room between an edge and the contents is cut away. Groove
// clips stay as they are; a refused delete fails the whole command.
// Unlinked audio clips are trimmed where they lie and the step keeps only what it changed (the
// windows, and what the deletes took from the audio); any other edit runs on working copies of
// the clips.
class CCmdApplyTrimming : public CCommand, public IForEachStream {
 public:
  CCmdApplyTrimming();
  ~CCmdApplyTrimming() override;
  UINT GetCommandId() override { return 33621; }
  std::string GetScriptName() override { return "EditApplyTrimming"; }
  BOOL Execute(CSelection* selection) override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;

 private:
  struct Trim;
  // Drops the clip's other streams and then the stream itself from the working copy.
  void RemoveClip(CStream* stream);
  // Before a clip's first change on the in-place walk: its window is kept. False (the walk
  // then needs working copies) for a clip the kept window and audio event cannot restore.
  bool Keep(CStream* stream);
  // Cuts the audio outside [t0, t1) from the stream's first event; false (the audio as it was)
  // when a delete is refused. With `trim` what undo needs is kept there.
  bool CutAudio(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right, Trim* trim);
  // Gives every kept clip its kept window and audio back, keeping the current ones in their
  // place: undo and the taking back of a failed walk (back), redo. False, nothing changed, when
  // memory is refused.
  bool ExchangeKept(bool back);
  bool ExchangeOne(Trim& trim, bool back);
  bool ExchangeInPlace(Trim& trim, CEvent* record, CAudClip* clip, bool back);
  // Undo or redo of a step trimmed in place.
  BOOL Trade(State from, State to);
  void NotifyKept();

  std::vector<Trim> m_kept;
  // The selection's range on the current walk, read from m_rangeOf.
  std::optional<CXTime> m_selStart, m_selEnd;
  const CSelection* m_rangeOf = nullptr;
  CSeq* m_pSeq = nullptr;
  bool m_bInPlace = false;
  bool m_bNeedsCopies = false;
};

// The MIDI part of the bounce to clips: the selected MIDI clips of each track merged into one new
// clip there, the old clips (and their velocity envelopes) removed.
class CCmdMidiBounceToClips : public CCommand, public IForEachStream {
 public:
  UINT GetCommandId() override { return 33492; }
  std::string GetName() override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;
  const std::vector<CStream*>& GetNewClips() const { return m_newClips; }

 private:
  std::map<CTrack*, CStream*> m_byTrack;
  std::vector<CStream*> m_oldStreams;
  std::vector<CStream*> m_newClips;
  CSelection* m_pSelection = nullptr;
};

// Copies the stream's events that lie in its window into the target at their absolute times: a
// note reaching past the window's end ends there, and with a velocity envelope each note's
// velocity is offset by the envelope's value at its time (limited to 1..127). FALSE when an event
// cannot be added.
BOOL MergeStreamIntoClip(CStream* stream, CStream* envelope, CStream* target);

// Mixes the selected clips of each track down into one clip per track: MIDI clips merged, audio
// clips rendered; one step "Abmischen in Clip(s)" of the history.
class CCmdBounceToClips : public CUndoAction, public IForEachStream, public IForEachTrack {
 public:
  CCmdBounceToClips();
  ~CCmdBounceToClips() override;
  std::string GetName() override;
  BOOL CanUndo() override;
  BOOL CanRedo() override;
  BOOL Undo() override;
  BOOL Redo() override;
  virtual BOOL Run(CSelection* selection);
  BOOL Execute(CSelection* selection);
  // Every event of a MIDI stream into the MIDI selection, of any other into the audio selection.
  int Visit(CSelection* selection, CStream* stream) override;
  // One audio track's selected clips through the bounce to clip.
  int Visit(CSelection* selection, CTrack* track) override;

 private:
  BOOL BounceAudioTracks();
  std::unique_ptr<CUndoComposite> m_composite;
  CKorvantaDoc* m_pDoc = nullptr;
  std::unique_ptr<CTrkEvtSelection> m_deleteSel, m_audioSel, m_midiSel;
};

namespace kv::clips {
// Switches a clip's looping (the loop-remix command, edit/doccmds/loopremix.h): looping on
// builds the loop with power-of-two beats; one step of the history.
BOOL SetClipLooping(CStream* stream, BOOL on, CKorvantaDoc* document);
// Sets a groove clip's pitch factor as one step of the history.
BOOL TransposeGrooveClip(CStream* stream, double pitch, CKorvantaDoc* document);
// The pitch factor of a clip's loop data (1 without).
double GetGroovePitch(CStream* stream);
}  // namespace kv::clips
