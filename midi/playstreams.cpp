#include "midi/playstreams.h"

#include <algorithm>

#include "base/debuglog.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "core/transport_services.h"

// ---- playing streams --------------------------------------------------------------------------------

std::int32_t CPlayingStreams::GetStreamStartTick(CStream* stream) {
  const CTrack* track = stream->GetTrack();
  const std::int32_t offset = track != nullptr ? track->GetStrip().GetTimeOffset() : 0;
  return offset + UTicksToTicks(stream->GetStart().GetUTicks());
}

std::int32_t CPlayingStreams::GetStreamEndTick(CStream* stream) {
  const CTrack* track = stream->GetTrack();
  const std::int32_t offset = track != nullptr ? track->GetStrip().GetTimeOffset() : 0;
  return offset + UTicksToTicks(stream->GetEnd().GetUTicks());
}

void CPlayingStreams::Add(CStream* stream) {
  if (stream == nullptr) return;
  std::lock_guard lock(m_lock);
  const std::int32_t start = GetStreamStartTick(stream);
  auto at = std::lower_bound(m_streams.begin(), m_streams.end(), start,
                             [](CStream* s, std::int32_t t) { return GetStreamStartTick(s) < t; });
  m_streams.insert(at, stream);
}

void CPlayingStreams::Remove(CStream* stream) {
  std::lock_guard lock(m_lock);
  auto it = std::find(m_streams.begin(), m_streams.end(), stream);
  if (it == m_streams.end()) return;
  const int index = static_cast<int>(it - m_streams.begin());
  m_streams.erase(it);
  if (index < m_firstUnfinished) --m_firstUnfinished;
}

void CPlayingStreams::Clear() {
  std::lock_guard lock(m_lock);
  m_streams.clear();
  m_firstUnfinished = 0;
}

void CPlayingStreams::Sort() {
  std::lock_guard lock(m_lock);
  std::stable_sort(m_streams.begin(), m_streams.end(),
                   [](CStream* a, CStream* b) { return GetStreamStartTick(a) < GetStreamStartTick(b); });
}

void CPlayingStreams::FindFirst(std::int32_t tick) {
  std::lock_guard lock(m_lock);
  m_firstUnfinished = 0;
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    if (GetStreamStartTick(m_streams[i]) <= tick && tick <= GetStreamEndTick(m_streams[i])) {
      m_firstUnfinished = static_cast<int>(i);
      return;
    }
  }
}

int CPlayingStreams::GetCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_streams.size());
}

CStream* CPlayingStreams::GetAt(int index) {
  std::lock_guard lock(m_lock);
  return index >= 0 && index < static_cast<int>(m_streams.size()) ? m_streams[static_cast<std::size_t>(index)] : nullptr;
}

int CPlayingStreams::GetFirstUnfinished() {
  std::lock_guard lock(m_lock);
  return m_firstUnfinished;
}

void CPlayingStreams::SetCursors(std::int32_t tick) {
  std::lock_guard lock(m_lock);
  for (CStream* stream : m_streams) {
    const CTrack* track = stream->GetTrack();
    const std::int32_t offset = track != nullptr ? track->GetStrip().GetTimeOffset() : 0;
    stream->SetPlayCursor(stream->FindEventAtTIME(std::max(0, tick - offset), 0));
  }
}

void CPlayingStreams::Feed(CMidiFxProcessor& processor, std::int32_t from, std::int32_t to) {
  std::lock_guard lock(m_lock);
  constexpr std::size_t kAhead = CMidiFxProcessor::kPrefetchClips;
  const std::size_t first = static_cast<std::size_t>(m_firstUnfinished);
  for (std::size_t i = first; i < m_streams.size(); ++i) {
    // A few streams at a time: the list may go on far past the window's last starting one.
    if ((i - first) % kAhead == 0) processor.PrefetchStreams(&m_streams[i], std::min(kAhead, m_streams.size() - i));
    CStream* stream = m_streams[i];
    if (GetStreamStartTick(stream) > to) break;
    const BOOL done = processor.FeedStream(stream, from, to);
    if (done && static_cast<int>(i) == m_firstUnfinished) ++m_firstUnfinished;
  }
}

