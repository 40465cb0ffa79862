// CStreamImp: the event store behind every stream.
//
// One contiguous array of event records (malloc'd, capacity a whole multiple of 256 records) kept
// in time order, plus what linked clips share: the name, the colour, the loop high-water count and
// the stable sort's reference time. A large array may hold up to twice the capacity, and one that
// a store gives up is held for the next store that needs one. Event times are relative to the
// start of the sharing streams, so one store serves streams placed at different times. The store
// keeps the set of streams that share it and fans every change out to each of them; it lives
// exactly as long as it has a sharer.
//
// Records are relocatable (none points into the array), so inserts, removals and reallocations
// move them as bytes. Records from the count up to the capacity are raw storage, never read.
//
// Threads: every operation runs on the user-interface thread; the store has no lock. The one
// reader on another thread is the automation playback, which reads an envelope stream's events
// under that stream's lock, which the stream's swaps take too.
#pragma once

#include <cstddef>

#include "base/collections.h"
#include "core/event.h"
#include "base/persist.h"
#include "core/xtime.h"
#include "platform/mfc/cstring.h"

class CStream;

class CStreamImp final : public IQVSPersist {
 public:
  static constexpr int kBlock = 256;
  // Counts from here on are refused, so capacities stay far from the int range.
  static constexpr int kMaxCount = 0x7FFFFF00;

  // A new store with the owner as its first sharer: capacity ((hint + 256) / 256) x 256, colour
  // -1, loop high-water count 1. Null on failure.
  static CStreamImp* Create(CStream* owner, int countHint);

  // A copy (name, colour, loop count, keep-capacity flag, capacity, every event) whose only
  // sharer is the new owner; quiet when the owner is a working copy. 0 with *out null on
  // failure; 0 with *out untouched while the keep-capacity flag is set.
  [[nodiscard]] int Clone(CStream* newOwner, CStreamImp** out);

  // 0 when the stream shares the store already. Registers the store's audio events with the
  // stream's audio bridge.
  int AddSharer(CStream* stream);
  // 1 while the store lives on, 0 when the last sharer left and the store was destroyed (that
  // sharer is first told that all events went).
  int RemoveSharer(CStream* stream);
  // a leaves this store for the other one and b the other way round; nobody is told.
  void ExchangeSharers(CStream* a, CStreamImp* other, CStream* b);
  // Exchanges the event arrays of two stores without audio events (0, nothing changed, when
  // either holds some); each keeps its sharers, name, colour and loop count. The sharers' cached
  // times and their tracks' counts are marked stale; nobody else is told. The caller holds the
  // locks of the sharers that the automation threads read.
  int ExchangeEvents(CStreamImp* other);

  const CSet<CStream*>& GetSharers() const { return m_sharers; }
  CSet<CStream*>& GetSharers() { return m_sharers; }
  int GetEventCount() const { return m_nCount; }
  int GetCapacity() const { return m_nCapacity; }
  int GetAudioEventCount() const { return m_nAudioCount; }
  int GetKeepCapacity() const { return m_bKeepCapacity; }
  const char* GetName() const { return m_name.GetString(); }
  void SetName(const char* name) { m_name = name; }
  int GetColor() const { return m_nColor; }
  void SetColor(int color) { m_nColor = color; }
  int GetLoopCount() const { return m_nLoopCount; }
  void SetLoopCount(int count) { m_nLoopCount = count; }
  const CXTime& GetSortReference() const { return m_sortRef; }

  // Unchecked: 0 <= index < count.
  CEvent* GetEventPtr(int index) { return Record(index); }

  // The two halves of an in-place change of one record: the audio count follows the record's
  // kind; unless quiet, the sharers' audio bridges and the sharers themselves are told.
  void PreEventChange(int index, BOOL quiet);
  void PostEventChange(int index, BOOL quiet);
  // Deep copy of the event into the record (flags byte 1).
  void SetEventAt(int index, const CEvent& event, BOOL quiet);
  // The same, taking the event's payload instead of copying it.
  void SetEventAt(int index, CEvent&& event, BOOL quiet);
  // The record and the event trade places: each takes the other's payload, nothing is copied.
  void ExchangeEventAt(int index, CEvent& event, BOOL quiet);
  // n copies of the event at the index; 0 (store unchanged) when the count cannot grow.
  [[nodiscard]] int InsertEvents(int index, const CEvent& event, int n, BOOL quiet);
  // Copies of the n events (which must not lie in this store) at the index, told as one range.
  [[nodiscard]] int InsertEventRange(int index, const CEvent* events, int n, BOOL quiet);
  // One event after the last, unsorted; every sharer is told.
  [[nodiscard]] int AppendEvent(const CEvent& event);
  void RemoveEvents(int index, int n, BOOL quiet);
  void RemoveAllEvents(BOOL quiet);
  // Exchanges two records and tells every sharer.
  void SwapEvents(int i, int j);

