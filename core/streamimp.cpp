#include "core/streamimp.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

bool IsAudio(const CEvent& event) { return event.GetKind() == CEvent::kAudio; }

// The bridge that mirrors a sharer's audio events; a working copy never reaches the engine.
CSeqAudBridge* BridgeOf(CStream* stream) {
  if (stream == nullptr || stream->GetType() == CStream::kWorkingCopy) return nullptr;
  CSeq* seq = stream->GetSeq();
  return seq != nullptr ? seq->m_pAudBridge : nullptr;
}

int CapacityFor(int n) { return ((n + CStreamImp::kBlock) / CStreamImp::kBlock) * CStreamImp::kBlock; }

// Large arrays that stores gave up, kept for the next store that needs one: the system takes
// such blocks back when they are freed, and a store that fills one afresh (a file read after
// another was closed) would otherwise wait for every page of it to be faulted in again. Held
// arrays are poisoned, so that the sanitizer build still catches a record read after its store.
class CHeldArrays {
 public:
  static constexpr std::size_t kMinBytes = std::size_t{1} << 18;
  // What closed projects may leave held.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{128} << 20;

  static CHeldArrays& Get() {
    // Never destroyed: a store may give its array back while the program exits.
    static CHeldArrays* const held = new CHeldArrays;
    return *held;
  }

  // The smallest held array of at least the bytes and at most twice them, its size in *size;
  // null when none fits.
  void* Take(std::size_t bytes, std::size_t* size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t best = m_arrays.size();
    for (std::size_t i = 0; i < m_arrays.size(); ++i) {
      const std::size_t s = m_arrays[i].size;
      if (s >= bytes && s / 2 <= bytes && (best == m_arrays.size() || s < m_arrays[best].size)) best = i;
    }
    if (best == m_arrays.size()) return nullptr;
    const Array array = m_arrays[best];
    m_arrays.erase(m_arrays.begin() + static_cast<std::ptrdiff_t>(best));
    m_heldBytes -= array.size;
    ASAN_UNPOISON_MEMORY_REGION(array.block, array.size);
    *size = array.size;
    return array.block;
  }

  // Holds the array, the oldest held ones freed to make room; frees it when it is too small to
  // be worth holding or larger than all that may be held.
  void Give(void* block, std::size_t size) {
    if (block == nullptr) return;
    if (size < kMinBytes || size > kMaxHeldBytes) {
      std::free(block);
      return;
    }
    std::vector<Array> freed;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      while (m_heldBytes + size > kMaxHeldBytes) {
        freed.push_back(m_arrays.front());
        m_heldBytes -= m_arrays.front().size;
        m_arrays.erase(m_arrays.begin());
      }
      ASAN_POISON_MEMORY_REGION(block, size);
      m_arrays.push_back(Array{block, size});
      m_heldBytes += size;
    }
    for (const Array& old : freed) {
      ASAN_UNPOISON_MEMORY_REGION(old.block, old.size);
      std::free(old.block);
    }
  }

 private:
  struct Array {
    void* block;
    std::size_t size;
  };
  std::mutex m_mutex;
  std::vector<Array> m_arrays;  // oldest first
  std::size_t m_heldBytes = 0;
};

std::size_t BytesFor(int records) { return static_cast<std::size_t>(records) * sizeof(CEvent); }

}  // namespace

// ---- life ------------------------------------------------------------------------------------

CStreamImp* CStreamImp::Create(CStream* owner, int countHint) {
  if (countHint < 0) countHint = 0;
  if (countHint >= kMaxCount) return nullptr;
  auto* store = new (std::nothrow) CStreamImp();
  if (store == nullptr) return nullptr;
  if (!store->Reserve(CapacityFor(countHint)) || (owner != nullptr && !store->m_sharers.Add(owner, TRUE))) {
    Destroy(store);
    return nullptr;
  }
  return store;
}

CStreamImp::~CStreamImp() {
  for (int i = 0; i < m_nCount; ++i) std::destroy_at(Record(i));
  CHeldArrays::Get().Give(m_pEvents, BytesFor(m_nBlock));
}

