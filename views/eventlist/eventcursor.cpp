#include "views/eventlist/eventcursor.h"

#include <algorithm>
#include <climits>
#include <new>

#include "core/stream.h"
#include "core/track.h"

// ---- stream positions ------------------------------------------------------------------------

TIME CEventListStreamPos::TickAt(int i) const {
  LONGLONG uticks = 0;
  stream->GetEventAtUTicks(i, &uticks);
  return UTicksToTicks(uticks);
}

bool CEventListStreamPos::Passes(const CEventListCursor& cursor, int kind, TIME tick, int i) const {
  if (!cursor.IsKindShown(kind)) return false;
  if (tick < 0 && kind != CEvent::kAudio) return false;
  return cursor.GetShowOutside() || (first <= i && i <= last);
}

bool CEventListStreamPos::PassesAt(const CEventListCursor& cursor, int i) const {
  const int kind = CEvent::KindOf(stream->GetEventAtUTicks(i, nullptr)->GetKindByte());
  if (!cursor.IsKindShown(kind)) return false;
  if (!cursor.GetShowOutside() && (i < first || i > last)) return false;
  // A negative time hides all but audio.
  return kind == CEvent::kAudio || i >= m_nonNegative;
}

void CEventListStreamPos::Init(const CEventListCursor& cursor, CStream* s) {
  stream = s;
  m_count = s->GetEventCount();
  const CXTime offsetStart(s->GetOffsetStart());
  first = s->FindEventAtTime(&offsetStart, 0);
  const CXTime end(s->GetEnd());
  const int found = s->FindEventAtTimeEx(&end, 0);
  last = found >= m_count ? -1 : found;
  m_nonNegative = LowerBound(0);
  m_blocks.assign(static_cast<size_t>(m_count / kBlock) + 1, 0);
  int passing = 0;
  for (int i = 0; i < m_count; ++i) {
    if (i % kBlock == 0) m_blocks[static_cast<size_t>(i / kBlock)] = passing;
    if (PassesAt(cursor, i)) ++passing;
  }
  if (m_count % kBlock == 0) m_blocks.back() = passing;
  m_total = passing;
  index = m_count;
}

void CEventListStreamPos::AdvanceFrom(const CEventListCursor& cursor, int i) {
  const bool all = cursor.GetShowOutside();
  while (i < m_count) {
    if (!all) {
      if (i < first) i = first;
      if (i > last || i >= m_count) break;
    }
    if (PassesAt(cursor, i)) {
      index = i;
      m_headTick = TickAt(i);
      return;
    }
    ++i;
  }
  index = m_count;
}

bool CEventListStreamPos::First(const CEventListCursor& cursor) {
  AdvanceFrom(cursor, 0);
  return !IsEnd();
}

void CEventListStreamPos::Next(const CEventListCursor& cursor) {
  if (index < m_count) AdvanceFrom(cursor, index + 1);
}

int CEventListStreamPos::PrevIndex(const CEventListCursor& cursor) const {
  const bool all = cursor.GetShowOutside();
  for (int i = std::min(index, m_count) - 1; i >= 0; --i) {
    if (!all) {
      if (i > last) i = last;
      if (i < first || i < 0) return -1;
    }
    if (PassesAt(cursor, i)) return i;
  }
  return -1;
}

bool CEventListStreamPos::Prev(const CEventListCursor& cursor) {
  const int i = PrevIndex(cursor);
  if (i < 0) return false;
  index = i;
  m_headTick = TickAt(i);
  return true;
}

bool CEventListStreamPos::IsEnd() const { return index >= m_count; }

