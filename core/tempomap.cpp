#include "core/tempomap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "core/maprange.h"
#include "core/timeserver.h"
#include "core/transport_services.h"

namespace {

constexpr int kDefaultSampleRate = 44100;

const TempoEntry kDefaultEntry{};

class NoSeqTimeServices final : public ISeqTimeServices {
 public:
  CTimeServer* GetSeqTimeServer(CSeq*) override { return nullptr; }
  int GetSeqClock(CSeq*) override { return 0; }
  void OnSeqTempoMapChanged(CSeq*) override {}
};
NoSeqTimeServices g_noSeqTimeServices;
std::atomic<ISeqTimeServices*> g_seqTimeServices{nullptr};

TIME ClampTick(LONGLONG tick) { return kv::ClampToInt32(tick); }

// One count for every map, so a stamp never names two maps' contents.
std::atomic<std::uint64_t> g_lastChangeStamp{0};

}  // namespace

ISeqTimeServices& SeqTimeServices() {
  ISeqTimeServices* services = g_seqTimeServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : g_noSeqTimeServices;
}

void SetSeqTimeServices(ISeqTimeServices* services) {
  g_seqTimeServices.store(services, std::memory_order_release);
}

// ---- tempo arithmetic ----------------------------------------------------------------------

LONGLONG UsPerQuarterFromTempo(std::int32_t tempo100) {
  if (tempo100 <= 0) return 0;
  const LONGLONG t = tempo100;
  return (6000000000LL + (t >> 1)) / t;
}

std::int32_t TempoFromUsPerQuarter(std::uint32_t microseconds) {
  if (microseconds == 0) return 0;
  const std::uint64_t m = microseconds;
  const std::uint64_t q = 3000000000ull / m;
  const std::uint64_t r = 3000000000ull % m;
  std::uint64_t tempo = 2 * q;
  if (4 * r < m) {
    tempo += 0;
  } else if (4 * r < 3 * m) {
    tempo += 1;
  } else {
    tempo += 2;
  }
  return static_cast<std::int32_t>(tempo);
}

LONG RefTimeToSampleCount(REFERENCE_TIME refTime, int sampleRate, bool round) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  if (refTime >= 864000000000LL) return kMax;
  if (round) {
    const double x = static_cast<double>(refTime) * static_cast<double>(sampleRate) * 1e-7 + 0.5;
    if (x > 2147483647.0) return kMax;
    return kv::ClampToInt32(kv::TruncToInt64(x));
  }
  const __int128 product = static_cast<__int128>(refTime) * sampleRate;
  return kv::ClampWideToInt32(product / kRefTimePerSecond);
}

HRESULT TempoEntry::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr = archive->Transfer(4, &tempo);
  if (FAILED(hr)) return hr;
  return archive->Transfer(4, &tick);
}

// ---- life cycle ----------------------------------------------------------------------------

CTempoMap::CTempoMap(CTimeServer* owner) : CQVSPersistObject(MakePersistId(kClassId, 0)), m_owner(owner) {
  MarkChanged();
}

