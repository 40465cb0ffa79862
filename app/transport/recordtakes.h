// What a recording leaves in the project: MIDI split over the targets by channel, loop takes in
// tracks of their own, and the old material under a replaced range wiped.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/transport/recording.h"
#include "app/undo/undoaction.h"
#include "platform/win/types.h"

class CDuperSwapper;
class CKorvantaDoc;
class CStream;
class CUndoComposite;

// The wipe of the replaced ranges, on a snapshot of the sequence.
class CUndoWipe : public CUndoAction {
 public:
  ~CUndoWipe() override;
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  // 1 when something was wiped (the snapshot is swapped in), else 0. The ranges are used up.
  BOOL Wipe(CKorvantaDoc* doc, const std::set<CStream*>& recorded);

 private:
  CDuperSwapper* m_pSnapshot = nullptr;
};

// Tracks inserted below a track for its loop takes; undo removes them.
class CCmdInsertRecTracks : public CUndoAction {
 public:
  CCmdInsertRecTracks(CKorvantaDoc* doc, int index, int count) : m_pDocument(doc), m_index(index), m_count(count) {}
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  // Inserts (delta above 0) or removes tracks after the source track; 0 without an automation
  // document or when it refuses.
  BOOL Apply(int delta);

 private:
  CKorvantaDoc* m_pDocument;
  int m_index;
  int m_count;
};

// 1 untouched, 0 changed, 2 emptied (removed from the snapshot and destroyed).
int WipeStreamRange(CDuperSwapper* snapshot, CStream* stream, LONGLONG start, LONGLONG end);

// How an audio clip meets a wiped range.
enum class AudioCut { kNone, kWhole, kHead, kTail, kSplit };
// kHead: the clip keeps its head (it ends inside); kTail: it keeps its tail (it begins inside).
AudioCut PlanAudioWipe(LONGLONG clipStart, LONGLONG clipEnd, LONGLONG start, LONGLONG end);

// Splits the recorded MIDI over the targets by channel; streams now empty leave `recorded`, new
// ones go to `created`. FALSE when a stream could not be made (the warning is shown).
BOOL DistributeRecordedMidi(CKorvantaDoc* doc, std::vector<CStream*>& recorded, std::vector<CStream*>& created);
// Inserts count tracks below each recorded track and moves later passes there.
void InsertTakeTracks(int count, CKorvantaDoc* doc, const std::vector<CStream*>& recorded, CUndoComposite* composite);
// The take names: "Aufnahme 3", with ", Take 2" after more than one pass.
void NameTakes(CKorvantaDoc* doc, const std::vector<CStream*>& streams, int passes);
// The track index of a track of the sequence; -1 when none.
int TrackIndexOf(CSeq* seq, CTrack* track);
