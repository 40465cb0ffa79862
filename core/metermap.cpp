#include "core/metermap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/growbuf.h"
#include "core/maprange.h"
#include "core/timeserver.h"

namespace {

constexpr std::int32_t kWholeNoteTicks = 3840;

void ComputeLengths(MeterKeyEntry& e) {
  e.ticksPerBeat = kWholeNoteTicks >> e.beatValueExponent;
  e.ticksPerMeasure = e.beatsPerMeasure * e.ticksPerBeat;
}

MeterKeyEntry MakeDefaultEntry() {
  MeterKeyEntry e;
  ComputeLengths(e);
  return e;
}
const MeterKeyEntry kDefaultEntry = MakeDefaultEntry();

}  // namespace

int kv::ParseTimeFields(const char* text, int* values, int maxFields) {
  static constexpr const char* kDelimiters = ": |.";
  int n = 0;
  const char* p = text;
  while (p != nullptr && n < maxFields) {
    p += std::strspn(p, kDelimiters);
    if (*p == '\0') break;
    const std::size_t length = std::strcspn(p, kDelimiters);
    if (length < 6) {
      char field[8];
      std::memcpy(field, p, length);
      field[length] = '\0';
      values[n] = std::atoi(field);
    }
    ++n;
    p += length;
  }
  return n;
}

bool IsValidMeter(const MeterKeyEntry& entry) {
  return entry.beatsPerMeasure >= 1 && entry.beatValueExponent >= 0 && entry.beatValueExponent <= kMaxBeatExponent;
}

HRESULT MeterKeyEntry::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr = archive->Transfer(4, &measure);
  if (FAILED(hr)) return hr;
  auto beats = static_cast<std::int8_t>(beatsPerMeasure);
  auto exponent = static_cast<std::uint8_t>(beatValueExponent);
  auto key = static_cast<std::int8_t>(keySignature);
  if (FAILED(hr = archive->Transfer(1, &beats))) return hr;
  if (FAILED(hr = archive->Transfer(1, &exponent))) return hr;
  if (FAILED(hr = archive->Transfer(1, &key))) return hr;
  if (!archive->IsStoring()) {
    beatsPerMeasure = beats;
    beatValueExponent = exponent;
    keySignature = key;
  }
  return S_OK;
}

// ---- life cycle ----------------------------------------------------------------------------

CMeterMap::CMeterMap(CTimeServer* owner) : CQVSPersistObject(MakePersistId(kClassId, 0)), m_owner(owner) {}

CMeterMap::~CMeterMap() { std::free(m_entries); }

CMeterMap* CMeterMap::Create(CTimeServer* owner) {
  auto* map = new (std::nothrow) CMeterMap(owner);
  if (map == nullptr) return nullptr;
  if (!map->SetSize(1)) {
    delete map;
    return nullptr;
  }
  map->m_entries[0] = MeterKeyEntry{};
  map->RecalcTicks(0);
  return map;
}

CMeterMap* CMeterMap::Clone(CTimeServer* newOwner) const {
  CMeterMap* map = Create(newOwner);
  if (map == nullptr) return nullptr;
  if (m_count >= 1) {
    if (!map->SetSize(m_count)) {
      Destroy(map);
      return nullptr;
    }
    std::memcpy(static_cast<void*>(map->m_entries), m_entries, sizeof(MeterKeyEntry) * static_cast<std::size_t>(m_count));
  }
  map->RecalcTicks(0);
  return map;
}

void CMeterMap::Destroy(CMeterMap* map) { delete map; }

void CMeterMap::Swap(CMeterMap& other) {
  std::swap(m_count, other.m_count);
  std::swap(m_entries, other.m_entries);
}

int CMeterMap::SetSize(int n) { return kv::maprange::Resize(m_entries, m_count, n); }

void CMeterMap::RemoveEntry(int index) { kv::maprange::RemoveAt(m_entries, m_count, index); }

// ---- lookups -------------------------------------------------------------------------------

int CMeterMap::FindIndexAtTick(TIME tick) const {
  if (m_count < 1) return 0;
  return kv::maprange::LastAtOrBefore(m_entries, m_count, tick, &MeterKeyEntry::tick);
}

int CMeterMap::FindIndexAtMeasure(int measure) const {
  if (m_count < 1) return 0;
  return kv::maprange::LastAtOrBefore(m_entries, m_count, measure, &MeterKeyEntry::measure);
}

const MeterKeyEntry& CMeterMap::EntryAtTick(TIME tick) const {
  return m_count < 1 ? kDefaultEntry : m_entries[FindIndexAtTick(tick)];
}

const MeterKeyEntry& CMeterMap::EntryAtMeasure(int measure) const {
  return m_count < 1 ? kDefaultEntry : m_entries[FindIndexAtMeasure(measure)];
}

int CMeterMap::GetTicksPerBeatAt(TIME tick) const { return EntryAtTick(tick).ticksPerBeat; }

