// CTempoMap: the tempo changes of one sequence, the ground of every conversion between musical
// time (ticks, UTicks) and absolute time (seconds, samples, 100-ns reference time, SMPTE frames).
//
// Owned by the sequence's time server (CTimeServer), which it asks for the sample rate. Entries
// are sorted by tick, none two at one tick, entry 0 at tick 0 with time 0; each carries its time
// from the start in units of 1/960,000,000 s (one tick at 1 us per quarter), kept by RecalcTimes.
// The map also keeps the sequence's SMPTE format and offset (conversions in smpte.cpp) and the
// transport's three tempo factor presets.
//
// Threads: edited on the user-interface thread only; the play thread and the audio engine read it
// through the time server while the transport runs. No lock of its own. Every entry path refuses a
// tempo of 0 or below, so conversions never divide by zero.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/persist.h"
#include "core/xtime.h"

class CSeq;
class CTimeServer;
class CMeterMap;

// Units of tempo-map time per second.
constexpr LONGLONG kTempoTimePerSecond = 960000000;

struct TempoEntry {
  std::int32_t tempo = 10000;  // quarter notes per minute x 100
  std::int32_t tick = 0;
  LONGLONG time = 0;          // derived: 1/960,000,000 s from the start
  double seconds = 0.0;       // derived
  double microseconds = 0.0;  // derived

  HRESULT Persist(DWORD version, CPersistArchive* archive);
};

// Microseconds per quarter note of a tempo, rounded to nearest; 0 for a tempo of 0 or below.
LONGLONG UsPerQuarterFromTempo(std::int32_t tempo100);
// Tempo x100 of a quarter-note length in microseconds, rounded to nearest, halves upward;
// 0 for 0 microseconds.
std::int32_t TempoFromUsPerQuarter(std::uint32_t microseconds);
// Samples of a reference time: 24 hours and beyond give INT32_MAX; rounded or truncated.
LONG RefTimeToSampleCount(REFERENCE_TIME refTime, int sampleRate, bool round);

// What the time code asks of a sequence. The sequence installs the real implementation; until
// then no sequence has a time server and nothing is told.
class ISeqTimeServices {
 public:
  virtual ~ISeqTimeServices() = default;
  // The time server of the sequence, null when it has none.
  virtual CTimeServer* GetSeqTimeServer(CSeq* seq) = 0;
  // The sequence's clock source (0 internal).
  virtual int GetSeqClock(CSeq* seq) = 0;
  // The tempo map changed: the sequence's cached times are invalid, and when it is linked to the
  // audio engine its bridge moves the clips and loop points to the new times.
  virtual void OnSeqTempoMapChanged(CSeq* seq) = 0;
};
ISeqTimeServices& SeqTimeServices();
// Null: back to the default.
void SetSeqTimeServices(ISeqTimeServices* services);

