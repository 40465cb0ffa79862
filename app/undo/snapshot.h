// The snapshot behind CDuperSwapper: a sparse working sequence into which an edit's tracks,
// streams, tempo and meter maps and markers are duplicated, and the swap that exchanges the
// duplicates with the project's items.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// Project items paired with their duplicates (null: an item new to the project), in the order
// they were entered, which the swap keeps; both sides are found by hash, as a paste of many
// repetitions enters thousands of streams.
template <typename T>
class CSnapshotPairs {
 public:
  using Entry = std::pair<T*, T*>;
  auto begin() { return m_items.begin(); }
  auto end() { return m_items.end(); }
  bool HasKey(T* key) const { return m_byKey.count(key) != 0; }
  // The entry of a key or of a duplicate; null when none.
  Entry* FindKey(T* key) {
    auto it = m_byKey.find(key);
    return it != m_byKey.end() ? &m_items[it->second] : nullptr;
  }
  Entry* FindCopy(T* copy) {
    auto it = copy != nullptr ? m_byCopy.find(copy) : m_byCopy.end();
    return it != m_byCopy.end() ? &m_items[it->second] : nullptr;
  }
  void Add(T* key, T* copy) {
    m_byKey.emplace(key, m_items.size());
    if (copy != nullptr) m_byCopy.emplace(copy, m_items.size());
    m_items.emplace_back(key, copy);
  }
  void ClearCopy(Entry* entry) {
    m_byCopy.erase(entry->second);
    entry->second = nullptr;
  }
  void Erase(Entry* entry) {
    m_items.erase(m_items.begin() + (entry - m_items.data()));
    m_byKey.clear();
    m_byCopy.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      m_byKey.emplace(m_items[i].first, i);
      if (m_items[i].second != nullptr) m_byCopy.emplace(m_items[i].second, i);
    }
  }

 private:
  std::vector<Entry> m_items;
  std::unordered_map<T*, std::size_t> m_byKey;
  std::unordered_map<T*, std::size_t> m_byCopy;
};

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
  // The project stream a working stream was duplicated from; null for any other stream.
  CStream* GetProjectStream(CStream* working);

 private:
  CSnapshot() = default;
  CStream* DupeOneStream(CStream* stream);
  // Track indices in the order first met, each once.
  struct IndexSet {
    std::vector<int> order;
    std::unordered_set<int> seen;
    void Add(int index) {
      if (seen.insert(index).second) order.push_back(index);
    }
  };
  // The walks of the linked copies' sharer sets during one swap, per set and sequence: the first
  // member walked and how many members were. A set walked from two members has added every index
  // it can; the rest of its members need not walk it again while no exchange of contents changes
  // the sets.
  struct SharerWalks {
    struct Walk {
      CStream* first = nullptr;
      int members = 0;
    };
    std::map<std::pair<const void*, const CSeq*>, Walk> walks;
  };
  void SwapStreamEntry(std::pair<CStream*, CStream*>& entry, BOOL swapFlag, bool notify, IndexSet& contentSet,
                       SharerWalks& sharerWalks);
  // Where each stream that leaves the project stood in its track's list, so that it comes back
  // to the same place: the streams return in the order the swap meets them, which follows the
  // command's walk, not the list.
  void NoteLeavingStreamPlaces();
  void PutReturnedStreamsInPlace();

  CSeq* m_pWorking = nullptr;
  CSeq* m_pProject = nullptr;
  CKorvantaDoc* m_pDocument = nullptr;
  std::vector<std::pair<CSelection*, CSelection*>> m_selections;
  bool m_bChanged = false;
  CSnapshotPairs<CTrack> m_tracks;
  CSnapshotPairs<CStream> m_streams;
  std::unordered_map<CStream*, int> m_returnAt;
  bool m_bTimeServer = false;
  bool m_bMarkers = false;
  BOOL m_bHints = TRUE;
  int m_audioAdjust = 0;
};
