// The data that MIDI effects and soft synths exchange with the host: fixed 17-byte event records
// (MvxEventRec) in time-ordered event queues (CMidiEventQueue), raw input messages in data queues
// (CMidiDataQueue), and the buffer factory (CIMvxBufferFactory) that holds variable-length data
// (system-exclusive bytes, texts) which records name by a 32-bit handle.
//
// A queue has no lock: one thread uses it at a time (the play thread's pump, an offline command, a
// plug-in during one call). A factory is shared by the queues made with it; its arena of 524288
// bytes is serialised by its own lock. Each buffer counts the queued records that name it, so a
// factory's Reset (at a loop jump) frees exactly the buffers no queued record needs any more.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/mvxevents.h"
#include "platform/com/unknown.h"
#include "platform/win/sync.h"

class CEvent;

namespace kv::midi {

// A time-sorted array of fixed-size records from the C allocator: capacity grows in steps of 128
// and never shrinks; records of equal time keep their insertion order. Every failure leaves it
// unchanged.
template <class Rec>
class SortedRecords {
 public:
  SortedRecords();
  ~SortedRecords();
  SortedRecords(const SortedRecords&) = delete;
  SortedRecords& operator=(const SortedRecords&) = delete;

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  Rec* GetRecordPtr(int index) { return index >= 0 && index < m_count ? &m_records[index] : nullptr; }
  // The first index whose time is not below t; the count when there is none.
  int FindFirstAtOrAfter(std::int32_t t) const;
  // The index after every record of time t.
  int FindInsertPos(std::int32_t t) const;
  // n in 0..2147483519; FALSE when out of range or the array cannot grow.
  BOOL SetSize(int n);
  BOOL InsertAt(int index, const Rec& record, int copies = 1);
  // Time-sorted records, each after every record of its time, as InsertAt at FindInsertPos one by
  // one would place them, in one pass. FALSE when the array cannot grow.
  BOOL MergeSorted(const Rec* records, int n);
  void RemoveAt(int index, int n);
  void Swap(SortedRecords& other);

 private:
  static constexpr int kGrowStep = 128;
  static constexpr int kMaxRecords = 0x7FFFFF7F;  // 2147483519

  Rec* m_records = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};


template <class Rec>
inline SortedRecords<Rec>::SortedRecords() {
  m_records = static_cast<Rec*>(std::malloc(sizeof(Rec) * kGrowStep));
  if (m_records != nullptr) m_capacity = kGrowStep;
}

template <class Rec>
inline SortedRecords<Rec>::~SortedRecords() {
  std::free(m_records);
}

template <class Rec>
inline int SortedRecords<Rec>::FindFirstAtOrAfter(std::int32_t t) const {
  const Rec* begin = m_records;
  const Rec* end = begin + m_count;
  return static_cast<int>(
      std::lower_bound(begin, end, t, [](const Rec& r, std::int32_t v) { return r.time < v; }) - begin);
}

template <class Rec>
inline int SortedRecords<Rec>::FindInsertPos(std::int32_t t) const {
  const Rec* begin = m_records;
  const Rec* end = begin + m_count;
  return static_cast<int>(
      std::upper_bound(begin, end, t, [](std::int32_t v, const Rec& r) { return v < r.time; }) - begin);
}

template <class Rec>
inline BOOL SortedRecords<Rec>::SetSize(int n) {
  if (n < 0 || n > kMaxRecords) return FALSE;
  const long long needed = (static_cast<long long>(n) + kGrowStep) / kGrowStep * kGrowStep;
  if (needed > m_capacity) {
    auto* grown = static_cast<Rec*>(std::realloc(m_records, static_cast<std::size_t>(needed) * sizeof(Rec)));
    if (grown == nullptr) return FALSE;
    m_records = grown;
    m_capacity = static_cast<int>(needed);
  }
  m_count = n;
  return TRUE;
}

template <class Rec>
inline BOOL SortedRecords<Rec>::InsertAt(int index, const Rec& record, int copies) {
  if (index < 0 || index > m_count || copies <= 0 || copies > kMaxRecords - m_count) return FALSE;
  const int old = m_count;
  if (!SetSize(m_count + copies)) return FALSE;
  std::memmove(m_records + index + copies, m_records + index, sizeof(Rec) * static_cast<std::size_t>(old - index));
  for (int i = 0; i < copies; ++i) std::memcpy(m_records + index + i, &record, sizeof(Rec));
  return TRUE;
}

template <class Rec>
inline BOOL SortedRecords<Rec>::MergeSorted(const Rec* records, int n) {
  if (n <= 0) return TRUE;
  if (n > kMaxRecords - m_count) return FALSE;
  const int old = m_count;
  if (!SetSize(old + n)) return FALSE;
  // From the back: stored records later than the new one move up past it, those of its time stay
  // before it.
  int stored = old - 1;
  int next = n - 1;
  for (int at = old + n - 1; next >= 0; --at) {
    if (stored >= 0 && m_records[stored].time > records[next].time) {
      std::memcpy(m_records + at, m_records + stored--, sizeof(Rec));
    } else {
      std::memcpy(m_records + at, records + next--, sizeof(Rec));
    }
  }
  return TRUE;
}

template <class Rec>
inline void SortedRecords<Rec>::RemoveAt(int index, int n) {
  if (index < 0 || n <= 0 || index >= m_count) return;
  n = std::min(n, m_count - index);
  std::memmove(m_records + index, m_records + index + n, sizeof(Rec) * static_cast<std::size_t>(m_count - index - n));
  m_count -= n;
}

template <class Rec>
inline void SortedRecords<Rec>::Swap(SortedRecords& other) {
  std::swap(m_records, other.m_records);
  std::swap(m_count, other.m_count);
  std::swap(m_capacity, other.m_capacity);
}


// A value of a record's data bytes at a byte offset (records are packed: copied, never referenced).
template <class T>
inline T ReadRecordData(const MvxEventRec& r, int at) {
  T value;
  std::memcpy(&value, r.data + at, sizeof value);
  return value;
}
template <class T>
inline void WriteRecordData(MvxEventRec& r, int at, T value) {
  std::memcpy(r.data + at, &value, sizeof value);
}

// The three IUnknown answers of the queue and factory objects.
template <class Self, class... Interfaces>
HRESULT QueryOne(Self* self, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || ((iid == kv::IidOf<Interfaces>()) || ...)) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

}  // namespace kv::midi