int CMeterMap::GetTicksPerMeasureAt(TIME tick) const { return EntryAtTick(tick).ticksPerMeasure; }

int CMeterMap::Timebase() const { return m_owner != nullptr ? m_owner->GetTimebase() : 960; }

// ---- conversions ---------------------------------------------------------------------------

LONGLONG CMeterMap::MBTToTicksWide(int measure, int beat, int tickInBeat) const {
  const MeterKeyEntry& e = EntryAtMeasure(measure);
  return (static_cast<LONGLONG>(measure) - e.measure) * e.ticksPerMeasure +
         static_cast<LONGLONG>(e.ticksPerBeat) * (static_cast<LONGLONG>(beat) - 1) + e.tick + tickInBeat;
}

void CMeterMap::MBTToTicks(TIME* outTick, int measure, int beat, int tickInBeat) const {
  if (outTick == nullptr) return;
  *outTick = kv::ClampToInt32(MBTToTicksWide(measure, beat, tickInBeat));
}

void CMeterMap::TicksToMBT(TIME tick, int* measure, int* beat, int* tickInBeat) const {
  const MeterKeyEntry& e = EntryAtTick(tick);
  const LONGLONG d = static_cast<LONGLONG>(tick) - e.tick;
  const LONGLONG inMeasure = d % e.ticksPerMeasure;
  if (measure != nullptr) *measure = kv::ClampToInt32(d / e.ticksPerMeasure + e.measure);
  if (beat != nullptr) *beat = static_cast<int>(inMeasure / e.ticksPerBeat + 1);
  if (tickInBeat != nullptr) *tickInBeat = static_cast<int>(inMeasure % e.ticksPerBeat);
}

int CMeterMap::TicksToMeasure(TIME tick) const {
  int measure = 1;
  TicksToMBT(tick, &measure, nullptr, nullptr);
  return measure;
}