  // Lower bound: the first event at or after t (UTicks relative to the reference).
  int FindEventAtUTicks(const CXTime& reference, LONGLONG t) const;
  // Upper bound: the first event after t.
  int FindEventAfterUTicks(const CXTime& reference, LONGLONG t) const;
  // The first event whose time, rounded to whole ticks, is at or after the tick.
  int FindEventAtTick(const CXTime& reference, TIME tick) const;

  // Shell sort (equal times may change places); true when a record moved.
  bool Sort(const CXTime& reference);
  // Stable merge sort against the reference, which the store keeps; true when an adjacent
  // exchange happened.
  bool StableSort(const CXTime& reference);
  // Moves every event at or after `from` (UTicks relative to the reference) by delta UTicks.
  void ShiftEvents(const CXTime& reference, LONGLONG from, LONGLONG delta);

  // While set, a lower count never shrinks the array and no clone can be made.
  void SetKeepCapacity(int flag);
  // 0 (nothing changed) for n < 0, n >= kMaxCount, or when the array cannot grow.
  [[nodiscard]] int SetEventCount(int n);
  // Room for n records after the last, for a caller that builds them there: the first of them,
  // raw storage that moves with the array; null when the array cannot grow. The records built
  // there join the count with CommitTail, as InsertEventRange would have taken them. The array
  // keeps the room, whatever else is inserted or removed meanwhile, until ReleaseTailRoom gives
  // back what the count does not need.
  CEvent* TailRoom(int n);
  void ReleaseTailRoom();
  // With plain set the records are known to be plain channel records marked as taken (flags 1):
  // none is looked at.
  int CommitTail(int n, ITimeConvert* shapeConverter, BOOL quiet, bool plain = false);

  // Version 0: colour, count, then each record in its stored form. Loading inserts the records
  // (telling the sharers) and keeps what it read when a record fails.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  CStreamImp() = default;
  ~CStreamImp();
  CStreamImp(const CStreamImp&) = delete;
  CStreamImp& operator=(const CStreamImp&) = delete;

  static void Destroy(CStreamImp* store);
  // Sets the array to the capacity (grown records raw); 0 when growing fails.
  int Reserve(int capacity);
  // The capacity for a count of n > the count, as SetEventCount gives it, without building the
  // records that enter; 0 when growing fails.
  int GrowCount(int n);

  CEvent* Record(int index) { return reinterpret_cast<CEvent*>(m_pEvents + static_cast<std::size_t>(index) * sizeof(CEvent)); }
  const CEvent* Record(int index) const {
    return reinterpret_cast<const CEvent*>(m_pEvents + static_cast<std::size_t>(index) * sizeof(CEvent));
  }
  // n records at the index from source, stepping by step records (0: n copies of one).
  int InsertRecords(int index, const CEvent* source, std::size_t step, int n, BOOL quiet);
  void SwapRecords(int i, int j);
  void ReverseRecords(int first, int last);
  void RotateRecords(int first, int middle, int last);
  LONGLONG TimeOf(int index, const CXTime& reference) const;

  void RegisterAudio(CEvent* event);
  void UnregisterAudio(CEvent* event);
  void InvalidateSharerTimes();
  void SetSharerTrackCountsUnknown();

  // Stable sort helpers over [first, last).
  bool InsertionSort(int first, int last);
  bool MergeWithoutBuffer(int first, int middle, int last);
  bool StableSortRange(int first, int last);

  CSet<CStream*> m_sharers;
  int m_nCount = 0;
  int m_nCapacity = 0;
  int m_bKeepCapacity = 0;
  // Room asked for with TailRoom and not yet given back.
  int m_bHoldingRoom = 0;
  std::byte* m_pEvents = nullptr;
  // The records the array has room for, at least the capacity.
  int m_nBlock = 0;
  int m_nAudioCount = 0;
  CString m_name;
  int m_nColor = -1;
  int m_nLoopCount = 1;
  CXTime m_sortRef;
};
