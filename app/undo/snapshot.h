// The snapshot behind CDuperSwapper: a sparse working sequence into which an edit's tracks,
// streams, tempo and meter maps and markers are duplicated, and the swap that exchanges the
// duplicates with the project's items.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "app/undo/duperswapper.h"
#include "platform/win/types.h"

class CKorvantaDoc;

namespace kv::undo {

// Installs the snapshot's maker into CDuperSwapper (idempotent).
void InstallSnapshotMaker();

// The track MIDI connection an envelope of a parameter keeps on its track: the message kind
// (-1: the connection's default), the channel and the number (-1: none).
struct TrackMidiParam {
  int messageKind = 0;
  int channel = 0;
  int number = -1;
  bool operator==(const TrackMidiParam&) const = default;
};
// None for parameters without a track MIDI connection.
std::optional<TrackMidiParam> TrackMidiParamFor(const GUID& parameterType, ULONG parameterNumber);

// Takes a track's MIDI connections of a parameter away while its envelope is out of the project
// and gives them back when it returns. The default holds none (the MIDI engine's connection sets
// are empty until it fills them); the engine and tests install their own.
class ITrackMidiLinks {
 public:
  virtual ~ITrackMidiLinks() = default;
  virtual void Remove(CTrack* /*track*/, const TrackMidiParam& /*param*/) {}
  virtual void Restore(CTrack* /*track*/, const TrackMidiParam& /*param*/) {}
};
void InstallTrackMidiLinks(ITrackMidiLinks* links);

}  // namespace kv::undo

class CSnapshot final : public CDuperSwapper {
 public:
  // Null without a sequence or when the working sequence or selection copy cannot be made.
  static CDuperSwapper* Make(CSeq* seq, CSelection* selection);
  ~CSnapshot() override;

  CSeq* GetProjectSeq() override { return m_pProject; }
  CSeq* GetWorkingSeq() override { return m_pWorking; }
  CTrack* DupeTrack(CTrack* track) override;
  CStream* DupeStream(CStream* stream) override;
  BOOL DupeTimeServer();
  BOOL DupeMarkers();
  BOOL DupeTrackEnvelopes();
  BOOL DupeAllAudioStreams();
  BOOL Swap(BOOL swapFlag, BOOL stopTransport) override;
  void RemoveTrack(CTrack* duplicate) override;
  void AddNewTrack(CTrack* track) override;
  void RemoveStream(CStream* duplicate) override;
  void AddNewStream(CStream* stream) override;
  BOOL ForgetStream(CStream* stream);
  int GetAudioTrackAdjustment() override { return m_audioAdjust; }
  std::vector<CStream*> GetSwappedStreams() override;
  void OnSelectionDestroyed(CSelection* selection) override;

  void SetHintFlag(BOOL on) { m_bHints = on; }
  BOOL GetHintFlag() const { return m_bHints; }
  // The copy of a project selection; null when it has none.
  CSelection* GetSelectionCopy(CSelection* selection) const;

 private:
  CSnapshot() = default;
  CStream* DupeOneStream(CStream* stream);
  void SwapStreamEntry(std::pair<CStream*, CStream*>& entry, BOOL swapFlag, bool notify, std::vector<int>& contentSet);

  CSeq* m_pWorking = nullptr;
  CSeq* m_pProject = nullptr;
  CKorvantaDoc* m_pDocument = nullptr;
  std::vector<std::pair<CSelection*, CSelection*>> m_selections;
  bool m_bChanged = false;
  std::vector<std::pair<CTrack*, CTrack*>> m_tracks;
  std::vector<std::pair<CStream*, CStream*>> m_streams;
  bool m_bTimeServer = false;
  bool m_bMarkers = false;
  BOOL m_bHints = TRUE;
  int m_audioAdjust = 0;
};