void CStreamImp::Destroy(CStreamImp* store) { delete store; }

int CStreamImp::Reserve(int capacity) {
  if (capacity == m_nCapacity && m_pEvents != nullptr) return 1;
  const std::size_t bytes = BytesFor(capacity);
  const std::size_t blockBytes = BytesFor(m_nBlock);
  // A large array stays while the capacity needs at least half of it, so that a reader's room
  // given back does not shrink it under the next read's room.
  if (blockBytes >= CHeldArrays::kMinBytes && bytes <= blockBytes && bytes >= blockBytes / 2) {
    m_nCapacity = capacity;
    return 1;
  }
  std::size_t heldBytes = 0;
  if (void* held = bytes >= CHeldArrays::kMinBytes ? CHeldArrays::Get().Take(bytes, &heldBytes) : nullptr) {
    // As realloc would: the records a reader built in its room past the count move along too.
    if (m_pEvents != nullptr) std::memcpy(held, m_pEvents, BytesFor(std::min(m_nCapacity, capacity)));
    CHeldArrays::Get().Give(m_pEvents, blockBytes);
    m_pEvents = static_cast<std::byte*>(held);
    m_nBlock = static_cast<int>(heldBytes / sizeof(CEvent));
    m_nCapacity = capacity;
    return 1;
  }
  void* block = std::realloc(m_pEvents, bytes);
  if (block == nullptr) return 0;
  // The grown records are raw storage until the count reaches them.
  m_pEvents = static_cast<std::byte*>(block);
  m_nBlock = capacity;
  m_nCapacity = capacity;
  return 1;
}

int CStreamImp::SetEventCount(int n) {
  if (n < 0 || n >= kMaxCount) return 0;
  if (n > m_nCount) {
    if (!GrowCount(n)) return 0;
    // Records entering the count start empty.
    for (int i = m_nCount; i < n; ++i) std::construct_at(Record(i));
    m_nCount = n;
    return 1;
  }
  // Records leaving the count are destroyed.
  for (int i = n; i < m_nCount; ++i) std::destroy_at(Record(i));
  m_nCount = n;
  const int capacity = CapacityFor(n);
  if (capacity < m_nCapacity && m_bKeepCapacity == 0 && m_bHoldingRoom == 0) {
    // A smaller block that cannot be had leaves the larger one in use.
    Reserve(capacity);
  }
  return 1;
}

int CStreamImp::GrowCount(int n) {
  const int capacity = CapacityFor(n);
  if (capacity > m_nCapacity) return Reserve(capacity);
  if (capacity < m_nCapacity && m_bKeepCapacity == 0 && m_bHoldingRoom == 0) Reserve(capacity);
  return 1;
}

void CStreamImp::SetKeepCapacity(int flag) {
  m_bKeepCapacity = flag;
  if (flag == 0) (void)SetEventCount(m_nCount);
}

int CStreamImp::Clone(CStream* newOwner, CStreamImp** out) {
  if (out == nullptr) return 0;
  if (m_bKeepCapacity != 0) return 0;
  auto* store = new (std::nothrow) CStreamImp();
  if (store == nullptr || !store->Reserve(m_nCapacity) || !store->m_sharers.Add(newOwner, TRUE)) {
    delete store;
    *out = nullptr;
    return 0;
  }
  store->m_name = m_name;
  store->m_nColor = m_nColor;
  store->m_nLoopCount = m_nLoopCount;
  store->m_bKeepCapacity = m_bKeepCapacity;
  for (int i = 0; i < m_nCount; ++i) std::construct_at(store->Record(i));
  store->m_nCount = m_nCount;
  const BOOL quiet = newOwner != nullptr && newOwner->GetType() == CStream::kWorkingCopy;
  for (int i = 0; i < m_nCount; ++i) store->SetEventAt(i, *Record(i), quiet);
  *out = store;
  return 1;
}

// ---- sharers ---------------------------------------------------------------------------------