int CEventListStreamPos::LowerBound(TIME t) const {
  int lo = 0;
  int hi = m_count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (TickAt(mid) < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int CEventListStreamPos::PassingBelow(const CEventListCursor& cursor, int i) const {
  i = std::clamp(i, 0, m_count);
  const int block = i / kBlock;
  int n = m_blocks[static_cast<size_t>(block)];
  for (int j = block * kBlock; j < i; ++j) {
    if (PassesAt(cursor, j)) ++n;
  }
  return n;
}

int CEventListStreamPos::CountBefore(const CEventListCursor& cursor, TIME t) {
  const int bound = LowerBound(t);
  AdvanceFrom(cursor, bound);
  return PassingBelow(cursor, bound);
}

// ---- cursor ----------------------------------------------------------------------------------

void CEventListCursor::Rebuild() {
  m_streams.clear();
  m_nTotal = 0;
  m_nRow = 0;
  m_nCurrent = -1;
  if (m_pTracks == nullptr) return;
  size_t count = 0;
  for (int t = 0; t < m_pTracks->GetCount(); ++t) {
    if (CTrack* track = m_pTracks->GetItem(t)) count += static_cast<size_t>(track->GetStreams()->GetCount());
  }
  try {
    m_streams.resize(count);
    size_t k = 0;
    for (int t = 0; t < m_pTracks->GetCount(); ++t) {
      CTrack* track = m_pTracks->GetItem(t);
      if (track == nullptr) continue;
      KVArray<CStream*>* streams = track->GetStreams();
      for (int s = 0; s < streams->GetCount() && k < count; ++s) {
        CEventListStreamPos& pos = m_streams[k++];
        pos.Init(*this, streams->GetItem(s));
        pos.First(*this);
        m_nTotal += pos.Count(*this);
      }
    }
    m_streams.resize(k);
  } catch (const std::bad_alloc&) {
    // Without the positions the list is empty.
    m_streams.clear();
    m_nTotal = 0;
  }
  PickNextCurrent();
}

void CEventListCursor::PickNextCurrent() {
  m_nCurrent = -1;
  if (m_nRow >= m_nTotal) return;
  TIME best = INT_MAX;
  // Downwards with less-or-equal: the lowest position wins ties.
  for (int i = GetStreamCount() - 1; i >= 0; --i) {
    const CEventListStreamPos& pos = m_streams[static_cast<size_t>(i)];
    if (pos.IsEnd()) continue;
    if (pos.HeadTick() <= best) {
      best = pos.HeadTick();
      m_nCurrent = i;
    }
  }
}

bool CEventListCursor::Next() {
  if (m_nRow >= m_nTotal) return false;
  if (m_nCurrent >= 0) m_streams[static_cast<size_t>(m_nCurrent)].Next(*this);
  ++m_nRow;
  PickNextCurrent();
  return true;
}

bool CEventListCursor::Prev() {
  if (m_nRow < 1) return false;
  int bestPos = -1;
  TIME best = INT_MIN;
  // Upwards with greater-or-equal: the highest position wins ties, the mirror of Next.
  for (int i = 0; i < GetStreamCount(); ++i) {
    const CEventListStreamPos& pos = m_streams[static_cast<size_t>(i)];
    const int j = pos.PrevIndex(*this);
    if (j < 0) continue;
    const TIME tick = pos.TickAt(j);
    if (tick >= best) {
      best = tick;
      bestPos = i;
    }
  }
  if (bestPos < 0) return false;
  --m_nRow;
  m_streams[static_cast<size_t>(bestPos)].Prev(*this);
  m_nCurrent = bestPos;
  return true;
}

int CEventListCursor::Seek(TIME t) {
  m_nRow = 0;
  TIME best = INT_MAX;
  int bestPos = -1;
  for (int i = GetStreamCount() - 1; i >= 0; --i) {
    CEventListStreamPos& pos = m_streams[static_cast<size_t>(i)];
    m_nRow += pos.CountBefore(*this, t);
    if (!pos.IsEnd() && pos.HeadTick() <= best) {
      best = pos.HeadTick();
      bestPos = i;
    }
  }
  if (bestPos < 0) m_nRow = m_nTotal;
  m_nCurrent = bestPos;
  return m_nRow;
}

long long CEventListCursor::RowsBefore(TIME t) const {
  long long rows = 0;
  for (const CEventListStreamPos& pos : m_streams) rows += pos.PassingBelow(*this, pos.LowerBound(t));
  return rows;
}

int CEventListCursor::Move(int mode, int n) {
  if (mode == 1) {
    n = m_nRow + n;
  } else if (mode == 2) {
    n = m_nTotal - n;
  }
  if (n == m_nRow) return m_nRow;
  if (n <= 0) return Seek(INT_MIN);
  if (n >= m_nTotal) {
    Seek(INT_MAX);
    // Events at the largest tick itself are still rows.
    while (m_nRow < m_nTotal && Next()) {
    }
    return m_nRow;
  }
  // A far row: the last tick with at most n rows before it, found by bisection over the block
  // counts, then the few rows of that tick by steps.
  constexpr int kWalk = 2 * CEventListStreamPos::kBlock;
  if (n - m_nRow > kWalk || m_nRow - n > kWalk) {
    long long lo = INT_MIN;
    long long hi = static_cast<long long>(INT_MAX) + 1;
    while (hi - lo > 1) {
      const long long mid = lo + (hi - lo) / 2;
      if (RowsBefore(static_cast<TIME>(mid)) <= n) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    Seek(static_cast<TIME>(lo));
  }
  while (m_nRow < n && Next()) {
  }
  while (m_nRow > n && Prev()) {
  }
  return m_nRow;
}

bool CEventListCursor::GetCurrent(CStream** stream, int* index) const {
  if (m_nRow >= m_nTotal || m_nCurrent < 0) return false;
  const CEventListStreamPos& pos = m_streams[static_cast<size_t>(m_nCurrent)];
  if (stream != nullptr) *stream = pos.stream;
  if (index != nullptr) *index = pos.index;
  return true;
}

bool CEventListCursor::GetAtRow(int row, CStream** stream, int* index) {
  if (row < 0 || row >= m_nTotal) return false;
  Move(0, row);
  return m_nRow == row && GetCurrent(stream, index);
}

CEvent& CEventListCursor::GetEventAtRow(CEvent& out, int row) {
  CStream* stream = nullptr;
  int index = 0;
  if (GetAtRow(row, &stream, &index)) out = stream->GetEventCopy(index);
  return out;
}

int CEventListCursor::RowOf(CStream* stream, int index) {
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return m_nTotal;
  LONGLONG uticks = 0;
  stream->GetEventAtUTicks(index, &uticks);
  Seek(UTicksToTicks(uticks));
  CStream* s = nullptr;
  int i = 0;
  while (GetCurrent(&s, &i)) {
    if (s == stream && i == index) break;
    Next();
  }
  return m_nRow;
}
