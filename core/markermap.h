// CMarkerMap: the named markers of one sequence, in time order.
//
// A marker stays at a musical position (UTicks: it moves with tempo changes), at an SMPTE frame or
// at an absolute sample position, and can carry a pitch shown as a note name. Every comparison
// converts a marker's time to UTicks through the sequence's time server, so the order follows the
// tempo map. The map also serves the range edits of the edit commands and hands out automatic
// names (A1, A2, ... then B1 after NextNameGroup).
//
// Owned by the sequence; changed on the user-interface thread; no lock. The marker array is a
// runtime-heap block that is resized with realloc, so a Marker holds nothing that cannot be moved
// bytewise (its name is a malloc'd C string).
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "core/xtime.h"

class CSeq;
class CString;
class CTimeServer;

enum MarkerTimeFormat : std::int32_t {
  kMarkerMusical = 0,   // UTicks
  kMarkerSmpte = 1,     // a frame number (low 32 bits)
  kMarkerAbsolute = 2,  // a sample position at the time server's rate
};

struct Marker {
  Marker() = default;
  Marker(const Marker& other);
  Marker& operator=(const Marker& other);
  ~Marker();

  // Exact, case-sensitive compare of all four fields.
  bool operator==(const Marker& other) const;
  bool operator!=(const Marker& other) const { return !(*this == other); }

  const char* GetName() const { return name != nullptr ? name : ""; }
  // Copies the text; 0 when memory runs out (the name is then empty), else 1.
  int SetName(const char* text);
  void Swap(Marker& other);

  // Version 0 only (else 0x8CA2000B): time (8 bytes), format (4), name, pitch (4).
  [[nodiscard]] HRESULT Persist(DWORD version, CPersistArchive* archive);

  std::int64_t time = 0;
  std::int32_t format = kMarkerMusical;
  char* name = nullptr;     // null for the empty name
  std::int32_t pitch = -1;  // -1 none, else 0..11 from A
};

class CMarkerMap : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100C;

  // An empty map for the sequence; the default pitch follows the key signature of the first
  // meter change. Null when memory is exhausted.
  static CMarkerMap* Create(CSeq* seq);
  // Copies of all markers and the same default pitch; automatic names start afresh. Null on
  // failure.
  CMarkerMap* Clone(CSeq* seq) const;
  static void Destroy(CMarkerMap* map);
  // Exchanges the whole contents; each map keeps its owner.
  void Swap(CMarkerMap& other);
  // Reallocates the array to n markers (n < 1 frees it); new slots hold empty markers. 0 when
  // the allocation fails (nothing changed), else 1.
  int SetSize(int n);
  // 1 when the counts differ or a marker at the same index differs, else 0.
  int Differs(const CMarkerMap& other) const;

  CSeq* GetSeq() const { return m_seq; }
  int GetCount() const { return m_count; }
  int GetDefaultPitch() const { return m_defaultPitch; }
  // -1 none, else a pitch class 0..11.
  void SetDefaultPitch(int pitch) { m_defaultPitch = pitch; }

  // A marker's time as UTicks, and as samples at the time server's rate.
  LONGLONG GetMarkerTime(const Marker& marker) const;
  LONGLONG GetMarkerSamples(const Marker& marker) const;
  // Stores a UTicks position into the marker in its own format.
  void SetMarkerTime(Marker& marker, LONGLONG uticks) const;
  // "A" .. "G#" for pitches 0..11, "" otherwise.
  static const char* GetPitchName(const Marker& marker);

  // The last marker at or before the position; 0 when empty or before the first.
  int FindIndexAt(LONGLONG uticks) const;
  int IndexAtTicks(TIME ticks) const { return FindIndexAt(static_cast<LONGLONG>(ticks) * kUTicksPerTick); }
  // The index of an equal marker, -1 when none.
  int FindMarker(const Marker& marker) const;
  // Unchecked: 0 <= index < GetCount().
  Marker& GetAt(int index) { return m_markers[index]; }
  const Marker& GetAt(int index) const { return m_markers[index]; }
  // Checked: nothing happens for an index out of range.
  void SetAt(int index, const Marker& marker, int resort);
  // Inserts a copy after every marker at or before its time. 1, or 0 (map unchanged) when memory
  // runs out.
  int Add(const Marker& marker);
  // 0 for an index out of range or when the array cannot shrink; else 1.
  int RemoveAt(int index);
  // Shell sort by time; markers with equal times need not keep their order.
  void Sort();
  // Sort by time in which markers with equal times keep their order.
  void SortKeepingOrder();

  // Markers with start <= time < end into the destination, relative to start. *outNotEmpty
  // (when given) becomes 1 when a marker was copied and every addition succeeded. 0 when an
  // addition failed.
  int CopyRangeTo(CMarkerMap* destination, LONGLONG start, LONGLONG end, int* outNotEmpty) const;
  // Copies the range (the marker in effect at start at time 0) into the destination when given
  // and removes the markers from start on, never the first marker of the map; with shift the
  // later markers move earlier by end - start.
  int CutRange(CMarkerMap* destination, LONGLONG start, LONGLONG end, int shift, int* outNotEmpty);
  // Places repetitions copies of the source's markers from the paste position on, each length
  // UTicks apart, after removing (or, with insert, moving later) the markers in the way.
  int PasteRange(const CMarkerMap* source, LONGLONG pastePosition, int repetitions, LONGLONG length, int insert);

  // Increments the name number and writes "%c%i" (A1, A2, ...); a null text does nothing.
  void MakeAutoName(CString* text);
  // When names were handed out, the next letter (after Z: A) and the number from 0.
  void NextNameGroup();

  // Version 0: default pitch, name letter, name number, marker count (4 bytes each), then the
  // markers. Loading appends them in the stored order: the owner sorts them (SortKeepingOrder)
  // once the tempo map they are compared through is loaded.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  explicit CMarkerMap(CSeq* seq);
  ~CMarkerMap() override;
  CMarkerMap(const CMarkerMap&) = delete;
  CMarkerMap& operator=(const CMarkerMap&) = delete;

  CTimeServer* TimeServer() const;
  // The marker's time as a value on the time server, in the form its format implies.
  CXTime MarkerXTime(const Marker& marker) const;

  CSeq* m_seq;
  std::int32_t m_count = 0;
  Marker* m_markers = nullptr;
  std::int32_t m_nameLetter = 0;
  std::int32_t m_nameNumber = 0;
  std::int32_t m_defaultPitch = 3;
};
