// CSeqAudBridge: what the streams call of the bridge that mirrors a sequence's audio events onto
// its audio document in the engine.
//
// The sequence owns its bridge (null for a sequence made without audio; every engine call is then
// skipped). The streams and their event stores call these operations at once, on the thread that
// made the change, whenever an audio event enters or leaves a store, a stream's start moves or
// event times shift. The bridge that talks to the engine implements them; this header declares
// the event-mirroring part that the streams use.
#pragma once

#include "core/xtime.h"
#include "platform/win/types.h"

class CEvent;
class CSeq;
class CStream;
class CTrack;

class CSeqAudBridge {
 public:
  // The factory of the bridge that talks to the engine; installed with the bridge (null: none).
  using Factory = CSeqAudBridge* (*)(CSeq* seq);
  static void SetFactory(Factory factory);
  // A bridge for the sequence and its audio document; null without a factory or on failure.
  static CSeqAudBridge* Create(CSeq* seq);
  // Deletes the bridge; null is ignored.
  static void Destroy(CSeqAudBridge* bridge) { delete bridge; }

  virtual ~CSeqAudBridge() = default;

  // Track mirroring, called by the track and the sequence; a bridge without engine tracks
  // has nothing to do.
  // Makes the engine track of a created or duplicated track.
  virtual void EnsureAudTrack(CTrack*) {}
  // Removes the track's effect insert and engine track.
  virtual void DestroyTrack(CTrack*) {}
  // Moves the engine track and effect insert of the old index to the new one.
  virtual void RenumberTrack(int, int) {}
  // Exchanges the engine track and effect insert of the index with the other bridge's document.
  virtual void SwapTrackDocument(int, CSeqAudBridge*) {}
  // Rebuilds every engine track and the loop range after a tempo change.
  virtual void ResyncAudTracks(int) {}

  // Registers one audio event of the stream with the engine track of the stream's track;
  // 1 or 0.
  virtual int AddAudioEvent(CStream* stream, CEvent* event) = 0;
  // Unregisters one audio event of the stream.
  virtual void RemoveAudioEvent(CStream* stream, CEvent* event) = 0;
  // Unregisters every audio event of the stream, in index order.
  virtual void RemoveStreamAudioEvents(CStream* stream) = 0;
  // Registers every audio event of the stream at its current start (the time is not read).
  virtual void AddStreamAudioEvents(CStream* stream, const CXTime& start) = 0;
  // Re-sorts the engine track of the stream's track (skipped while this sequence loads).
  virtual void SortAudTrack(CStream* stream) = 0;
  // Rebuilds every engine track after event times were shifted.
  virtual void RebuildAllAudTracks() = 0;
};
