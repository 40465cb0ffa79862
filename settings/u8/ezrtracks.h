// What the U-8 recording wizards do to a project's tracks: arming one on the U-8 input, routing
// the first eight to the U-8 master bus, disarming, and giving back the arms a wizard found; the
// guard that takes the audio graph down around such changes; and the observer that passes the
// record level from the device's own knob or messages back to it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/undo/undoaction.h"
#include "midi/inputmonitor.h"

class CKorvantaDoc;
class CSeq;

// Hint 28 and the graph torn down on construction, the graph connected again and hint 29 on
// destruction; nothing without a document.
class CEzrGraphGuard {
 public:
  explicit CEzrGraphGuard(CKorvantaDoc* doc);
  ~CEzrGraphGuard();
  CEzrGraphGuard(const CEzrGraphGuard&) = delete;
  CEzrGraphGuard& operator=(const CEzrGraphGuard&) = delete;

 private:
  CKorvantaDoc* m_pDoc;
};

void ClearTrackArms(CKorvantaDoc* doc);
// Arms the track of the index (made when missing) on the U-8 input plus offset; false when there is
// no document or the track cannot be made (after the warning).
bool ArmTrackForRecording(CKorvantaDoc* doc, int index, int inputOffset);
bool RouteTracksToU8Master(CKorvantaDoc* doc);

// The first of tracks 0 to 7 that is free (none, no clip, or one clip without events); -1 when all
// are used.
int FindFreeEzrTrack(CSeq* seq);

// The arm, input and port of every track and the clock source when a wizard began.
class CEzrArmSnapshot {
 public:
  explicit CEzrArmSnapshot(CSeq* seq);
  // Every track gets its arm, input and port back, the sequence its clock; tracks the wizard made
  // are disarmed.
  void Restore(CKorvantaDoc* doc) const;
  // The tracks there now that the snapshot does not hold, by index.
  std::vector<int> TracksAddedSince(CSeq* seq) const;
  bool operator==(const CEzrArmSnapshot& other) const {
    return m_clock == other.m_clock && m_arms == other.m_arms;
  }

 private:
  struct Arm {
    int arm;
    int input;
    int port;
    bool operator==(const Arm&) const = default;
  };
  std::map<int, Arm> m_arms;  // by track index
  int m_clock = -1;
};

// What a finished wizard changed in the project, as one step of the document's undo history:
// undo takes the tracks it made away and gives back the arms, inputs, ports and clock it found,
// redo makes the tracks again and gives back the wizard's result. Undo refuses, changing nothing,
// while a track it made holds events.
class CEzrWizardStep final : public CUndoAction {
 public:
  // Filed in the document's history (which then owns it) when the wizard changed anything.
  static void Record(CKorvantaDoc* doc, const CEzrArmSnapshot& before, std::string name);
  std::string GetName() override { return m_name; }
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CEzrWizardStep(CKorvantaDoc* doc, const CEzrArmSnapshot& before, std::string name);
  CKorvantaDoc* m_pDoc;
  CEzrArmSnapshot m_before;
  CEzrArmSnapshot m_after;
  std::vector<int> m_created;
  std::string m_name;
};

// The value a MIDI input event gives the record level: byte 9 of the device's record-level
// message, or the volume controller on channel 1 or 9; -1 for anything else.
int U8RecordLevelOf(const CEvent* event);

class CGt5EventObserver final : public CMidiInputMonitor::CEventObserver {
 public:
  void OnEvent(CEvent* event) override;
};
