// The dupe-and-swap snapshot as the selection prepares it: made for a sequence and a selection,
// it duplicates tracks and streams into its working sequence. The snapshot's own implementation
// installs its maker; until then no snapshot can be made.
#pragma once

#include "app/selection/selection.h"

class CSeq;
class CStream;
class CTrack;

class CDuperSwapper : public ISelectionAdviseSink {
 public:
  using Maker = CDuperSwapper* (*)(CSeq* seq, CSelection* selection);

  // Null when no maker is installed or the maker fails.
  static CDuperSwapper* Create(CSeq* seq, CSelection* selection) {
    return MakerSlot() != nullptr ? MakerSlot()(seq, selection) : nullptr;
  }
  static void InstallMaker(Maker maker) { MakerSlot() = maker; }

  virtual ~CDuperSwapper() = default;
  // The sequence the command works on.
  virtual CSeq* GetWorkingSeq() = 0;
  // The working copy of a track of the project; null on failure.
  virtual CTrack* DupeTrack(CTrack* track) = 0;
  // The working copy of a stream of the project, made once per stream; null on failure.
  virtual CStream* DupeStream(CStream* stream) = 0;
  // Gives the snapshot up with everything it made.
  virtual void Release() { delete this; }

 private:
  static Maker& MakerSlot() {
    static Maker maker = nullptr;
    return maker;
  }
};