int CStreamImp::AddSharer(CStream* stream) {
  if (stream == nullptr || m_sharers.Contains(stream)) return 0;
  if (!m_sharers.Add(stream, TRUE)) return 0;
  if (m_nAudioCount > 0) {
    if (CSeqAudBridge* bridge = BridgeOf(stream)) {
      for (int i = 0; i < m_nCount; ++i) {
        if (IsAudio(*Record(i))) bridge->AddAudioEvent(stream, Record(i));
      }
    }
  }
  return 1;
}

int CStreamImp::RemoveSharer(CStream* stream) {
  if (m_sharers.GetCount() == 1 && m_sharers.Contains(stream)) {
    // The array goes whole, to be held for another store, rather than shrunk first.
    m_bKeepCapacity = 1;
    RemoveAllEvents(stream->GetType() == CStream::kWorkingCopy);
    m_sharers.Remove(stream);
    Destroy(this);
    return 0;
  }
  if (m_sharers.Remove(stream) && m_nAudioCount > 0) {
    if (CSeqAudBridge* bridge = BridgeOf(stream)) {
      for (int i = 0; i < m_nCount; ++i) {
        if (IsAudio(*Record(i))) bridge->RemoveAudioEvent(stream, Record(i));
      }
    }
  }
  return 1;
}

void CStreamImp::ExchangeSharers(CStream* a, CStreamImp* other, CStream* b) {
  if (other == nullptr || other == this) return;
  m_sharers.Remove(a);
  m_sharers.Add(b, TRUE);
  other->m_sharers.Remove(b);
  other->m_sharers.Add(a, TRUE);
}

int CStreamImp::ExchangeEvents(CStreamImp* other) {
  if (other == nullptr || other == this) return 0;
  if (m_nAudioCount != 0 || other->m_nAudioCount != 0) return 0;
  std::swap(m_nCount, other->m_nCount);
  std::swap(m_nCapacity, other->m_nCapacity);
  std::swap(m_nBlock, other->m_nBlock);
  std::swap(m_pEvents, other->m_pEvents);
  for (CStreamImp* store : {this, other}) {
    store->InvalidateSharerTimes();
    store->SetSharerTrackCountsUnknown();
  }
  return 1;
}

void CStreamImp::RegisterAudio(CEvent* event) {
  for (int s = 0; s < m_sharers.GetCount(); ++s) {
    CStream* sharer = m_sharers.GetAt(s);
    if (CSeqAudBridge* bridge = BridgeOf(sharer)) bridge->AddAudioEvent(sharer, event);
  }
}

void CStreamImp::UnregisterAudio(CEvent* event) {
  for (int s = 0; s < m_sharers.GetCount(); ++s) {
    CStream* sharer = m_sharers.GetAt(s);
    if (CSeqAudBridge* bridge = BridgeOf(sharer)) bridge->RemoveAudioEvent(sharer, event);
  }
}

void CStreamImp::InvalidateSharerTimes() {
  for (int s = 0; s < m_sharers.GetCount(); ++s) m_sharers.GetAt(s)->InvalidateEventTimes();
}

void CStreamImp::SetSharerTrackCountsUnknown() {
  for (int s = 0; s < m_sharers.GetCount(); ++s) {
    if (CTrack* track = m_sharers.GetAt(s)->GetTrack()) track->SetEventCountUnknown();
  }
}

// ---- records ---------------------------------------------------------------------------------

void CStreamImp::PreEventChange(int index, BOOL quiet) {
  CEvent* record = Record(index);
  if (!IsAudio(*record)) return;
  --m_nAudioCount;
  if (!quiet) UnregisterAudio(record);
}

void CStreamImp::PostEventChange(int index, BOOL quiet) {
  CEvent* record = Record(index);
  if (IsAudio(*record)) {
    ++m_nAudioCount;
    if (!quiet) RegisterAudio(record);
  }
  if (quiet) return;
  for (int s = 0; s < m_sharers.GetCount(); ++s) m_sharers.GetAt(s)->OnEventChanged(index);
}