class CIMvxBufferFactory final : public IMvxBufferFactory {
 public:
  static constexpr DWORD kArenaBytes = 524288;

  CIMvxBufferFactory();
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Create(DWORD size, DWORD* handle) override;
  HRESULT CreateCopy(DWORD source, DWORD size, DWORD* handle) override;
  HRESULT GetPointer(DWORD handle, BYTE** data, DWORD* size) override;

  // The arena, made on first use; FALSE when it cannot be.
  BOOL EnsureHeap();
  void DestroyHeap();
  BOOL ValidateBuffer(DWORD handle);
  // Frees every buffer that no queued record names (the loop-jump reclamation).
  void Reset();
  // Queued records naming a buffer: counted by the queues of this factory.
  void AddBufferRef(DWORD handle);
  void ReleaseBufferRef(DWORD handle);
  // Bytes of the arena in use, headers included.
  DWORD GetBytesInUse();

 private:
  virtual ~CIMvxBufferFactory();
  struct Block {
    DWORD span;  // bytes taken in the arena: the 4-byte count, the data, alignment
    LONG records;
  };
  // The block offset of a handle of this factory, or -1.
  long OffsetOf(DWORD handle) const;
  void FreeBlock(std::map<DWORD, Block>::iterator it);

  LONG m_refs = 1;
  DWORD m_tag;
  std::mutex m_lock;
  std::vector<BYTE> m_arena;
  std::map<DWORD, Block> m_used;
  std::map<DWORD, DWORD> m_free;  // offset -> bytes
};

class CMidiEventQueue final : public IMvxEventQueue2 {
 public:
  // Takes a reference to the factory, or makes its own when none is given.
  explicit CMidiEventQueue(IMvxBufferFactory* factory = nullptr);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Add(MvxEventRec* record) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetAt(LONG index, MvxEventRec* record) override;
  HRESULT GetBufferFactory(IMvxBufferFactory** factory) override;

  // Converts the event and adds it; FALSE for kinds without a record or when it is refused.
  BOOL AddEvent(const CEvent* event, BYTE port);
  // The same at a tick of the caller's instead of the event's own time.
  BOOL AddEventAt(const CEvent* event, BYTE port, std::int32_t tick);
  // The record of a channel event (kinds 0x60 to 0xEF) at the tick; false for other kinds.
  static bool ChannelRecordOf(const CEvent& event, BYTE port, std::int32_t tick, MvxEventRec* record);
  // A record made by ChannelRecordOf (and changed by the caller), checked as Add checks it.
  BOOL AddChannelRecord(const MvxEventRec& record);
  // The same for many records at once; FALSE when one was refused.
  BOOL AddChannelRecords(const MvxEventRec* records, int n);
  // Another queue's records, each after the records of its time here, their buffers counted
  // again: where InsertAt at FindInsertPos one by one would place them (records it could not
  // take are lost, as there).
  void MergeFrom(CMidiEventQueue& other);
  // The record at the index as an event; FALSE for an index outside the queue.
  BOOL GetEventAt(CEvent* event, int index);
  // A two-state switch record at its time place, without validation.
  HRESULT AddTwoStateEvent(BOOL on, std::int32_t tick, DWORD value);
  CIMvxBufferFactory* GetBufferFactoryImpl() { return m_pFactoryImpl; }

