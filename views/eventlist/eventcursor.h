// CEventListCursor: the rows of an event list, found on demand by merging the streams of the
// shown tracks in time order through the kind filter. No event is copied for the walk.
//
// One position (CEventListStreamPos) per stream holds the stream's head: the index of the next
// passing event it contributes. Among the heads the smallest tick is the current row; equal
// ticks go to the position that comes first (tracks by ascending index, then the track's
// streams). Each position also keeps, from the last rebuild, the number of passing events before
// every block of kBlock events, so Seek and a jump of Move(0, n) cost O(streams x log n) instead
// of a walk over the rows in between.
//
// The cursor holds stream indexes: after any change of the shown tracks, the filter or the
// streams' events it must be rebuilt before it is used again. User-interface thread only.
#pragma once

#include <array>
#include <vector>

#include "base/collections.h"
#include "core/event.h"
#include "core/xtime.h"

class CEventListCursor;
class CStream;
class CTrack;

class CEventListStreamPos {
 public:
  static constexpr int kBlock = 64;

  CStream* stream = nullptr;
  int index = 0;
  int first = 0;
  int last = -1;

  // Fills first and last from the stream's clip window and the block counts for the filter.
  void Init(const CEventListCursor& cursor, CStream* s);

  // The kind is not hidden, the tick is not negative (audio passes anyway) and, unless every
  // event is shown, first <= index <= last.
  bool Passes(const CEventListCursor& cursor, int kind, TIME tick, int index) const;
  bool First(const CEventListCursor& cursor);
  void Next(const CEventListCursor& cursor);
  // False, index unchanged, when no earlier event passes.
  bool Prev(const CEventListCursor& cursor);
  bool IsEnd() const;
  bool IsFirst(const CEventListCursor& cursor) const { return PrevIndex(cursor) < 0; }
  int Count(const CEventListCursor&) const { return m_total; }
  // The passing events with a tick below t; the head is left on the first passing one at or
  // after t (or at the end).
  int CountBefore(const CEventListCursor& cursor, TIME t);

  // The tick of the head (valid while not at the end).
  TIME HeadTick() const { return m_headTick; }
  // The tick of event i of the stream.
  TIME TickAt(int i) const;

 private:
  friend class CEventListCursor;
  bool PassesAt(const CEventListCursor& cursor, int i) const;
  // Puts the head on the first passing event at or after i.
  void AdvanceFrom(const CEventListCursor& cursor, int i);
  // The previous passing index before the head, -1 when none.
  int PrevIndex(const CEventListCursor& cursor) const;
  // The first index whose tick is at or above t.
  int LowerBound(TIME t) const;
  // The passing events with index below i (from the block counts).
  int PassingBelow(const CEventListCursor& cursor, int i) const;

  int m_count = 0;
  int m_total = 0;
  // The first index whose tick is not negative (ticks rise through a stream).
  int m_nonNegative = 0;
  TIME m_headTick = 0;
  std::vector<int> m_blocks;
};

class CEventListCursor {
 public:
  explicit CEventListCursor(CDict<int, CTrack*>* tracks) : m_pTracks(tracks) {}
  CEventListCursor(const CEventListCursor&) = delete;
  CEventListCursor& operator=(const CEventListCursor&) = delete;

  // The kind code: the kind byte without the channel of a channel kind.
  static int KindCode(int kindByte) { return CEvent::KindOf(kindByte); }

  void Rebuild();
  // The row of the first passing event at or after t; the total when none.
  int Seek(TIME t);
  int RebuildAndSeek(TIME t) {
    Rebuild();
    return Seek(t);
  }
  bool Next();
  bool Prev();
  // Mode 0: to row n; 1: n rows on (negative: back); 2: n rows back from the end.
  int Move(int mode, int n);
  bool GetCurrent(CStream** stream, int* index) const;
  bool GetAtRow(int row, CStream** stream, int* index);
  // Callers pass only rows below the total.
  CEvent& GetEventAtRow(CEvent& out, int row);
  int RowOf(CStream* stream, int index);

  bool IsKindShown(int code) const {
    return code >= 0 && code < static_cast<int>(m_shown.size()) ? m_shown[static_cast<size_t>(code)] : !m_hidden.Contains(code);
  }
  void SetKindShown(int code, bool show) {
    if (show) {
      m_hidden.Remove(code);
    } else {
      m_hidden.Add(code);
    }
    if (code >= 0 && code < static_cast<int>(m_shown.size())) m_shown[static_cast<size_t>(code)] = show;
  }
  void ToggleKind(int code) { SetKindShown(code, !IsKindShown(code)); }
  bool GetShowOutside() const { return m_bShowOutside != 0; }
  void SetShowOutside(bool show) { m_bShowOutside = show ? 1 : 0; }

  int GetRow() const { return m_nRow; }
  int GetTotal() const { return m_nTotal; }
  int GetStreamCount() const { return static_cast<int>(m_streams.size()); }
  int GetCurrentStream() const { return m_nCurrent; }

 private:
  // The passing events of all streams with a tick below t; the heads are not moved.
  long long RowsBefore(TIME t) const;
  void PickNextCurrent();

  int m_nRow = 0;
  int m_nTotal = 0;
  std::vector<CEventListStreamPos> m_streams;
  int m_nCurrent = -1;
  CDict<int, CTrack*>* m_pTracks;
  CSet<int> m_hidden;
  // The kind codes' shown state as a table: the walk asks it for every event.
  std::array<bool, 256> m_shown = MakeAllShown();
  static std::array<bool, 256> MakeAllShown() {
    std::array<bool, 256> all{};
    all.fill(true);
    return all;
  }
  int m_bShowOutside = 0;
};
