// The work file's tempo, meter and marker records. Positions stay in ticks of the file's
// timebase; the whole sequence is converted to 960 ticks per quarter after the load.
#include <cstdint>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/xtime.h"
#include "projfile/loadflags.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

// A count of entries of a size: those the record can hold; status 4 when it claims more.
std::uint32_t EntriesThatFit(CWorkRecord& record, std::uint32_t count, std::uint32_t size) {
  const std::uint64_t room = record.Remaining() / size;
  if (count <= room) return count;
  FailWork(record.Status(), kWorkStatusCannotRead);
  return static_cast<std::uint32_t>(room);
}

enum class TempoForm { kBeats, kHundredths, kWide };

void ReadTempoMap(CFile* file, CSeq* seq, int* status, TempoForm form) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  if (form != TempoForm::kWide && IsGated()) return;
  CTempoMap* tempo = seq->GetTempoMap();
  TempoEntry first;
  first.tempo = 10000;
  if (tempo == nullptr || tempo->ResetToTempo(seq, first) == 0) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const std::uint32_t size = form == TempoForm::kWide ? 8 : 18;
  const std::uint32_t claimed = form == TempoForm::kWide ? record.U32() : record.U16();
  if (*status != kWorkStatusOk) return;
  const std::uint32_t count = EntriesThatFit(record, claimed, size);
  for (std::uint32_t n = 0; n < count; ++n) {
    TempoEntry entry;
    if (form == TempoForm::kWide) {
      entry.tick = record.I32();
      entry.tempo = record.I32();
    } else {
      entry.tick = record.I32();
      record.Skip(4);
      const int value = record.U16();
      record.Skip(8);
      entry.tempo = form == TempoForm::kBeats ? value * 100 : value;
    }
    // A tempo of 0 or below, or a tick beyond the tick range, cannot stand in a map: the entry is
    // damaged, not memory short.
    if (entry.tempo <= 0 || entry.tick < 0) {
      FailWork(status, kWorkStatusCannotRead);
      return;
    }
    // The sequence hears of the new map once, after the last entry.
    if (tempo->AddTempo(nullptr, entry, nullptr) == 0) {
      FailWork(status, kWorkStatusNoMemory);
      return;
    }
  }
  tempo->RecalcTimes(seq, 0);
  const CSeqShuttleProps shuttle = seq->GetShuttleProps();
  seq->SetShuttleProps(shuttle);
  seq->SetNow(seq->GetNow());
}

void ReadMeterMap(CFile* file, CSeq* seq, int* status, bool withKeys) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  CMeterMap* meters = seq->GetMeterMap();
  if (meters == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const std::uint32_t claimed = record.U16();
  if (*status != kWorkStatusOk) return;
  const std::uint32_t count = EntriesThatFit(record, claimed, withKeys ? 5 : 12);
  const int key = CurrentLoad().work.keySignature;
  for (std::uint32_t n = 0; n < count; ++n) {
    MeterKeyEntry entry;
    if (!withKeys) record.Skip(4);
    entry.measure = record.U16();
    entry.beatsPerMeasure = record.U8();
    entry.beatValueExponent = record.U8();
    entry.keySignature = withKeys ? static_cast<std::int8_t>(record.U8()) : key;
    if (!withKeys) record.Skip(4);
    // A meter without beats, or of a beat shorter than the map allows, is damage.
    if (!IsValidMeter(entry)) {
      FailWork(status, kWorkStatusCannotRead);
      return;
    }
    if (meters->AddMeter(entry) == 0) {
      FailWork(status, kWorkStatusNoMemory);
      return;
    }
  }
  if (*status == kWorkStatusOk) meters->RecalcTicks(0);
}

// 960 x ticks / timebase, rounded half away from zero.
std::int64_t To960(std::int64_t ticks, int timebase) {
  if (timebase <= 0) return ticks;
  const std::int64_t n = ticks * 960;
  return (n >= 0 ? n + timebase / 2 : n - timebase / 2) / timebase;
}

void ReadMarkers(CFile* file, CSeq* seq, int* status, bool wide) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  if (!wide && IsGated()) return;
  CMarkerMap* markers = seq->GetMarkerMap();
  if (markers == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const std::int32_t count = record.I32();
  for (std::int32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    Marker marker;
    marker.format = record.U16() != 0 ? kMarkerSmpte : kMarkerMusical;
    if (wide) {
      const std::int64_t uticks = record.I64();
      marker.pitch = record.I32();
      markers->SetMarkerTime(marker, uticks);
    } else {
      const std::int32_t ticks = record.I32();
      record.U32();
      if (marker.format == kMarkerSmpte) {
        CTempoMap* tempo = seq->GetTempoMap();
        const auto scaled = static_cast<TIME>(To960(ticks, seq->m_nTimebase));
        marker.time = tempo != nullptr ? static_cast<std::int64_t>(tempo->TicksToFrames(scaled)) : 0;
      } else {
        markers->SetMarkerTime(marker, static_cast<std::int64_t>(ticks) * kUTicksPerTick);
      }
    }
    WorkString name;
    ReadWorkString(record, &name, status);
    if (*status != kWorkStatusOk) {
      *status = kWorkStatusNoMemory;
      return;
    }
    if (marker.SetName(WorkTextToUtf8(name.text).c_str()) == 0 || markers->Add(marker) == 0) {
      *status = kWorkStatusNoMemory;
      return;
    }
  }
}

}  // namespace

void ReadWorkTempoBeats(CFile* file, CSeq* seq, int* status) { ReadTempoMap(file, seq, status, TempoForm::kBeats); }
void ReadWorkTempoHundredths(CFile* file, CSeq* seq, int* status) {
  ReadTempoMap(file, seq, status, TempoForm::kHundredths);
}
void ReadWorkTempo32(CFile* file, CSeq* seq, int* status) { ReadTempoMap(file, seq, status, TempoForm::kWide); }
void ReadWorkMeters(CFile* file, CSeq* seq, int* status) { ReadMeterMap(file, seq, status, false); }
void ReadWorkMeterKeys(CFile* file, CSeq* seq, int* status) { ReadMeterMap(file, seq, status, true); }
void ReadWorkMarkers1(CFile* file, CSeq* seq, int* status) { ReadMarkers(file, seq, status, false); }
void ReadWorkMarkers2(CFile* file, CSeq* seq, int* status) { ReadMarkers(file, seq, status, true); }

}  // namespace kv::projfile