  int FindFirstAtOrAfter(std::int32_t tick) const { return m_records.FindFirstAtOrAfter(tick); }
  int FindInsertPos(std::int32_t tick) const { return m_records.FindInsertPos(tick); }
  MvxEventRec* GetRecordPtr(int index) { return m_records.GetRecordPtr(index); }
  int GetRecordCount() const { return m_records.GetCount(); }
  BOOL InsertAt(int index, const MvxEventRec& record, int copies = 1);
  void RemoveAt(int index, int n);
  void RemoveAll() { RemoveAt(0, m_records.GetCount()); }
  BOOL SetSize(int n) { return m_records.SetSize(n); }
  int GetCapacity() const { return m_records.GetCapacity(); }

 private:
  ~CMidiEventQueue();
  bool IsValid(const MvxEventRec& record);
  // The buffer handle of a record of types 8 to 10, else 0. In line: removing records asks it of
  // each.
  static DWORD BufferOf(const MvxEventRec& record) {
    return record.type < kMvxSysx || record.type > kMvxLyric ? 0 : kv::midi::ReadRecordData<DWORD>(record, 0);
  }

  LONG m_refs = 1;
  kv::midi::SortedRecords<MvxEventRec> m_records;
  IMvxBufferFactory* m_pFactory = nullptr;
  CIMvxBufferFactory* m_pFactoryImpl = nullptr;  // the same object when it is ours
};

class CMidiDataQueue final : public IMvxDataQueue {
 public:
  CMidiDataQueue() = default;
  ~CMidiDataQueue() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  // A data queue usually lives on the stack of one call; its count starts at 1 and it is deleted
  // at 0 only when it was made with New.
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Add(MvxDataItem* item) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetAt(LONG index, MvxDataItem* item) override;

  static CMidiDataQueue* New();
  // Adds a packed short message at a time; the Add result.
  HRESULT AddMessage(std::int32_t time, DWORD message);
  int FindFirstAtOrAfter(std::int32_t tick) const { return m_items.FindFirstAtOrAfter(tick); }
  int FindInsertPos(std::int32_t tick) const { return m_items.FindInsertPos(tick); }
  BOOL InsertAt(int index, const MvxDataItem& item, int copies = 1) { return m_items.InsertAt(index, item, copies); }
  void RemoveAt(int index, int n) { m_items.RemoveAt(index, n); }
  void RemoveAll() { m_items.RemoveAt(0, m_items.GetCount()); }
  BOOL SetSize(int n) { return m_items.SetSize(n); }
  int GetCount() const { return m_items.GetCount(); }
  int GetCapacity() const { return m_items.GetCapacity(); }
  // Exchanges the whole contents with another queue.
  void Swap(CMidiDataQueue& other) { m_items.Swap(other.m_items); }

 private:
  LONG m_refs = 1;
  bool m_heap = false;
  kv::midi::SortedRecords<MvxDataItem> m_items;
};


inline CMidiDataQueue* CMidiDataQueue::New() {
  auto* queue = new (std::nothrow) CMidiDataQueue();
  if (queue != nullptr) queue->m_heap = true;
  return queue;
}

inline HRESULT CMidiDataQueue::QueryInterface(REFIID iid, void** ppv) {
  return kv::midi::QueryOne<CMidiDataQueue, IMvxDataQueue>(this, iid, ppv);
}
inline ULONG CMidiDataQueue::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
inline ULONG CMidiDataQueue::Release() {
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0 && m_heap) delete this;
  return static_cast<ULONG>(left);
}

inline HRESULT CMidiDataQueue::Add(MvxDataItem* item) {
  if (item == nullptr) return E_POINTER;
  if (item->status < 0x80 || item->data1 > 0x7F || item->data2 > 0x7F) return E_INVALIDARG;
  return m_items.InsertAt(m_items.FindInsertPos(item->time), *item) ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT CMidiDataQueue::AddMessage(std::int32_t time, DWORD message) {
  MvxDataItem item{time, static_cast<BYTE>(message), static_cast<BYTE>(message >> 8), static_cast<BYTE>(message >> 16),
                   static_cast<BYTE>(message >> 24)};
  return Add(&item);
}

inline HRESULT CMidiDataQueue::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_items.GetCount();
  return S_OK;
}

inline HRESULT CMidiDataQueue::GetAt(LONG index, MvxDataItem* item) {
  if (item == nullptr) return E_POINTER;
  const MvxDataItem* at = m_items.GetRecordPtr(index);
  if (at == nullptr) return E_INVALIDARG;
  *item = *at;
  return S_OK;
}
