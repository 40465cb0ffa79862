// What the playback pump keeps between windows besides the effect processor: the list of playing
// streams (sorted by absolute start, with the index of the first stream that still has events) and
// the deferred slow-event queue for what must not run on the real-time path (command events and
// system-exclusive sends). The pump feeds from the list each window; the transport's service
// carries out the due entries of the queue, its stop all of them.
//
// The list is guarded by its own lock, the queue by its own; both may be used from the play thread
// and the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/event.h"
#include "platform/win/types.h"

class CMidiFxProcessor;
class CSeq;
class CStream;

class CPlayingStreams {
 public:
  // The stream's absolute start in ticks: its track's time offset plus its start (UTicks rounded).
  static std::int32_t GetStreamStartTick(CStream* stream);
  // Absolute end of the stream's visible part, the track offset added.
  static std::int32_t GetStreamEndTick(CStream* stream);

  // Inserted before the first stream whose start is not below its own.
  void Add(CStream* stream);
  void Remove(CStream* stream);
  void Clear();
  void Sort();
  // The first unfinished index becomes the first stream with start <= tick <= end, else 0.
  void FindFirst(std::int32_t tick);
  int GetCount();
  CStream* GetAt(int index);
  int GetFirstUnfinished();
  // Every stream gets its play cursor at (tick - its track offset, not below 0).
  void SetCursors(std::int32_t tick);

  // One window's feeding: from the first unfinished stream on, up to the first that starts after
  // `to`, the processor takes each stream's events of [from, to); an exhausted first stream moves
  // the index on.
  void Feed(CMidiFxProcessor& processor, std::int32_t from, std::int32_t to);

  std::mutex& GetLock() { return m_lock; }

 private:
  std::mutex m_lock;
  std::vector<CStream*> m_streams;
  int m_firstUnfinished = 0;
};

class CSlowEvents {
 public:
  static constexpr int kMaxEntries = 511;

  // Time-ordered (equal times keep their order); FALSE, dropping it, when the queue is full.
  BOOL AddSlowEvent(std::int32_t time, const CEvent& event);
  // A system-exclusive message for a port, copied.
  BOOL AddSlowData(std::int32_t time, int port, const BYTE* bytes, DWORD length);
  // Carries out the entries whose time is not after `time`, against the sequence's ports and
  // banks (null: the transport's active sequence).
  void FlushDue(std::int32_t time, CSeq* seq = nullptr);
  void FlushAll(CSeq* seq = nullptr);
  void Clear();
  int GetCount();
  // Whether a system-exclusive send (data or a bank) still waits.
  bool HasPendingSysx();

  struct Entry {
    std::int32_t time = 0;
    int kind = 0;  // 0 an event, 1 data for a port
    CEvent event;
    int port = 0;
    std::vector<BYTE> bytes;
  };
  // A copy of the queue as it stands.
  std::vector<Entry> Snapshot();

 private:
  void CarryOut(const Entry& entry, CSeq* seq);

  std::mutex m_lock;
  std::vector<Entry> m_entries;
};

// The process-wide queue of the play thread.
CSlowEvents& GetSlowEvents();
// The process-wide playing-stream list.
CPlayingStreams& GetPlayingStreams();