void CTempoMap::MarkChanged() {
  m_changeStamp.store(g_lastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

CTempoMap::~CTempoMap() { std::free(m_entries); }

CTempoMap* CTempoMap::Create(CTimeServer* owner) {
  auto* map = new (std::nothrow) CTempoMap(owner);
  if (map == nullptr) return nullptr;
  if (!map->SetSize(1)) {
    delete map;
    return nullptr;
  }
  map->m_entries[0] = TempoEntry{};
  map->RecalcTimes(nullptr, 0);
  return map;
}

CTempoMap* CTempoMap::CreateForSeq(CSeq* seq) { return Create(SeqTimeServices().GetSeqTimeServer(seq)); }

CTempoMap* CTempoMap::Clone(CTimeServer* newOwner) const {
  CTempoMap* map = Create(newOwner);
  if (map == nullptr) return nullptr;
  map->CopySettings(*this);
  if (m_count >= 1) {
    if (!map->SetSize(m_count)) {
      Destroy(map);
      return nullptr;
    }
    std::memcpy(static_cast<void*>(map->m_entries), m_entries, sizeof(TempoEntry) * static_cast<std::size_t>(m_count));
  }
  map->RecalcTimes(nullptr, 0);
  return map;
}

CTempoMap* CTempoMap::CloneForSeq(CSeq* seq) const { return Clone(SeqTimeServices().GetSeqTimeServer(seq)); }

void CTempoMap::Destroy(CTempoMap* map) { delete map; }

void CTempoMap::Swap(CTempoMap& other) {
  std::swap(m_smpteFormat, other.m_smpteFormat);
  std::swap(m_smpteOffset, other.m_smpteOffset);
  std::swap(m_selectedTempoFactor, other.m_selectedTempoFactor);
  std::swap(m_tempoFactors, other.m_tempoFactors);
  std::swap(m_count, other.m_count);
  std::swap(m_entries, other.m_entries);
  MarkChanged();
  other.MarkChanged();
}

void CTempoMap::CopySettings(const CTempoMap& source) {
  m_smpteFormat = source.m_smpteFormat;
  m_smpteOffset = source.m_smpteOffset;
  m_selectedTempoFactor = source.m_selectedTempoFactor;
  for (int i = 0; i < 3; ++i) m_tempoFactors[i] = source.m_tempoFactors[i];
}

int CTempoMap::SetSize(int n) {
  const int resized = kv::maprange::Resize(m_entries, m_count, n);
  if (resized) MarkChanged();
  return resized;
}

// ---- reading -------------------------------------------------------------------------------

int CTempoMap::FindIndexAtTick(TIME tick) const {
  if (m_count < 1) return 0;
  return kv::maprange::LastAtOrBefore(m_entries, m_count, tick, &TempoEntry::tick);
}

int CTempoMap::FindIndexAtTime(LONGLONG time) const {
  if (m_count < 1) return 0;
  return kv::maprange::LastAtOrBefore(m_entries, m_count, time, &TempoEntry::time);
}

int CTempoMap::FindIndexAtSeconds(double seconds) const {
  return FindIndexAtTime(kv::TruncToInt64(seconds * static_cast<double>(kTempoTimePerSecond) + 0.5));
}

double CTempoMap::GetMinTempo() const {
  if (m_count < 1) return 250.0;
  std::int32_t slowest = 25000;
  for (int i = 0; i < m_count; ++i) {
    if (m_entries[i].tempo < slowest) slowest = m_entries[i].tempo;
  }
  return slowest * 0.01;
}

const TempoEntry& CTempoMap::EntryAtTick(TIME tick) const {
  if (m_count < 1) return kDefaultEntry;
  return m_entries[FindIndexAtTick(tick)];
}

const TempoEntry& CTempoMap::EntryAtTime(LONGLONG time) const {
  if (m_count < 1) return kDefaultEntry;
  return m_entries[FindIndexAtTime(time)];
}

const TempoEntry& CTempoMap::EntryAtSeconds(double seconds) const {
  if (m_count < 1) return kDefaultEntry;
  return m_entries[FindIndexAtSeconds(seconds)];
}

std::int32_t CTempoMap::GetTempoFactor(int index) const {
  if (index < 0 || index > 2) return 0;
  return m_tempoFactors[index];
}

// ---- editing -------------------------------------------------------------------------------

void CTempoMap::InsertEntry(int index, const TempoEntry& entry) {
  // The caller has grown the array by one already; m_count counts the new slot.
  std::memmove(static_cast<void*>(m_entries + index + 1), m_entries + index,
               sizeof(TempoEntry) * static_cast<std::size_t>(m_count - 1 - index));
  m_entries[index] = entry;
  MarkChanged();
}

void CTempoMap::RemoveEntry(int index) {
  kv::maprange::RemoveAt(m_entries, m_count, index);
  MarkChanged();
}

int CTempoMap::AddTempo(CSeq* seq, const TempoEntry& given, int* outIndex) {
  const TempoEntry entry = given;  // `given` may live in this map's array, which moves
  if (entry.tempo <= 0) return 0;
  const int found = FindIndexAtTick(entry.tick);
  int index;
  if (m_count >= 1 && m_entries[found].tick == entry.tick) {
    index = found;
    m_entries[index] = entry;
  } else {
    index = (m_count < 1 || entry.tick < m_entries[0].tick) ? 0 : found + 1;
    const int oldCount = m_count < 1 ? 0 : m_count;
    if (oldCount == 0) {
      if (!SetSize(1)) return 0;
      m_entries[0] = entry;
    } else {
      if (!SetSize(oldCount + 1)) return 0;
      InsertEntry(index, entry);
    }
  }
  RecalcTimes(seq, index);
  NotifyPlayingTempo(index);
  if (outIndex != nullptr) *outIndex = index;
  return 1;
}

int CTempoMap::AddTempos(CSeq* seq, const TempoEntry* given, int count) {
  if (count <= 0) return 1;
  std::vector<TempoEntry> added;
  try {
    added.assign(given, given + count);  // `given` may live in this map's array, which moves
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (const TempoEntry& e : added)
    if (e.tempo <= 0) return 0;
  std::stable_sort(added.begin(), added.end(), [](const TempoEntry& a, const TempoEntry& b) { return a.tick < b.tick; });
  std::vector<TempoEntry> merged;
  try {
    merged.reserve(static_cast<std::size_t>(std::max(m_count, 0)) + added.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  int first = -1;
  int i = 0;
  const int old = std::max(m_count, 0);
  for (std::size_t k = 0; k < added.size();) {
    // Of several new entries at one tick the last wins.
    std::size_t last = k;
    while (last + 1 < added.size() && added[last + 1].tick == added[k].tick) ++last;
    const TempoEntry& e = added[last];
    while (i < old && m_entries[i].tick < e.tick) merged.push_back(m_entries[i++]);
    if (i < old && m_entries[i].tick == e.tick) ++i;
    if (first < 0) first = static_cast<int>(merged.size());
    merged.push_back(e);
    k = last + 1;
  }
  while (i < old) merged.push_back(m_entries[i++]);
  if (!SetSize(static_cast<int>(merged.size()))) return 0;
  std::memcpy(static_cast<void*>(m_entries), merged.data(), sizeof(TempoEntry) * merged.size());
  RecalcTimes(seq, first);
  NotifyPlayingTempo(first);
  return 1;
}

int CTempoMap::SetEntry(int index, const TempoEntry& entry, CSeq* seq) {
  if (index < 0 || index >= m_count || entry.tempo <= 0) return 0;
  m_entries[index] = entry;
  MarkChanged();
  if (seq != nullptr) RecalcTimes(seq, index);
  NotifyPlayingTempo(index);
  return 1;
}

int CTempoMap::RemoveAt(CSeq* seq, int index) {
  if (index < 0 || index >= m_count || m_count <= 1) return 0;
  RemoveEntry(index);
  RecalcTimes(seq, index);
  return 1;
}

int CTempoMap::ResetToTempo(CSeq* seq, const TempoEntry& entry) {
  if (entry.tempo <= 0) return 0;
  TempoEntry first = entry;
  first.tick = 0;
  const bool wasEmpty = m_count < 1;
  if (!SetSize(1)) return 0;
  if (wasEmpty) m_entries[0] = TempoEntry{};
  return AddTempo(seq, first, nullptr);
}

int CTempoMap::CopyRange(CSeq* seq, CTempoMap* destination, TIME start, TIME end, int shift, int* outNotEmpty) {
  if (start == end) return 1;
  bool notEmpty = false;
  bool ok = true;
  int i = FindIndexAtTick(start);
  while (m_count >= 1 && i < m_count && m_entries[i].tick < end) {
    TempoEntry copy = m_entries[i];
    const bool inside = m_entries[i].tick >= start;
    if (inside) {
      copy.tick = ClampTick(static_cast<LONGLONG>(m_entries[i].tick) - start);
      notEmpty = true;
    } else {
      copy.tick = 0;  // the tempo in effect at the start
    }
    if (destination != nullptr && !destination->AddTempo(nullptr, copy, nullptr)) {
      ok = false;
      break;
    }
    if (inside && i != 0) {
      RemoveEntry(i);
    } else {
      ++i;
    }
  }
  if (ok && shift) {
    const LONGLONG width = static_cast<LONGLONG>(end) - start;
    for (int j = i; j < m_count; ++j) m_entries[j].tick = ClampTick(m_entries[j].tick - width);
    // The first moved change may land on the change before it; the moved one is the one in
    // effect there, so the earlier one goes (no two changes at one tick).
    if (i >= 1 && i < m_count && m_entries[i].tick == m_entries[i - 1].tick) RemoveEntry(i - 1);
  }
  RecalcTimes(seq, 0);
  if (destination != nullptr) destination->RecalcTimes(nullptr, 0);
  if (!ok) return 0;
  if (notEmpty && outNotEmpty != nullptr) *outNotEmpty = 1;
  return 1;
}

int CTempoMap::PasteRange(CSeq* seq, const CTempoMap* source, TIME pasteTick, int repetitions, TIME length,
                          int insert) {
  if (source == nullptr) return 0;
  const kv::maprange::PasteSource<TempoEntry> pasted(source->m_entries, source->m_count, source == this);
  if (pasted.Failed()) return 0;
  const bool ok = pasted.PasteInto(m_entries, m_count, &TempoEntry::tick, pasteTick, pasteTick, repetitions, length,
                                   insert != 0,
                                   [this](const TempoEntry& copy) { return AddTempo(nullptr, copy, nullptr) != 0; });
  RecalcTimes(seq, 0);
  return ok ? 1 : 0;
}

int CTempoMap::InsertTime(CSeq* seq, TIME at, int count, TIME unit) {
  kv::maprange::ShiftFrom(m_entries, m_count, &TempoEntry::tick, at, static_cast<LONGLONG>(count) * unit);
  RecalcTimes(seq, 0);
  return 1;
}

void CTempoMap::RecalcTimes(CSeq* seq, int fromIndex) {
  if (m_count >= 1) {
    int i = fromIndex;
    if (i <= 0) {
      m_entries[0].tick = 0;
      m_entries[0].time = 0;
      m_entries[0].seconds = 0.0;
      m_entries[0].microseconds = 0.0;
      i = 1;
    }
    for (; i < m_count; ++i) {
      const TempoEntry& before = m_entries[i - 1];
      TempoEntry& entry = m_entries[i];
      const __int128 step = static_cast<__int128>(UsPerQuarterFromTempo(before.tempo)) *
                            (static_cast<LONGLONG>(entry.tick) - before.tick);
      entry.time = kv::ClampWideToInt64(before.time + step);
      entry.seconds = static_cast<double>(entry.time) * (1.0 / 960000000.0);
      entry.microseconds = static_cast<double>(entry.time) * (1.0 / 960.0);
    }
  }
  MarkChanged();
  if (seq != nullptr) SeqTimeServices().OnSeqTempoMapChanged(seq);
}

void CTempoMap::NotifyPlayingTempo(int index) {
  if (index < 0 || index >= m_count || m_owner == nullptr) return;
  kv::midi::ITransportServices& transport = kv::midi::TransportServices();
  if (!transport.IsRunning()) return;
  CSeq* playing = transport.GetActiveSeq();
  if (playing == nullptr || SeqTimeServices().GetSeqTimeServer(playing) != m_owner) return;
  if (SeqTimeServices().GetSeqClock(playing) != 0) return;
  LONGLONG now = 0;
  m_owner->GetMidiUTicks(&now);
  if (FindIndexAtTick(UTicksToTicks(now)) != index) return;
  transport.SetCoreTempo(m_entries[index].tempo);
}

void CTempoMap::SetTempoFactor(int index, std::int32_t value) {
  if (index < 0 || index > 2) return;
  m_tempoFactors[index] = value;
  HandOverTempoFactor();
}

void CTempoMap::SelectTempoFactor(int index) {
  if (index < 0 || index > 2) return;
  m_selectedTempoFactor = index;
  HandOverTempoFactor();
}

void CTempoMap::HandOverTempoFactor() {
  kv::midi::TransportServices().SetTimingSourceTempoFactor(m_owner, GetTempoFactor(m_selectedTempoFactor));
}

// ---- conversions ---------------------------------------------------------------------------

int CTempoMap::OwnerRate() const {
  if (m_owner == nullptr) return kDefaultSampleRate;
  return kv::ClampToInt32(kv::TruncToInt64(m_owner->GetSampleRate()));
}

LONGLONG CTempoMap::TickToTime(TIME tick) const {
  const TempoEntry& e = EntryAtTick(tick);
  const __int128 step = static_cast<__int128>(UsPerQuarterFromTempo(e.tempo)) * (static_cast<LONGLONG>(tick) - e.tick);
  return kv::ClampWideToInt64(e.time + step);
}

std::int32_t CTempoMap::TicksToSamples(TIME tick, int rate) const {
  if (rate == 0) rate = OwnerRate();
  const __int128 scaled = static_cast<__int128>(TickToTime(tick)) * rate + 480000000;
  return kv::ClampWideToInt32(scaled / kTempoTimePerSecond);
}

void CTempoMap::SamplesToTicks(TIME* outTick, LONGLONG samples, int rate) const {
  if (outTick == nullptr) return;
  if (rate == 0) rate = OwnerRate();
  if (rate == 0) {
    *outTick = 0;
    return;
  }
  const TempoEntry& e = EntryAtSeconds(static_cast<double>(samples) / static_cast<double>(rate));
  const __int128 d = static_cast<__int128>(UsPerQuarterFromTempo(e.tempo)) * rate;
  if (d == 0) {
    *outTick = e.tick;
    return;
  }
  const __int128 n = static_cast<__int128>(samples) * kTempoTimePerSecond - static_cast<__int128>(e.time) * rate;
  *outTick = kv::ClampWideToInt32(e.tick + (n + (d >> 1)) / d);
}

REFERENCE_TIME CTempoMap::TicksToRefTime(TIME tick) const { return SamplesToRefTime(TicksToSamples(tick, 0)); }

void CTempoMap::RefTimeToTicks(TIME* outTick, REFERENCE_TIME refTime) const {
  SamplesToTicks(outTick, RefTimeToSamples(refTime), 0);
}

REFERENCE_TIME CTempoMap::SamplesToRefTime(LONGLONG samples) const {
  const int rate = OwnerRate();
  if (rate == 0) return 0;
  return kv::ClampWideToInt64(static_cast<__int128>(samples) * kRefTimePerSecond / rate);
}

LONG CTempoMap::RefTimeToSamples(REFERENCE_TIME refTime) const { return RefTimeToSampleCount(refTime, OwnerRate(), true); }

// ---- persistence ---------------------------------------------------------------------------

HRESULT CTempoMap::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;

  std::int32_t settings[6] = {m_smpteFormat, m_smpteOffset, m_selectedTempoFactor,
                              m_tempoFactors[0], m_tempoFactors[1], m_tempoFactors[2]};
  std::int32_t count = m_count;
  HRESULT hr = archive->Transfer(sizeof settings, settings);
  if (FAILED(hr)) return hr;
  hr = archive->Transfer(4, &count);
  if (FAILED(hr)) return hr;

  if (archive->IsStoring()) {
    for (int i = 0; i < m_count; ++i) {
      hr = m_entries[i].Persist(0, archive);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  if (settings[2] < 0 || settings[2] > 2) return PERSIST_E_BADCONTENT;
  if (count > 0) {
    hr = archive->CheckCount(static_cast<ULONGLONG>(count), 8);
    if (FAILED(hr)) return hr;
  }
  m_smpteFormat = settings[0];
  m_smpteOffset = settings[1];
  m_selectedTempoFactor = settings[2];
  for (int i = 0; i < 3; ++i) m_tempoFactors[i] = settings[3 + i];
  for (std::int32_t i = 0; i < count; ++i) {
    TempoEntry entry;
    hr = entry.Persist(0, archive);
    if (FAILED(hr)) return hr;
    if (entry.tempo <= 0 || entry.tick < 0) return PERSIST_E_BADCONTENT;
    if (!AddTempo(nullptr, entry, nullptr)) return E_OUTOFMEMORY;
  }
  return S_OK;
}