void CStreamImp::SetEventAt(int index, const CEvent& event, BOOL quiet) {
  PreEventChange(index, quiet);
  CEvent* record = Record(index);
  if (record != &event) *record = event;
  record->SetFlags(1);
  PostEventChange(index, quiet);
}

void CStreamImp::SetEventAt(int index, CEvent&& event, BOOL quiet) {
  PreEventChange(index, quiet);
  CEvent* record = Record(index);
  if (record != &event) *record = std::move(event);
  record->SetFlags(1);
  PostEventChange(index, quiet);
}

void CStreamImp::ExchangeEventAt(int index, CEvent& event, BOOL quiet) {
  PreEventChange(index, quiet);
  CEvent* record = Record(index);
  if (record != &event) {
    CEvent held(std::move(*record));
    *record = std::move(event);
    event = std::move(held);
  }
  record->SetFlags(1);
  PostEventChange(index, quiet);
}

int CStreamImp::InsertEvents(int index, const CEvent& event, int n, BOOL quiet) {
  // The event may live in this array; keep a copy before records move.
  const CEvent source(event);
  return InsertRecords(index, &source, 0, n, quiet);
}

int CStreamImp::InsertEventRange(int index, const CEvent* events, int n, BOOL quiet) {
  if (events == nullptr && n > 0) return 0;
  return InsertRecords(index, events, 1, n, quiet);
}

int CStreamImp::InsertRecords(int index, const CEvent* source, std::size_t step, int n, BOOL quiet) {
  if (n < 0 || index < 0 || index > m_nCount) return 0;
  if (n > kMaxCount - m_nCount) return 0;
  const int oldCount = m_nCount;
  if (n == 0) return SetEventCount(oldCount);
  if (oldCount + n >= kMaxCount || !GrowCount(oldCount + n)) return 0;
  m_nCount = oldCount + n;
  if (index != oldCount) {
    // The raw records at the end are overwritten by the move; the slots left behind are byte
    // copies of moved records and are built anew below, never destroyed.
    std::memmove(m_pEvents + static_cast<std::size_t>(index + n) * sizeof(CEvent),
                 m_pEvents + static_cast<std::size_t>(index) * sizeof(CEvent),
                 static_cast<std::size_t>(oldCount - index) * sizeof(CEvent));
  }
  bool restBuilt = false;
  for (int k = 0; k < n; ++k) {
    CEvent* record = std::construct_at(Record(index + k), source[step * static_cast<std::size_t>(k)]);
    record->SetFlags(1);
    if (IsAudio(*record)) {
      ++m_nAudioCount;
      if (!quiet) {
        // The audio bridge may look at the store: the records still to come stand there empty.
        if (!restBuilt) {
          for (int j = k + 1; j < n; ++j) std::construct_at(Record(index + j));
          restBuilt = true;
        }
        RegisterAudio(record);
      }
    }
  }
  if (!quiet) {
    for (int s = 0; s < m_sharers.GetCount(); ++s) {
      CStream* sharer = m_sharers.GetAt(s);
      if (CTrack* track = sharer->GetTrack()) track->SetEventCountUnknown();
      sharer->OnEventsInserted(index, n);
    }
  }
  return 1;
}

CEvent* CStreamImp::TailRoom(int n) {
  if (n < 0 || n > kMaxCount - 1 - m_nCount) return nullptr;
  const int capacity = CapacityFor(m_nCount + n);
  if (capacity > m_nCapacity && !Reserve(capacity)) return nullptr;
  // A reader asks for room again after every event it inserts the ordinary way; were the room
  // given back at each insertion, it would grow and shrink the array every time.
  m_bHoldingRoom = 1;
  return Record(m_nCount);
}

void CStreamImp::ReleaseTailRoom() {
  m_bHoldingRoom = 0;
  (void)SetEventCount(m_nCount);
}