CPlayingStreams& GetPlayingStreams() {
  static CPlayingStreams streams;
  return streams;
}

// ---- slow events ------------------------------------------------------------------------------------

CSlowEvents& GetSlowEvents() {
  static CSlowEvents events;
  return events;
}

namespace {
template <class E>
bool Insert(std::vector<E>& entries, E entry) {
  if (static_cast<int>(entries.size()) >= CSlowEvents::kMaxEntries) {
    DebugLogPrintf(GetDebugLog().GetLog(), 1, "MIDI: deferred event at %d dropped: the queue is full",
                   static_cast<int>(entry.time));
    return false;
  }
  auto at = std::upper_bound(entries.begin(), entries.end(), entry.time,
                             [](std::int32_t t, const E& e) { return t < e.time; });
  entries.insert(at, std::move(entry));
  return true;
}
}  // namespace

BOOL CSlowEvents::AddSlowEvent(std::int32_t time, const CEvent& event) {
  Entry entry;
  entry.time = time;
  entry.kind = 0;
  entry.event = event;
  std::lock_guard lock(m_lock);
  return Insert(m_entries, std::move(entry)) ? TRUE : FALSE;
}

BOOL CSlowEvents::AddSlowData(std::int32_t time, int port, const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return FALSE;
  Entry entry;
  entry.time = time;
  entry.kind = 1;
  entry.port = port;
  entry.bytes.assign(bytes, bytes + length);
  std::lock_guard lock(m_lock);
  return Insert(m_entries, std::move(entry)) ? TRUE : FALSE;
}

void CSlowEvents::CarryOut(const Entry& entry, CSeq* seq) {
  if (entry.kind == 1) {
    if (seq == nullptr || entry.port < 0) return;
    if (CMidiOutDev* device = CSeqPorts(seq).GetPort(entry.port)) {
      device->SendLong(entry.bytes.data(), static_cast<DWORD>(entry.bytes.size()));
    }
    return;
  }
  if (entry.event.GetKind() == CEvent::kSysxBank) {
    if (seq == nullptr) return;
    if (CSysxBank* bank = seq->GetSysxBank(entry.event.GetValue16())) bank->SendBank(nullptr);
    return;
  }
  // Command events have no command interface here: logged and dropped.
  const char* text = entry.event.GetText();
  DebugLogPrintf(GetDebugLog().GetLog(), 1, "MIDI: command event dropped: %s", text != nullptr ? text : "");
}

void CSlowEvents::FlushDue(std::int32_t time, CSeq* seq) {
  if (seq == nullptr) seq = kv::midi::TransportServices().GetActiveSeq();
  std::lock_guard lock(m_lock);
  std::size_t n = 0;
  while (n < m_entries.size() && m_entries[n].time <= time) CarryOut(m_entries[n++], seq);
  m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(n));
}

void CSlowEvents::FlushAll(CSeq* seq) {
  if (seq == nullptr) seq = kv::midi::TransportServices().GetActiveSeq();
  std::lock_guard lock(m_lock);
  for (const Entry& entry : m_entries) CarryOut(entry, seq);
  m_entries.clear();
}

void CSlowEvents::Clear() {
  std::lock_guard lock(m_lock);
  m_entries.clear();
}

int CSlowEvents::GetCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_entries.size());
}

bool CSlowEvents::HasPendingSysx() {
  std::lock_guard lock(m_lock);
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [](const Entry& e) { return e.kind == 1 || e.event.GetKind() == CEvent::kSysxBank; });
}

std::vector<CSlowEvents::Entry> CSlowEvents::Snapshot() {
  std::lock_guard lock(m_lock);
  return m_entries;
}
