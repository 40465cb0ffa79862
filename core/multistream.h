// CMultiStreamIter: one global index over the events of all streams of a set of tracks, merged in
// time order without copying an event. CPatchChase: the patch (program and bank) in effect on a
// track at a time, found by walking such an iterator backwards.
//
// The iterator keeps one cursor (stream, next index) per stream; stepping costs one comparison per
// stream. It owns its cursor array only: tracks and streams belong to the model and must not
// change while it is used. User-interface thread only.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "core/event.h"
#include "core/xtime.h"

class CStream;
class CTrack;

class CMultiStreamIter {
 public:
  struct Cursor {
    CStream* stream;
    int index;  // the stream's next event not yet passed
  };

  explicit CMultiStreamIter(CDict<int, CTrack*>* tracks) : m_pTracks(tracks) {}
  ~CMultiStreamIter() { delete[] m_pCursors; }
  CMultiStreamIter(const CMultiStreamIter&) = delete;
  CMultiStreamIter& operator=(const CMultiStreamIter&) = delete;

  // One cursor at index 0 per stream of each track, in key order and list order.
  void Rebuild();
  // Every cursor at its stream's first event at or after the tick; returns the global position.
  int SeekTime(TIME tick);
  void Restart(TIME tick) {
    Rebuild();
    SeekTime(tick);
  }
  // 0 at the end (Next) or at position 0 (Prev); else 1.
  int Next();
  int Prev();
  // Like a file seek: origin 0 from the start, 1 from here, 2 from the end; the new position.
  int Move(int origin, int offset);
  int GetCurrent(CStream** stream, int* index) const;
  int GetAt(int global, CStream** stream, int* index);
  int GetEvent(CEvent* out, int global);
  int GetEventTime(int global, TIME* tick);
  // The global index of the first event later than the tick.
  int SeekAfterTime(TIME tick);

  int GetPosition() const { return m_nPosition; }
  int GetTotal() const { return m_nTotal; }
  int GetStreamCount() const { return m_nStreams; }

 private:
  TIME TickAt(const Cursor& cursor, int index) const;
  void Step(int delta);
  // The cursor whose next event comes first (lowest cursor on ties); -1 when all are used up.
  int PickNext() const;

  int m_nPosition = 0;
  int m_nTotal = 0;
  Cursor* m_pCursors = nullptr;
  int m_nStreams = 0;
  int m_nCurrent = -1;
  CDict<int, CTrack*>* m_pTracks;
};

class CPatchChase {
 public:
  CPatchChase() = default;

  // Sets bank and patch to those in effect at the tick on the track whose streams the iterator
  // walks; the track's own bank and patch stand where no patch change precedes the tick.
  void Chase(int trackBank, int trackPatch, CMultiStreamIter* iterator, TIME tick);
  int GetBank() const { return m_nBank; }
  int GetPatch() const { return m_nPatch; }
  int WasFound() const { return m_bFound; }
  // The next chase starts afresh.
  void SetRestart() { m_bRestart = 1; }

 private:
  int m_bRestart = 1;
  int m_bFound = 0;
  int m_nFirstIndex = 0;
  TIME m_lastTick = 0;
  std::int32_t m_nBank = -1;
  std::int32_t m_nPatch = -1;
};