class CTempoMap : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1012;

  // Null when memory is exhausted.
  static CTempoMap* Create(CTimeServer* owner);
  static CTempoMap* CreateForSeq(CSeq* seq);
  CTempoMap* Clone(CTimeServer* newOwner) const;
  CTempoMap* CloneForSeq(CSeq* seq) const;
  static void Destroy(CTempoMap* map);

  // Exchanges the whole contents; each map keeps its owner.
  void Swap(CTempoMap& other);
  void CopySettings(const CTempoMap& source);
  // n >= 1 reallocates to n entries (new ones uninitialised); n < 1 frees them. 0 when the
  // allocation fails (nothing changed), else 1.
  int SetSize(int n);

  CTimeServer* GetOwner() const { return m_owner; }
  int GetCount() const { return m_count; }
  // No bounds check: 0 <= index < GetCount() is the caller's duty.
  const TempoEntry& GetEntry(int index) const { return m_entries[index]; }
  int FindIndexAtTick(TIME tick) const;
  int FindIndexAtTime(LONGLONG time) const;
  int FindIndexAtSeconds(double seconds) const;
  // The entry in effect at a tick, time or seconds; a default 100 BPM entry while the map is
  // empty (between SetSize(0) and the next AddTempo).
  const TempoEntry& EntryAtTick(TIME tick) const;
  const TempoEntry& EntryAtTime(LONGLONG time) const;
  const TempoEntry& EntryAtSeconds(double seconds) const;
  // The slowest tempo in BPM, at most 250.0.
  double GetMinTempo() const;
  // Changes with every edit of the entries (loads and swaps included) and differs between maps,
  // never 0: conversions worked out under one stamp hold while it stays.
  std::uint64_t GetChangeStamp() const { return m_changeStamp.load(std::memory_order_acquire); }

  // Editing. A sequence, when given, is told of the change (see RecalcTimes). Entries with a
  // tempo of 0 or below are refused (0 returned, map unchanged).
  int AddTempo(CSeq* seq, const TempoEntry& entry, int* outIndex);
  // Adds `count` entries in one edit, the times recomputed once: an entry at a tick that holds a
  // change replaces it, and of several new entries at one tick the last wins. 0 when one has a
  // tempo of 0 or below or memory runs out (map unchanged).
  int AddTempos(CSeq* seq, const TempoEntry* entries, int count);
  int SetEntry(int index, const TempoEntry& entry, CSeq* seq);
  // The last entry cannot be removed (0); otherwise 1.
  int RemoveAt(CSeq* seq, int index);
  int ResetToTempo(CSeq* seq, const TempoEntry& entry);
  int CopyRange(CSeq* seq, CTempoMap* destination, TIME start, TIME end, int shift, int* outNotEmpty);
  int PasteRange(CSeq* seq, const CTempoMap* source, TIME pasteTick, int repetitions, TIME length, int insert);
  int InsertTime(CSeq* seq, TIME at, int count, TIME unit);
  void RecalcTimes(CSeq* seq, int fromIndex);

  int GetSelectedTempoFactor() const { return m_selectedTempoFactor; }
  std::int32_t GetTempoFactor(int index) const;
  // Index 0..2; others are ignored.
  void SetTempoFactor(int index, std::int32_t value);
  void SelectTempoFactor(int index);

  // Conversions. A rate of 0 means the owner's sample rate truncated to an integer.
  std::int32_t TicksToSamples(TIME tick, int rate) const;
  void SamplesToTicks(TIME* outTick, LONGLONG samples, int rate) const;
  REFERENCE_TIME TicksToRefTime(TIME tick) const;
  void RefTimeToTicks(TIME* outTick, REFERENCE_TIME refTime) const;
  REFERENCE_TIME SamplesToRefTime(LONGLONG samples) const;
  LONG RefTimeToSamples(REFERENCE_TIME refTime) const;
  // Absolute time of a tick, in 1/960,000,000 s.
  LONGLONG TickToTime(TIME tick) const;

  // ---- SMPTE time code (smpte.cpp) ----
  int GetSmpteFormat() const { return m_smpteFormat; }
  void SetSmpteFormat(int code);
  std::int32_t GetSmpteOffset() const { return m_smpteOffset; }
  void SetSmpteOffset(std::int32_t frames);
  int GetSmpteFps100() const;
  BYTE GetMtcRateBits() const;
  std::int32_t TicksToFrames(TIME tick) const;
  // Mode 0 truncates, 1 rounds to nearest, 2 rounds up.
  TIME FramesToTicks(std::int32_t frames, int mode) const;
  int FindIndexAtFrame(std::int32_t frames) const;
  void FramesToHMSF(std::int32_t frames, int* hours, int* minutes, int* seconds, int* outFrames) const;
  std::int32_t HMSFToFrames(int hours, int minutes, int seconds, int frames, int clamp) const;
  // "%02u:%02u:%02u:%02u" into text (size bytes with its NUL); returns the length written.
  int FormatSmpte(TIME tick, char* text, std::size_t size) const;
  void ParseHMSF(const char* text, int* hours, int* minutes, int* seconds, int* frames) const;
  void SmpteTextToMBT(const char* text, int* measure, int* beat, int* tick) const;
  std::int32_t RefTimeToFrames(REFERENCE_TIME refTime) const;
  REFERENCE_TIME FramesToRefTime(std::int32_t frames) const;
  std::int32_t SamplesToFrames(LONGLONG samples) const;

  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  explicit CTempoMap(CTimeServer* owner);
  ~CTempoMap() override;
  CTempoMap(const CTempoMap&) = delete;
  CTempoMap& operator=(const CTempoMap&) = delete;

  int OwnerRate() const;
  // The tempo-map time of a frame count (smpte.cpp).
  LONGLONG FrameToTime(std::int32_t frames) const;
  void NotifyPlayingTempo(int index);
  void HandOverTempoFactor();
  void RemoveEntry(int index);
  void InsertEntry(int index, const TempoEntry& entry);
  // A new stamp, after the entries changed.
  void MarkChanged();

  CTimeServer* m_owner;
  std::int32_t m_smpteFormat = 3;
  std::int32_t m_smpteOffset = 0;
  std::int32_t m_selectedTempoFactor = 1;
  std::int32_t m_tempoFactors[3] = {32, 64, 128};
  int m_count = 0;
  TempoEntry* m_entries = nullptr;
  std::atomic<std::uint64_t> m_changeStamp{0};
};
