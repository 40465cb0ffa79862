// The dupe-and-swap snapshot as the selection prepares it: made for a sequence and a selection,
// it duplicates tracks and streams into its working sequence. The snapshot's own implementation
// installs its maker; until then no snapshot can be made.
#pragma once

#include <vector>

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
  // The project's sequence; null when unknown.
  virtual CSeq* GetProjectSeq() { return nullptr; }
  // The sequence the command works on.
  virtual CSeq* GetWorkingSeq() = 0;
  // The working copy of a track of the project; null on failure.
  virtual CTrack* DupeTrack(CTrack* track) = 0;
  // The working copy of a stream of the project, made once per stream; null on failure.
  virtual CStream* DupeStream(CStream* stream) = 0;
  // Exchanges every duplicate with the project item it was made from; the swap flag is set only
  // when a command first executes, and stopTransport asks for the transport to be stopped around
  // the exchange. FALSE when nothing could be exchanged.
  virtual BOOL Swap(BOOL /*swapFlag*/, BOOL /*stopTransport*/) { return FALSE; }
  // The edit deleted this duplicate (created this track or stream) in the working sequence.
  virtual void RemoveTrack(CTrack* /*duplicate*/) {}
  virtual void AddNewTrack(CTrack* /*track*/) {}
  virtual void RemoveStream(CStream* /*duplicate*/) {}
  virtual void AddNewStream(CStream* /*stream*/) {}
  // Audio tracks the edit added minus duplicated audio tracks it deleted.
  virtual int GetAudioTrackAdjustment() { return 0; }
  // The project's streams whose versions the snapshot exchanges.
  virtual std::vector<CStream*> GetSwappedStreams() { return {}; }
  // Gives the snapshot up with everything it made.
  virtual void Release() { delete this; }

 private:
  static Maker& MakerSlot() {
    static Maker maker = nullptr;
    return maker;
  }
};
