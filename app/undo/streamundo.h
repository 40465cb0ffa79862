// Undo actions that take whole streams out of the project and put them back: a created stream, a
// deleted stream and the streams of a recording pass. A stream taken out waits on a track of a
// private parking sequence, so undo and redo give back the same stream object.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/undo/undoaction.h"

class CKorvantaDoc;
class CSeq;
class CStream;
class CTrack;
class CView;
class IClip;

namespace kv::undo {
// A sequence like the project's, on its time server, whose tracks hold streams taken out.
class ParkingPlace {
 public:
  ~ParkingPlace();
  // The parking track for a track of the project (made with its properties, without events);
  // null when the parking sequence or track cannot be made.
  CTrack* TrackFor(CTrack* track);
  // The parking track of a track index, null when none was made.
  CTrack* Find(int index) const;

 private:
  CSeq* m_pSeq = nullptr;
};
}  // namespace kv::undo

// Base of the create and destroy actions: the stream, its track and the parking place.
class CStreamParkAction : public CUndoAction {
 public:
  std::string GetName() override { return {}; }
  ~CStreamParkAction() override;
  // Undo takes a created stream out and puts a deleted one back; redo the reverse.
  BOOL Undo() override;
  BOOL Redo() override;

 protected:
  CStreamParkAction(CStream* stream, bool created);
  BOOL SetUp();
  void TakeOut(CView* sender);
  void PutBack();
  CStream* m_pStream;
  CTrack* m_pTrack;
  CKorvantaDoc* m_pDocument;
  kv::undo::ParkingPlace m_parking;
  IClip* m_pClip = nullptr;
  bool m_bParked = false;
  bool m_bCreated;
};

// For a stream that was just made on a track: undo takes it out, redo puts it back.
class CCreateStream : public CStreamParkAction {
 public:
  explicit CCreateStream(CStream* stream) : CStreamParkAction(stream, true) {}
  BOOL Do(CView* sender);
};

// For a stream to be deleted: Do takes it out, undo puts it back.
class CDestroyStream : public CStreamParkAction {
 public:
  explicit CDestroyStream(CStream* stream) : CStreamParkAction(stream, false) {}
  BOOL Do(CView* sender);
};

// The streams a recording pass produced. Created done (state 0); undone is state 1.
class CUndoRecording : public CUndoAction {
 public:
  CUndoRecording(CKorvantaDoc* document, std::vector<CStream*> streams);
  std::string GetName() override;
  BOOL CanUndo() override { return m_state == 0 ? TRUE : FALSE; }
  BOOL CanRedo() override { return m_state == 1 ? TRUE : FALSE; }
  BOOL Undo() override;
  // Fails, changing nothing, when a recorded track is gone from the project.
  BOOL Redo() override;

 private:
  CKorvantaDoc* m_pDocument;
  std::vector<CStream*> m_streams;
  std::vector<int> m_trackIndices;
  kv::undo::ParkingPlace m_parking;
};
