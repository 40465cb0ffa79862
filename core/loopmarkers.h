// CLoopMarkerManager: the slice markers of one groove clip, embedded in its loop data.
//
// Markers come from the slice grid, from transients above the sensitivity threshold and from the
// user; the manager merges them into one sorted list (the only one stored) with a minimum spacing,
// remembers which automatic markers the user deleted or moved so that a rebuild does not bring
// them back, and cuts the clip's audio at every marker. Times are UTicks from the start of the
// clip's audio; samples are those times over the clip's UTicks per sample.
//
// Owned by its CStreamLoopRemix; user-interface thread only.
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "platform/mfc/carray.h"

class CStream;
class CStreamLoopRemix;

struct LoopMarker {
  std::int32_t kind = 1;  // 0 user, 1 automatic (grid or transient)
  LONGLONG time = 0;
  std::int32_t sample = 0;
  std::int32_t deleted = 0;
  std::int32_t moved = 0;
  LONGLONG originTime = -1;
};

class CLoopMarkerManager : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100A;
  enum Kind { kUser = 0, kAutomatic = 1 };

  CLoopMarkerManager(CStream* stream, CStreamLoopRemix* owner);
  ~CLoopMarkerManager() override = default;
  CLoopMarkerManager(const CLoopMarkerManager&) = delete;
  CLoopMarkerManager& operator=(const CLoopMarkerManager&) = delete;

  void SetStream(CStream* stream) { m_pStream = stream; }
  // Takes the stream and owner; copies the minimum gap and all five lists.
  void CopyFrom(const CLoopMarkerManager& source, CStream* stream, CStreamLoopRemix* owner);

  // Inserted before the first marker at or after its time (the newest first among equal times);
  // the sample is computed for a user marker, 0 otherwise. Returns the index.
  int AddMarker(int kind, LONGLONG time, int deleted, int moved, LONGLONG originTime);
  // The marker becomes a user marker at the new time (a time of 0 or less just deletes it); an
  // automatic marker moved for the first time remembers its old time. 0 for a bad index.
  int MoveMarker(int index, LONGLONG newTime);
  // A user marker is removed, an automatic one flagged deleted. 0 for a bad index.
  int DeleteMarker(int index);
  int SetDeleted(int index);
  // The marker counts again (its deleted flag cleared); 0 for a bad index.
  int SetEnabled(int index);
  // Empties the marker list (the grid, transient and user lists stay).
  void RemoveAllMarkers() { m_aMarkers.RemoveAll(); }
  void PurgeMovedAndDeleted();
  // The first marker with from <= time <= to, or -1.
  int FindMarkerInRange(LONGLONG from, LONGLONG to) const;
  // The caller keeps the index inside the list.
  const LoopMarker& GetMarker(int index) const { return m_aMarkers[index]; }
  int GetMarkerCount() const { return static_cast<int>(m_aMarkers.GetSize()); }

  void RebuildUserAndDeletedLists();
  void BuildUserList();
  void BuildDeletedList();
  void BuildGridList();
  void BuildTransientList();
  // Merges grid, transient and user markers into the marker list.
  void RebuildMarkers();
  // Rebuilds the markers and cuts the audio at each one that is not deleted.
  void SliceAtMarkers();

  // 0 while the clip has no UTicks per sample.
  std::int32_t UTicksToSamples(LONGLONG uticks) const;
  LONGLONG SamplesToUTicks(LONG samples) const;

  LONGLONG GetMinGap() const { return m_nMinGap; }
  void SetMinGap(LONGLONG gap) { m_nMinGap = gap; }
  const CArray<LoopMarker>& GetGridList() const { return m_aGrid; }
  const CArray<LoopMarker>& GetTransientMarkers() const { return m_aTransients; }

  // Version 0: count, then per marker kind (4), time (8), sample (4), deleted (4), moved (1),
  // origin time (8). Loading replaces the list; a count beyond the chunk is refused.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  double UTicksPerSample() const;
  static void CopyList(CArray<LoopMarker>& to, const CArray<LoopMarker>& from);

  CStream* m_pStream;
  CStreamLoopRemix* m_pRemix;
  CArray<LoopMarker> m_aMarkers;
  CArray<LoopMarker> m_aDeleted;
  CArray<LoopMarker> m_aGrid;
  CArray<LoopMarker> m_aTransients;
  CArray<LoopMarker> m_aUser;
  LONGLONG m_nMinGap = 0;
};