int CMeterMap::FormatMBT(TIME tick, char* text, std::size_t size, int pad) const {
  if (text == nullptr || size == 0) return 0;
  int measure = 1;
  int beat = 1;
  int tickInBeat = 0;
  TicksToMBT(tick, &measure, &beat, &tickInBeat);
  const int shown = MulDivTrunc(tickInBeat, Timebase(), 960);
  const int n = std::snprintf(text, size, pad ? "%u:%02u:%03u" : "%u:%u:%03u", static_cast<unsigned>(measure),
                              static_cast<unsigned>(beat), static_cast<unsigned>(shown));
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void CMeterMap::ParseMBT(const char* text, int* measure, int* beat, int* tick) const {
  int values[3] = {1, 1, 0};
  kv::ParseTimeFields(text, values, 3);
  values[2] = MulDivTrunc(values[2], 960, Timebase());
  if (values[0] == 0) values[0] = 1;
  if (values[1] == 0) values[1] = 1;
  if (measure != nullptr) *measure = values[0];
  if (beat != nullptr) *beat = values[1];
  if (tick != nullptr) *tick = values[2];
}

void CMeterMap::GetNextMeasureTick(TIME tick, TIME* outTick) const {
  MBTToTicks(outTick, TicksToMeasure(tick) + 1, 1, 0);
}

void CMeterMap::GetPrevMeasureTick(TIME tick, TIME* outTick) const {
  int m = 1;
  int b = 1;
  int t = 0;
  TicksToMBT(tick, &m, &b, &t);
  if (b == 1 && t == 0 && m > 1) --m;
  MBTToTicks(outTick, m, 1, 0);
}

void CMeterMap::GetNextBeatTick(TIME tick, TIME* outTick) const {
  int m = 1;
  int b = 1;
  TicksToMBT(tick, &m, &b, nullptr);
  MBTToTicks(outTick, m, b + 1, 0);
}

void CMeterMap::GetPrevBeatTick(TIME tick, TIME* outTick) const {
  if (outTick == nullptr) return;
  int m = 1;
  int b = 1;
  int t = 0;
  TicksToMBT(tick, &m, &b, &t);
  if (t != 0) {
    MBTToTicks(outTick, m, b, 0);
  } else if (b > 1) {
    MBTToTicks(outTick, m, b - 1, 0);
  } else if (m > 1) {
    TIME previousMeasure = 0;
    GetPrevMeasureTick(tick, &previousMeasure);
    MBTToTicks(outTick, m - 1, EntryAtTick(previousMeasure).beatsPerMeasure, 0);
  } else {
    *outTick = tick;
  }
}

// ---- editing -------------------------------------------------------------------------------

int CMeterMap::AddMeter(const MeterKeyEntry& given) {
  const MeterKeyEntry entry = given;  // `given` may live in this map's array, which moves
  if (!IsValidMeter(entry)) return 0;
  const int found = FindIndexAtMeasure(entry.measure);
  int index;
  if (m_count >= 1 && m_entries[found].measure == entry.measure) {
    index = found;
    m_entries[index] = entry;
  } else {
    index = (m_count < 1 || entry.measure < m_entries[0].measure) ? 0 : found + 1;
    const int oldCount = m_count < 1 ? 0 : m_count;
    if (!SetSize(oldCount + 1)) return 0;
    std::memmove(static_cast<void*>(m_entries + index + 1), m_entries + index,
                 sizeof(MeterKeyEntry) * static_cast<std::size_t>(oldCount - index));
    m_entries[index] = entry;
  }
  ComputeLengths(m_entries[index]);
  RecalcTicks(index);
  return 1;
}

int CMeterMap::SetEntry(int index, const MeterKeyEntry& entry, int recompute) {
  if (index < 0 || index >= m_count || !IsValidMeter(entry)) return 0;
  m_entries[index] = entry;
  ComputeLengths(m_entries[index]);
  if (recompute) RecalcTicks(index);
  return 1;
}

int CMeterMap::RemoveAt(int index) {
  if (index < 0 || index >= m_count || m_count <= 1) return 0;
  RemoveEntry(index);
  RecalcTicks(index);
  return 1;
}

int CMeterMap::CopyRange(CMeterMap* destination, int startMeasure, int endMeasure, int shift, int* outNotEmpty) {
  if (startMeasure == endMeasure) return 1;
  bool notEmpty = false;
  int i = FindIndexAtMeasure(startMeasure);
  while (m_count >= 1 && i < m_count && m_entries[i].measure < endMeasure) {
    if (m_entries[i].measure < startMeasure) {
      ++i;
      continue;
    }
    notEmpty = true;
    MeterKeyEntry copy = m_entries[i];
    copy.measure = m_entries[i].measure - startMeasure + 1;
    if (destination != nullptr && !destination->AddMeter(copy)) {
      RecalcTicks(0);
      destination->RecalcTicks(0);
      return 0;
    }
    if (i != 0) {
      RemoveEntry(i);
    } else {
      ++i;
    }
  }
  if (shift) {
    for (int j = i; j < m_count; ++j) {
      m_entries[j].measure = m_entries[j].measure - endMeasure + startMeasure;
      if (j >= 1 && m_entries[j - 1].measure == m_entries[j].measure) {
        RemoveEntry(j - 1);
        --j;
      }
    }
  }
  RecalcTicks(0);
  if (destination != nullptr) destination->RecalcTicks(0);
  if (notEmpty && outNotEmpty != nullptr) *outNotEmpty = 1;
  return 1;
}

int CMeterMap::InsertMeasures(int atMeasure, int count, int unit) {
  kv::maprange::ShiftFrom(m_entries, m_count, &MeterKeyEntry::measure, atMeasure, static_cast<LONGLONG>(count) * unit);
  RecalcTicks(0);
  return 1;
}

int CMeterMap::PasteRange(const CMeterMap* source, int atMeasure, int repetitions, int length, int insert) {
  if (source == nullptr) return 0;
  const kv::maprange::PasteSource<MeterKeyEntry> pasted(source->m_entries, source->m_count, source == this);
  if (pasted.Failed()) return 0;
  const bool ok = pasted.PasteInto(m_entries, m_count, &MeterKeyEntry::measure, atMeasure,
                                   static_cast<LONGLONG>(atMeasure) - 1, repetitions, length, insert != 0,
                                   [this](const MeterKeyEntry& copy) { return AddMeter(copy) != 0; });
  RecalcTicks(0);
  return ok ? 1 : 0;
}

void CMeterMap::RecalcTicks(int fromIndex) {
  if (m_count < 1) return;
  int i = fromIndex;
  if (i <= 0) {
    m_entries[0].measure = 1;
    m_entries[0].tick = 0;
    ComputeLengths(m_entries[0]);
    i = 1;
  }
  for (; i < m_count; ++i) {
    const MeterKeyEntry& before = m_entries[i - 1];
    MeterKeyEntry& entry = m_entries[i];
    ComputeLengths(entry);
    const LONGLONG tick =
        before.tick + (static_cast<LONGLONG>(entry.measure) - before.measure) * static_cast<LONGLONG>(before.ticksPerMeasure);
    entry.tick = kv::ClampToInt32(tick);
  }
}

// ---- persistence ---------------------------------------------------------------------------

HRESULT CMeterMap::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  std::int32_t count = m_count;
  HRESULT hr = archive->Transfer(4, &count);
  if (FAILED(hr)) return hr;

  if (archive->IsStoring()) {
    for (int i = 0; i < m_count; ++i) {
      hr = m_entries[i].Persist(0, archive);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  if (count > 0) {
    hr = archive->CheckCount(static_cast<ULONGLONG>(count), 7);
    if (FAILED(hr)) return hr;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    MeterKeyEntry entry;
    hr = entry.Persist(0, archive);
    if (FAILED(hr)) return hr;
    if (entry.measure < 1 || !IsValidMeter(entry)) return PERSIST_E_BADCONTENT;
    if (!AddMeter(entry)) return E_OUTOFMEMORY;
  }
  return S_OK;
}
