// The two per-track notation settings that the staff view reads, each owned by its track and
// stored in the project as a persist object.
//
// CPercLayout: the percussion note map. A forward map gives each MIDI note the staff pitch,
// notehead, articulation and circle flag it is drawn with; a reverse map gives each staff pitch
// the MIDI notes mapped to it, most recent first. A MIDI note has at most one forward entry and
// stands in exactly one reverse list; an emptied reverse list is deleted with its key.
//
// CTabLayout: the tablature settings: the fingering method and its limits, the channel layout of
// a MIDI guitar, and the tuning of each string (highest string first).
//
// Used on the user-interface thread; no lock.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/persist.h"

class CFile;

// A packed mapping: bits 0-7 a note, 8-15 the notehead, 16-23 the articulation, bit 24 the circle.
constexpr std::uint32_t PackPercMapping(int note, int notehead, int articulation, int circle) {
  return (static_cast<std::uint32_t>(note) & 0xFF) | ((static_cast<std::uint32_t>(notehead) & 0xFF) << 8) |
         ((static_cast<std::uint32_t>(articulation) & 0xFF) << 16) | (circle != 0 ? (1u << 24) : 0u);
}
// The note as a signed byte and the other three values (each out pointer may be null).
int UnpackPercMapping(std::uint32_t packed, int* notehead, int* articulation, int* circle);

class CPercLayout : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1015;

  // Empty maps, default MIDI note 58, default mapping staff pitch 60 with notehead 2. Null when
  // memory runs out.
  static CPercLayout* Create();
  // The same defaults and forward entries (reverse lists rebuilt); null, nothing left, on failure.
  CPercLayout* Clone() const;
  static void Destroy(CPercLayout* layout);

  // 0 (nothing changed) unless both notes are 0..127; 0 when memory runs out (the MIDI note is
  // then unmapped). Else the note's mapping is replaced and the note put first in the staff
  // pitch's reverse list; 1.
  int SetMapping(int midiNote, int staffPitch, int notehead, int articulation, int circle);
  // 0 when the note has no mapping; else 1.
  int RemoveMapping(int midiNote);
  void RemoveAll();
  int HasMapping(int midiNote) const;
  // Whether some MIDI note maps to the staff pitch.
  int IsOutputUsed(int staffPitch) const;
  // The staff pitch and values of the note's mapping, or of the default mapping.
  int GetMapping(int midiNote, int* notehead, int* articulation, int* circle) const;
  // The length of the staff pitch's reverse list, 1 when it has none.
  int GetReverseCount(int staffPitch) const;
  // The MIDI note of entry index (most recent first) and its values; the default MIDI note with
  // the default mapping's values when the pitch has no list or the index lies outside it.
  int GetReverse(int staffPitch, int index, int* notehead, int* articulation, int* circle) const;
  void SetDefault(int defaultMidiNote, int staffPitch, int notehead, int articulation, int circle);
  int GetDefaultMidiNote() const { return m_defaultMidiNote; }
  void SetDefaultMidiNote(int note) { m_defaultMidiNote = note; }
  // The default mapping unpacked; returns its staff pitch.
  int GetDefault(int* notehead, int* articulation, int* circle) const;
  int GetMappingCount() const { return m_forward.GetCount(); }

  // Packed form: default MIDI note (1 byte), default mapping (4), entry count (2), then per
  // entry in ascending MIDI note order the note (1) and its mapping (4).
  int GetPackedSize() const { return 7 + 5 * GetMappingCount(); }
  // Writes GetPackedSize() bytes.
  void Pack(BYTE* out) const;
  // Replaces everything with the packed form, reading no further than size bytes (entries are
  // taken as far as size holds them). 0 when a mapping is refused (stopping there), else 1.
  int Unpack(const BYTE* in, std::uint32_t size);

  // Version 0: the packed size (4 bytes), then the packed form.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  using ReverseList = KVArray<std::uint32_t>;

  CPercLayout();
  ~CPercLayout() override;
  CPercLayout(const CPercLayout&) = delete;
  CPercLayout& operator=(const CPercLayout&) = delete;

  ReverseList* FindReverse(int staffPitch) const;

  CDict<int, std::uint32_t> m_forward{16, 0, TRUE};
  CDict<int, ReverseList*> m_reverse{16, 0, TRUE};
  std::int32_t m_defaultMidiNote = 58;
  std::uint32_t m_defaultMapping = PackPercMapping(60, 2, 0, 0);
};

class CTabLayout : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1014;
  static constexpr int kMaxStrings = 8;

  // Null when memory runs out.
  static CTabLayout* Create();
  static void Destroy(CTabLayout* layout);
  // Every field copied, the tunings element by element; null on failure.
  CTabLayout* Clone() const;

  // n above 8 is taken as 8, below 0 as 0. Growing inserts default tunings at the front (the
  // higher strings); shrinking removes strings from the front.
  void SetStringCount(int n);
  int GetStringCount() const { return m_stringCount; }
  // Unchecked: 0 <= index < GetStringCount().
  int GetTuning(int index) const { return m_tunings.GetItem(index); }
  void SetTuning(int index, int note) { *m_tunings.GetItemPtr(index) = note; }

  // Reads nine int32 values (option, in use, method, span, lowest fret, frets, first channel,
  // skip channel 10, string count) and one tuning per string from a legacy work file. A short
  // read sets *error to 4. Returns 1 when *error is 21 (no error), else 0.
  int LoadLegacy(CFile* file, int* error);

  // Version 0: in use (1 byte); when set, option (1), method, span, lowest fret, frets, first
  // channel (4 each), skip channel 10 (1), string count (4), the tunings (4 each).
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_option = 0;
  std::int32_t m_inUse = 0;
  std::int32_t m_method = 2;
  std::int32_t m_span = 4;
  std::int32_t m_lowestFret = 0;
  std::int32_t m_frets = 21;
  std::int32_t m_firstChannel = 10;
  std::int32_t m_skipChannel10 = 0;
  std::int32_t m_extra = 0;  // copied by Clone, not stored

 private:
  CTabLayout();
  ~CTabLayout() override = default;
  CTabLayout(const CTabLayout&) = delete;
  CTabLayout& operator=(const CTabLayout&) = delete;

  std::int32_t m_stringCount = 0;
  KVArray<std::int32_t> m_tunings{16, 0, TRUE};
};
