// CMeterMap: the meter and key-signature changes of one sequence.
//
// Changes are placed by measure; the map derives each change's tick from the meters before it
// (a whole note is 3840 ticks, a beat 3840 >> exponent), converts between ticks and
// measure:beat:tick, formats and parses the measure:beat:tick text, and finds the neighbouring
// measure and beat starts. The owning time server supplies the project timebase used for the tick
// part of the text. Entries are sorted by measure, none two at one measure, entry 0 at measure 1
// and tick 0.
//
// Every entry path refuses a meter of fewer than 1 beat or a beat exponent above
// kMaxBeatExponent, so the conversions never divide by zero. Edited on the user-interface
// thread; no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/persist.h"
#include "core/xtime.h"

class CTimeServer;

// The shortest beat is a 1/256 note (15 ticks): up to here every beat is a whole number of ticks.
constexpr int kMaxBeatExponent = 8;

struct MeterKeyEntry {
  std::int32_t measure = 1;            // 1-based
  std::int32_t beatsPerMeasure = 4;
  std::int32_t beatValueExponent = 2;  // the beat is a whole note >> this (2: quarter notes)
  std::int32_t keySignature = 0;       // sharps above 0, flats below
  std::int32_t tick = 0;               // derived
  std::int32_t ticksPerBeat = 0;       // derived
  std::int32_t ticksPerMeasure = 0;    // derived

  HRESULT Persist(DWORD version, CPersistArchive* archive);
};

namespace kv {
// Reads the fields of a time text (measure:beat:tick, hh:mm:ss:ff): fields are separated by runs
// of ": |."; field i of fewer than 6 characters sets values[i] by the C library's decimal
// conversion, a longer one leaves values[i] as it is. Returns the number of fields seen (at most
// maxFields).
int ParseTimeFields(const char* text, int* values, int maxFields);
}  // namespace kv

// Whether a change can enter a map: at least 1 beat, exponent 0..kMaxBeatExponent.
bool IsValidMeter(const MeterKeyEntry& entry);

class CMeterMap : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100D;

  // Null when memory is exhausted.
  static CMeterMap* Create(CTimeServer* owner);
  CMeterMap* Clone(CTimeServer* newOwner) const;
  static void Destroy(CMeterMap* map);
  // Exchanges the contents; each map keeps its owner.
  void Swap(CMeterMap& other);
  // n >= 1 reallocates to n entries (new ones uninitialised); n < 1 frees them. 0 when the
  // allocation fails (nothing changed), else 1.
  int SetSize(int n);

  CTimeServer* GetOwner() const { return m_owner; }
  int GetCount() const { return m_count; }
  // No bounds check: 0 <= index < GetCount() is the caller's duty.
  const MeterKeyEntry& GetEntry(int index) const { return m_entries[index]; }
  int FindIndexAtTick(TIME tick) const;
  int FindIndexAtMeasure(int measure) const;
  int GetTicksPerBeatAt(TIME tick) const;
  int GetTicksPerMeasureAt(TIME tick) const;

  // Results beyond the TIME range are clamped to it.
  void MBTToTicks(TIME* outTick, int measure, int beat, int tickInBeat) const;
  // The same tick unlimited: beyond the 32-bit ticks for a measure too far out.
  LONGLONG MBTToTicksWide(int measure, int beat, int tickInBeat) const;
  // Any out pointer may be null.
  void TicksToMBT(TIME tick, int* measure, int* beat, int* tickInBeat) const;
  int TicksToMeasure(TIME tick) const;
  // "%u:%02u:%03u" (pad) or "%u:%u:%03u" with the tick part in the project timebase, into text
  // (size bytes with its NUL); returns the length written.
  int FormatMBT(TIME tick, char* text, std::size_t size, int pad) const;
  // Fields split at ": |."; a field of 6 or more characters keeps its default (1, 1, 0); the tick
  // is scaled from the project timebase to 960; a measure or beat of 0 becomes 1.
  void ParseMBT(const char* text, int* measure, int* beat, int* tick) const;

  void GetNextMeasureTick(TIME tick, TIME* outTick) const;
  void GetPrevMeasureTick(TIME tick, TIME* outTick) const;
  void GetNextBeatTick(TIME tick, TIME* outTick) const;
  void GetPrevBeatTick(TIME tick, TIME* outTick) const;

  // Editing. Invalid meters (IsValidMeter) are refused with 0 and change nothing.
  int AddMeter(const MeterKeyEntry& entry);
  // Replaces an entry (its beat and measure lengths follow its meter); ticks are recomputed from
  // the index only with the flag.
  int SetEntry(int index, const MeterKeyEntry& entry, int recompute);
  // The last entry cannot be removed (0); otherwise 1.
  int RemoveAt(int index);
  int CopyRange(CMeterMap* destination, int startMeasure, int endMeasure, int shift, int* outNotEmpty);
  int InsertMeasures(int atMeasure, int count, int unit);
  int PasteRange(const CMeterMap* source, int atMeasure, int repetitions, int length, int insert);
  void RecalcTicks(int fromIndex);

  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  explicit CMeterMap(CTimeServer* owner);
  ~CMeterMap() override;
  CMeterMap(const CMeterMap&) = delete;
  CMeterMap& operator=(const CMeterMap&) = delete;

  int Timebase() const;
  const MeterKeyEntry& EntryAtTick(TIME tick) const;
  const MeterKeyEntry& EntryAtMeasure(int measure) const;
  void RemoveEntry(int index);

  CTimeServer* m_owner;
  int m_count = 0;
  MeterKeyEntry* m_entries = nullptr;
};
