#include "core/multistream.h"

#include <limits>
#include <new>

#include "core/stream.h"
#include "core/track.h"

void CMultiStreamIter::Rebuild() {
  delete[] m_pCursors;
  m_pCursors = nullptr;
  m_nStreams = 0;
  m_nTotal = 0;
  m_nPosition = 0;
  m_nCurrent = -1;
  if (m_pTracks == nullptr) return;
  int count = 0;
  for (int t = 0; t < m_pTracks->GetCount(); ++t) {
    if (CTrack* track = m_pTracks->GetItem(t)) count += track->GetStreams()->GetCount();
  }
  if (count == 0) return;
  m_pCursors = new (std::nothrow) Cursor[static_cast<std::size_t>(count)];
  if (m_pCursors == nullptr) return;
  for (int t = 0; t < m_pTracks->GetCount(); ++t) {
    CTrack* track = m_pTracks->GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      m_pCursors[m_nStreams++] = Cursor{stream, 0};
      m_nTotal += stream->GetEventCount();
    }
  }
}

TIME CMultiStreamIter::TickAt(const Cursor& cursor, int index) const {
  TIME tick = 0;
  cursor.stream->GetEventAtTicks(index, &tick);
  return tick;
}

int CMultiStreamIter::PickNext() const {
  int best = -1;
  TIME bestTick = 0;
  for (int c = 0; c < m_nStreams; ++c) {
    const Cursor& cursor = m_pCursors[c];
    if (cursor.index >= cursor.stream->GetEventCount()) continue;
    const TIME tick = TickAt(cursor, cursor.index);
    if (best < 0 || tick < bestTick) {
      best = c;
      bestTick = tick;
    }
  }
  return best;
}

int CMultiStreamIter::SeekTime(TIME tick) {
  m_nPosition = 0;
  for (int c = 0; c < m_nStreams; ++c) {
    Cursor& cursor = m_pCursors[c];
    const CXTime at(cursor.stream->GetTimeConverter(), tick);
    cursor.index = cursor.stream->FindEventAtTime(&at, 0);
    m_nPosition += cursor.index;
  }
  m_nCurrent = PickNext();
  if (m_nCurrent < 0) m_nPosition = m_nTotal;
  return m_nPosition;
}

int CMultiStreamIter::Next() {
  if (m_nPosition >= m_nTotal) return 0;
  if (m_nCurrent < 0) m_nCurrent = PickNext();
  if (m_nCurrent >= 0) {
    Cursor& cursor = m_pCursors[m_nCurrent];
    if (cursor.index < cursor.stream->GetEventCount()) ++cursor.index;
  }
  ++m_nPosition;
  m_nCurrent = m_nPosition < m_nTotal ? PickNext() : -1;
  return 1;
}

int CMultiStreamIter::Prev() {
  if (m_nPosition <= 0) return 0;
  --m_nPosition;
  int best = -1;
  TIME bestTick = 0;
  for (int c = 0; c < m_nStreams; ++c) {
    const Cursor& cursor = m_pCursors[c];
    if (cursor.index <= 0) continue;
    const TIME tick = TickAt(cursor, cursor.index - 1);
    if (best < 0 || tick >= bestTick) {
      best = c;
      bestTick = tick;
    }
  }
  m_nCurrent = best;
  if (best >= 0) --m_pCursors[best].index;
  return 1;
}

void CMultiStreamIter::Step(int delta) {
  for (; delta > 0; --delta) {
    if (!Next()) return;
  }
  for (; delta < 0; ++delta) {
    if (!Prev()) return;
  }
}

int CMultiStreamIter::Move(int origin, int offset) {
  switch (origin) {
    case 0:
      if (offset == m_nPosition) break;
      if (offset == 0) {
        SeekTime(std::numeric_limits<TIME>::min());
      } else {
        Step(offset - m_nPosition);
      }
      break;
    case 1:
      Step(offset);
      break;
    case 2:
      SeekTime(std::numeric_limits<TIME>::max());
      for (int k = 0; k < offset; ++k) {
        if (!Prev()) break;
      }
      break;
    default:
      break;
  }
  return m_nPosition;
}

int CMultiStreamIter::GetCurrent(CStream** stream, int* index) const {
  if (m_nPosition >= m_nTotal || m_nCurrent < 0) return 0;
  if (stream != nullptr) *stream = m_pCursors[m_nCurrent].stream;
  if (index != nullptr) *index = m_pCursors[m_nCurrent].index;
  return 1;
}

int CMultiStreamIter::GetAt(int global, CStream** stream, int* index) {
  Move(0, global);
  return GetCurrent(stream, index);
}

int CMultiStreamIter::GetEvent(CEvent* out, int global) {
  CStream* stream = nullptr;
  int index = 0;
  if (out == nullptr || !GetAt(global, &stream, &index)) return 0;
  *out = stream->GetEventCopy(index);
  return 1;
}

int CMultiStreamIter::GetEventTime(int global, TIME* tick) {
  CStream* stream = nullptr;
  int index = 0;
  if (!GetAt(global, &stream, &index)) return 0;
  stream->GetEventAtTicks(index, tick);
  return 1;
}

int CMultiStreamIter::SeekAfterTime(TIME tick) {
  SeekTime(tick);
  CStream* stream = nullptr;
  int index = 0;
  while (GetCurrent(&stream, &index)) {
    TIME at = 0;
    stream->GetEventAtTicks(index, &at);
    if (at != tick) break;
    Next();
  }
  return m_nPosition;
}

// ---- patch chase ----------------------------------------------------------------------------

void CPatchChase::Chase(int trackBank, int trackPatch, CMultiStreamIter* iterator, TIME tick) {
  if (iterator == nullptr || iterator->GetTotal() == 0) {
    m_nBank = trackBank;
    m_nPatch = trackPatch;
    return;
  }
  if (m_bRestart) {
    m_nBank = -1;
    m_nPatch = -1;
    m_bRestart = 0;
    m_bFound = 0;
    m_nFirstIndex = 0;
  } else if (tick == m_lastTick) {
    return;
  } else if (tick < m_lastTick) {
    m_bFound = 0;
    m_nFirstIndex = 0;
  }
  m_lastTick = tick;
  int i = iterator->SeekAfterTime(tick);
  if (i == iterator->GetTotal()) --i;
  const int lower = m_nFirstIndex;
  m_nFirstIndex = i;
  for (int j = i; j >= lower; --j) {
    CStream* stream = nullptr;
    int index = 0;
    if (!iterator->GetAt(j, &stream, &index)) continue;
    TIME at = 0;
    const CEvent* event = stream->GetEventAtTicks(index, &at);
    if (event->GetKind() == CEvent::kPatch && at <= tick) {
      m_nBank = static_cast<std::int16_t>(event->GetDataWord2());
      m_nPatch = static_cast<std::int8_t>(event->GetDataByte(0));
      m_bFound = 1;
      return;
    }
  }
  if (!m_bFound) {
    m_nBank = trackBank;
    m_nPatch = trackPatch;
  }
}