int CStreamImp::CommitTail(int n, ITimeConvert* shapeConverter, BOOL quiet, bool plain) {
  if (n < 0 || n > m_nCapacity - m_nCount) return 0;
  if (n == 0) return 1;
  const int index = m_nCount;
  int audio = 0;
  for (int k = 0; k < n && !plain; ++k) {
    CEvent* record = Record(index + k);
    record->SetFlags(1);
    if (record->GetKind() == CEvent::kShape) record->SetShapeConverter(shapeConverter);
    if (IsAudio(*record)) ++audio;
  }
  m_nCount = index + n;
  // The audio bridge may look at the store: every record is in it before the first is told.
  m_nAudioCount += audio;
  for (int k = 0; k < n && audio > 0 && !quiet; ++k) {
    CEvent* record = Record(index + k);
    if (!IsAudio(*record)) continue;
    RegisterAudio(record);
    --audio;
  }
  if (!quiet) {
    for (int s = 0; s < m_sharers.GetCount(); ++s) {
      CStream* sharer = m_sharers.GetAt(s);
      if (CTrack* track = sharer->GetTrack()) track->SetEventCountUnknown();
      sharer->OnEventsInserted(index, n);
    }
  }
  return 1;
}

int CStreamImp::AppendEvent(const CEvent& event) {
  const CEvent source(event);
  const int last = m_nCount;
  if (!SetEventCount(last + 1)) return 0;
  CEvent* record = Record(last);
  *record = source;
  if (IsAudio(*record)) {
    // Counted and mirrored as every other way in, so the audio count stays exact.
    ++m_nAudioCount;
    RegisterAudio(record);
  }
  for (int s = 0; s < m_sharers.GetCount(); ++s) {
    CStream* sharer = m_sharers.GetAt(s);
    sharer->OnEventsInserted(last, 1);
    if (CTrack* track = sharer->GetTrack()) track->SetEventCountUnknown();
  }
  return 1;
}

void CStreamImp::RemoveEvents(int index, int n, BOOL quiet) {
  if (index < 0 || n <= 0 || index > m_nCount - n) return;
  const bool all = index == 0 && n == m_nCount;
  if (all && !quiet) {
    for (int s = 0; s < m_sharers.GetCount(); ++s) {
      CStream* sharer = m_sharers.GetAt(s);
      if (CSeqAudBridge* bridge = BridgeOf(sharer)) bridge->RemoveStreamAudioEvents(sharer);
    }
  }
  for (int i = index; i < index + n; ++i) {
    CEvent* record = Record(i);
    if (IsAudio(*record)) {
      --m_nAudioCount;
      if (!all && !quiet) UnregisterAudio(record);
    }
    std::destroy_at(record);
  }
  const int oldCount = m_nCount;
  if (index + n != oldCount) {
    std::memmove(m_pEvents + static_cast<std::size_t>(index) * sizeof(CEvent),
                 m_pEvents + static_cast<std::size_t>(index + n) * sizeof(CEvent),
                 static_cast<std::size_t>(oldCount - index - n) * sizeof(CEvent));
  }
  // The tail now holds byte copies of moved records: rebuild those slots empty (then dropped).
  for (int i = oldCount - n; i < oldCount; ++i) std::construct_at(Record(i));
  (void)SetEventCount(oldCount - n);
  if (!quiet) {
    for (int s = 0; s < m_sharers.GetCount(); ++s) {
      CStream* sharer = m_sharers.GetAt(s);
      if (CTrack* track = sharer->GetTrack()) track->SetEventCountUnknown();
      sharer->OnEventsRemoved(index, n);
    }
  }
}

void CStreamImp::RemoveAllEvents(BOOL quiet) {
  if (m_nCount == 0) return;
  RemoveEvents(0, m_nCount, quiet);
}

void CStreamImp::SwapRecords(int i, int j) {
  if (i == j) return;
  alignas(CEvent) std::byte tmp[sizeof(CEvent)];
  std::byte* a = m_pEvents + static_cast<std::size_t>(i) * sizeof(CEvent);
  std::byte* b = m_pEvents + static_cast<std::size_t>(j) * sizeof(CEvent);
  std::memcpy(tmp, a, sizeof(CEvent));
  std::memcpy(a, b, sizeof(CEvent));
  std::memcpy(b, tmp, sizeof(CEvent));
}

void CStreamImp::SwapEvents(int i, int j) {
  if (i < 0 || j < 0 || i >= m_nCount || j >= m_nCount) return;
  SwapRecords(i, j);
  for (int s = 0; s < m_sharers.GetCount(); ++s) m_sharers.GetAt(s)->OnEventsSwapped(i, j);
}

// ---- lookups ---------------------------------------------------------------------------------

LONGLONG CStreamImp::TimeOf(int index, const CXTime& reference) const { return Record(index)->GetUTicks(reference); }

int CStreamImp::FindEventAtUTicks(const CXTime& reference, LONGLONG t) const {
  int lo = 0;
  int hi = m_nCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (TimeOf(mid, reference) < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int CStreamImp::FindEventAfterUTicks(const CXTime& reference, LONGLONG t) const {
  int lo = 0;
  int hi = m_nCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (TimeOf(mid, reference) <= t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int CStreamImp::FindEventAtTick(const CXTime& reference, TIME tick) const {
  int lo = 0;
  int hi = m_nCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (UTicksToTicks(TimeOf(mid, reference)) < tick) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// ---- order -----------------------------------------------------------------------------------

bool CStreamImp::Sort(const CXTime& reference) {
  if (m_nCount < 2) return false;
  // Events that are in order already (as a load appends them) need only one look each.
  bool ordered = true;
  LONGLONG previous = TimeOf(0, reference);
  for (int i = 1; i < m_nCount && ordered; ++i) {
    const LONGLONG t = TimeOf(i, reference);
    ordered = !(t < previous);
    previous = t;
  }
  if (ordered) {
    InvalidateSharerTimes();
    return false;
  }
  bool moved = false;
  for (int gap = m_nCount / 2; gap >= 1; gap /= 2) {
    for (int i = gap; i < m_nCount; ++i) {
      for (int j = i - gap; j >= 0; j -= gap) {
        if (TimeOf(j + gap, reference) < TimeOf(j, reference)) {
          SwapEvents(j, j + gap);
          moved = true;
        } else {
          break;
        }
      }
    }
  }
  InvalidateSharerTimes();
  return moved;
}

bool CStreamImp::InsertionSort(int first, int last) {
  bool exchanged = false;
  for (int i = first + 1; i < last; ++i) {
    for (int j = i; j > first && TimeOf(j, m_sortRef) < TimeOf(j - 1, m_sortRef); --j) {
      SwapEvents(j, j - 1);
      exchanged = true;
    }
  }
  return exchanged;
}

void CStreamImp::ReverseRecords(int first, int last) {
  for (--last; first < last; ++first, --last) SwapRecords(first, last);
}

void CStreamImp::RotateRecords(int first, int middle, int last) {
  if (first == middle || middle == last) return;
  ReverseRecords(first, middle);
  ReverseRecords(middle, last);
  ReverseRecords(first, last);
}

bool CStreamImp::MergeWithoutBuffer(int first, int middle, int last) {
  const int len1 = middle - first;
  const int len2 = last - middle;
  if (len1 == 0 || len2 == 0) return false;
  if (len1 + len2 == 2) {
    if (TimeOf(middle, m_sortRef) < TimeOf(first, m_sortRef)) {
      SwapEvents(middle, first);
      return true;
    }
    return false;
  }
  int firstCut;
  int secondCut;
  if (len1 > len2) {
    firstCut = first + len1 / 2;
    const LONGLONG key = TimeOf(firstCut, m_sortRef);
    // Lower bound in the second half.
    int lo = middle;
    int hi = last;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (TimeOf(mid, m_sortRef) < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    secondCut = lo;
  } else {
    secondCut = middle + len2 / 2;
    const LONGLONG key = TimeOf(secondCut, m_sortRef);
    // Upper bound in the first half.
    int lo = first;
    int hi = middle;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (TimeOf(mid, m_sortRef) <= key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    firstCut = lo;
  }
  RotateRecords(firstCut, middle, secondCut);
  const int newMiddle = firstCut + (secondCut - middle);
  const bool a = MergeWithoutBuffer(first, firstCut, newMiddle);
  const bool b = MergeWithoutBuffer(newMiddle, secondCut, last);
  return a || b;
}

bool CStreamImp::StableSortRange(int first, int last) {
  if (last - first < 12) return InsertionSort(first, last);
  const int middle = first + (last - first) / 2;
  const bool a = StableSortRange(first, middle);
  const bool b = StableSortRange(middle, last);
  const bool c = MergeWithoutBuffer(first, middle, last);
  return a || b || c;
}

bool CStreamImp::StableSort(const CXTime& reference) {
  m_sortRef.ComPtrAssign(reference.GetConverter());
  m_sortRef.SetValue(reference.GetValue());
  const bool exchanged = StableSortRange(0, m_nCount);
  InvalidateSharerTimes();
  return exchanged;
}

void CStreamImp::ShiftEvents(const CXTime& reference, LONGLONG from, LONGLONG delta) {
  if (delta == 0) return;
  ITimeConvert* converter = reference.GetConverter();
  CXTime deltaSeconds(converter, XTimeUTicks{delta});
  deltaSeconds.ConvertToSeconds(&reference);
  const int first = FindEventAtUTicks(reference, from);
  for (int i = first; i < m_nCount; ++i) {
    CEvent* record = Record(i);
    CXTime time(converter, record->GetRawTime());
    if (time.IsUTicks()) {
      time.SetUTicks(time.GetValue().UTicks() + delta);
    } else {
      time.SetSeconds(time.GetValue().Seconds() + deltaSeconds.GetValue().Seconds());
    }
    record->SetXTimeRaw(time);
  }
  if (delta < 0 && first > 0) {
    Sort(reference);
  } else {
    InvalidateSharerTimes();
  }
  if (m_nAudioCount > 0) {
    // Each bridge once, in sharer order.
    KVArray<CSeqAudBridge*> done;
    for (int s = 0; s < m_sharers.GetCount(); ++s) {
      CSeqAudBridge* bridge = BridgeOf(m_sharers.GetAt(s));
      int at = 0;
      if (bridge == nullptr || done.Find(bridge, at)) continue;
      done.InsertAt(-1, bridge);
      bridge->RebuildAllAudTracks();
    }
  }
}

// ---- stored form -----------------------------------------------------------------------------

HRESULT CStreamImp::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  HRESULT hr;
  if (archive->IsStoring()) {
    std::int32_t color = m_nColor;
    std::int32_t count = m_nCount;
    if (FAILED(hr = archive->Transfer(4, &color))) return hr;
    if (FAILED(hr = archive->Transfer(4, &count))) return hr;
    for (int i = 0; i < m_nCount; ++i) {
      if (FAILED(hr = Record(i)->Persist(0, archive))) return hr;
    }
    return S_OK;
  }
  std::int32_t color = 0;
  std::int32_t count = 0;
  if (FAILED(hr = archive->Transfer(4, &color))) return hr;
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  m_nColor = color;
  if (count < 1) return S_OK;
  // Every stored record holds at least its time and kind.
  if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(count), 9))) return hr;
  // Room for every record at once (the count is bounded by the input just checked), kept while
  // they arrive; a load that stops early gives back what it did not use.
  const int keep = m_bKeepCapacity;
  if (count < kMaxCount - m_nCount) {
    m_bKeepCapacity = 1;
    if (CapacityFor(m_nCount + count) > m_nCapacity) (void)Reserve(CapacityFor(m_nCount + count));
  }
  for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
    CEvent temporary;
    if (SUCCEEDED(hr = temporary.Persist(0, archive)) && !InsertEvents(i, temporary, 1, FALSE)) hr = E_OUTOFMEMORY;
  }
  m_bKeepCapacity = keep;
  if (keep == 0) (void)SetEventCount(m_nCount);
  return hr;
}
