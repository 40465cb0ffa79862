// CEvent: the one record in which every event of a stream is kept.
//
// A small fixed-size record without virtual functions (kind, flags, time, data word, second
// value), stored by value in the event store's flat array and moved there with block moves.
// Kinds that need more room own a payload on the heap through the data word: texts, audio clips,
// chords, system-exclusive data and envelope segments. Copying clones the payload; destruction
// frees it. Stored forms keep their 32-bit widths; only the in-memory data word widens to hold a
// pointer.
//
// The time is the 8-byte value of a CXTime without its converter (normally UTicks relative to the
// owning stream's start); whoever reads it supplies the converter. For a shape event the segment's
// start is the event's time.
//
// Not locked: events belong to their stream and are changed on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "core/xtime.h"

class CAudEvent;
class CShapeEvent;
class CSeq;
class CString;

// The chord payload: a name and one (finger, fret) pair per string, -1 marking an unset entry.
struct CChord {
  struct Entry {
    std::int8_t finger;
    std::int8_t fret;
  };

  CString* name = nullptr;  // "C" for a new chord
  std::int32_t count = 0;
  Entry* entries = nullptr;

  // Null when memory is exhausted.
  static CChord* Create();
  static CChord* Clone(const CChord* source);
  static void Destroy(CChord* chord);
  // Version 0 only (else 0x8CA2000B): name, count (4 bytes), finger and fret per entry.
  [[nodiscard]] HRESULT Persist(DWORD version, CPersistArchive* archive);
};

#pragma pack(push, 4)
class CEvent {
 public:
  enum Type : BYTE {
    kNone = 0,
    kText = 1,
    kLyric = 2,
    kMci = 3,
    kAudio = 4,
    kExpression = 5,
    kHairpin = 6,
    kChord = 7,
    kSysxData = 8,
    kValue16 = 9,
    kShape = 10,
    kRpn = 0x60,
    kNrpn = 0x70,
    kNote = 0x90,
    kKeyAftertouch = 0xA0,
    kController = 0xB0,
    kPatch = 0xC0,
    kChannelAftertouch = 0xD0,
    kWheel = 0xE0,
    kSysxBank = 0xF0,
  };

  // A channel kind carries its MIDI channel in the low nibble: 0x90..0xEF and 0x60..0x7F.
  static bool IsChannelKind(int kind) { return (kind >= 0x90 && kind <= 0xEF) || (kind >= 0x60 && kind <= 0x7F); }
  // The kind with the channel nibble cleared for channel kinds; others as they stand.
  static int KindOf(int kind) {
    kind &= 0xFF;
    return IsChannelKind(kind) ? (kind & 0xF0) : kind;
  }
  // Whether records of the kind own a payload through their data word.
  static bool KindHasPayload(int kind) {
    switch (kind) {
      case kNone:
      case kValue16:
      case kRpn:
      case kNrpn:
      case kNote:
      case kKeyAftertouch:
      case kController:
      case kPatch:
      case kChannelAftertouch:
      case kWheel:
      case kSysxBank:
        return false;
      default:
        return true;
    }
  }
  // Whether the data word of the kind holds a heap pointer (kind 6 answers HasPayload but is
  // copied flat).
  static bool KindHoldsPointer(int kind) {
    return kind == kText || kind == kLyric || kind == kMci || kind == kExpression || kind == kAudio || kind == kChord ||
           kind == kSysxData || kind == kShape;
  }

  // ---- construction (time 0 UTicks, second value 0, flags 0 unless said) ----
  CEvent() = default;
  // The general constructor at time 0.
  explicit CEvent(int kind);
  // The general constructor: the kind byte, the time's 8 bytes, then the kind's defaults (none
  // for channel kinds given with a nonzero channel nibble).
  CEvent(int kind, const CXTime& time);
  // 0xD0 pressure; 0xE0 wheel; 0xF0 and 9 the 16-bit value; others as CEvent(kind).
  CEvent(int kind, int value);
  // 0x60/0x70/0xB0 number and value; 0xA0 key and pressure; 0xC0 bank and patch (method 0);
  // others as CEvent(kind).
  CEvent(int kind, int data1, int data2);
  // Text kinds 1, 2, 3, 5: the text; 7: a new chord of that name; others as CEvent(kind).
  CEvent(int kind, const char* text);
  // Kind 8: the bytes; others as CEvent(kind).
  CEvent(int kind, const BYTE* bytes, int length);
  // Kind 4 with a clone of the clip.
  explicit CEvent(const CAudEvent& clip);
  // Kind 10 with a clone of the segment.
  explicit CEvent(const CShapeEvent& segment);
  // A record of a kind without payload from its fields as they stand (no defaults): for readers
  // that build records by the million.
  CEvent(BYTE kindByte, XTimeValue time, DWORD data, DWORD second, BYTE flags = 0) noexcept
      : m_kind(kindByte), m_flags(flags), m_time(time.bits), m_data(data), m_second(second) {}

  CEvent(const CEvent& other) {
    if (other.HasPayload()) {
      DeepCopy(other);
    } else {
      m_kind = other.m_kind;
      m_time = other.m_time;
      m_data = other.m_data;
      m_second = other.m_second;
    }
  }
  CEvent& operator=(const CEvent& other);
  CEvent(CEvent&& other) noexcept;
  CEvent& operator=(CEvent&& other) noexcept;
  ~CEvent() {
    if (HasPayload()) FreePayload();
  }

  // Copies kind, time, data and second value, cloning the payload (flags become 0). A payload
  // that cannot be cloned is left null.
  void DeepCopy(const CEvent& source);
  // Releases the payload; the data word becomes null.
  void FreePayload();

  // ---- kind ----
  int GetKind() const { return KindOf(m_kind); }
  BYTE GetKindByte() const { return m_kind; }
  int GetChannel() const { return IsChannelKind(m_kind) ? (m_kind & 0x0F) : 0; }
  // The channel nibble of a channel kind; other kinds stay as they are.
  void SetChannel(int channel) {
    if (IsChannelKind(m_kind)) m_kind = static_cast<BYTE>((m_kind & 0xF0) | (channel & 0x0F));
  }
  bool HasPayload() const { return KindHasPayload(GetKind()); }
  // Changes the kind. Kind 10: any payload is released and a new segment on the converter made.
  // Channel kind to channel kind: the channel nibble and the data bytes stay (a patch change gets
  // method 0 when the method byte is 4 or more). Otherwise the event is rebuilt by the general
  // constructor at its current time.
  void SetKind(int kind, ITimeConvert* converter = nullptr);

  BYTE GetFlags() const { return m_flags; }
  void SetFlags(BYTE flags) { m_flags = flags; }

  // ---- raw fields ----
  // Data bytes 0..3 of a payload-less kind.
  BYTE GetDataByte(int index) const { return static_cast<BYTE>(m_data >> (8 * (index & 3))); }
  void SetDataByte(int index, BYTE value) {
    // The data word of a payload kind is a pointer: writing a byte into it would corrupt it.
    if (KindHoldsPointer(GetKind())) return;
    const int shift = 8 * (index & 3);
    m_data = (m_data & ~(static_cast<std::uintptr_t>(0xFF) << shift)) | (static_cast<std::uintptr_t>(value) << shift);
  }
  // Data bytes 2-3 as one 16-bit word (the notation word of a note, the bank of a patch change).
  WORD GetDataWord2() const { return static_cast<WORD>(m_data >> 16); }
  void SetDataWord2(WORD value) {
    SetDataByte(2, static_cast<BYTE>(value));
    SetDataByte(3, static_cast<BYTE>(value >> 8));
  }
  // Data bytes 0-1 as one 16-bit value (kinds 0xF0 and 9).
  WORD GetValue16() const { return static_cast<WORD>(m_data); }
  void SetValue16(WORD value) {
    SetDataByte(0, static_cast<BYTE>(value));
    SetDataByte(1, static_cast<BYTE>(value >> 8));
  }
  DWORD GetSecondValue() const { return m_second; }
  void SetSecondValue(DWORD value) { m_second = value; }

  // ---- channel events ----
  int GetCtrlNum() const;
  void SetCtrlNum(int number);
  int GetCtrlVal(int* flag = nullptr) const;
  void SetCtrlVal(int value, int flag = 0);
  int GetVelocity() const;
  void SetVelocity(int velocity) {
    if (GetKind() == kChannelAftertouch) {
      SetDataByte(0, static_cast<BYTE>(velocity));
    } else {
      SetDataByte(1, static_cast<BYTE>((GetDataByte(1) & 128) | velocity));
    }
  }
  int GetNoteVel() const;
  void SetNoteVel(int velocity);
  void SetWheel(int value);
  int GetWheel() const { return (GetDataByte(0) & 127) | ((GetDataByte(1) & 127) << 7); }
  // Note and hairpin: the second value; other kinds 0 / unchanged.
  int GetDuration() const {
    const int kind = GetKind();
    return kind == kNote || kind == kHairpin ? static_cast<std::int32_t>(m_second) : 0;
  }
  void SetDuration(int ticks) {
    const int kind = GetKind();
    if (kind == kNote || kind == kHairpin) m_second = static_cast<DWORD>(ticks);
  }
  int GetEnharmonicSpelling() const { return ((GetDataByte(0) & 128) | (GetDataByte(1) >> 1)) >> 6; }
  void SetEnharmonicSpelling(int spelling);
  int GetHairpinDirection() const { return GetDataByte(0); }
  void SetHairpinDirection(int direction) { SetDataByte(0, direction != 0 ? 1 : 0); }

  // ---- payloads (each answers only for its own kinds) ----
  // A chord's name, a text kind's text; "" otherwise and without payload.
  const char* GetText() const;
  void SetText(const char* text);
  int GetSysxLength() const;
  const BYTE* GetSysxBytes() const;
  // Releases the payload; a non-empty block holds up to 255 bytes behind the length byte.
  void SetSysxData(const BYTE* bytes, int length);
  int GetChordStringCount() const;
  int GetChordFret(int index) const;
  void SetChordFret(int index, int fret);
  int GetChordFinger(int index) const;
  void SetChordFinger(int index, int finger);
  // n entries set to finger -1, fret -1 (n <= 0: none). 0, unchanged, when memory runs out.
  int SetChordStringCount(int n);
  CAudEvent* GetAudEvent() const;
  // Kind 4: holds a clone of the clip.
  void SetAudEvent(const CAudEvent* clip);
  CShapeEvent* GetShape() const { return GetKind() == kShape ? Payload<CShapeEvent>() : nullptr; }
  // Kind 10: holds a clone of the segment.
  void SetShape(const CShapeEvent* segment);
  // Kind 10: the converter of the segment's start and duration. Returns 0.
  int SetShapeConverter(ITimeConvert* converter);

  // ---- time ----
  // The time bytes; for a shape the segment's start.
  XTimeValue GetRawTime() const { return GetKind() == kShape ? ShapeRawTime() : TimeValue(); }
  // Stores the time bytes; a shape's start takes them too (its converter unchanged).
  void SetRawTime(XTimeValue raw) {
    m_time = raw.bits;
    if (GetKind() == kShape) SetShapeRawTime(raw);
  }
  // The time read as UTicks (valid for UTicks form); for a shape the start's UTicks.
  LONGLONG GetTimeUTicks() const { return GetKind() == kShape ? ShapeTimeUTicks() : TimeValue().UTicks(); }
  TIME GetTime() const { return UTicksToTicks(GetTimeUTicks()); }
  // Any form, read through the reference's converter with the reference as start.
  LONGLONG GetUTicks(const CXTime& reference) const;
  void GetXTime(CXTime* out, ITimeConvert* converter) const;
  void SetTimeUTicks(LONGLONG uticks) { SetRawTime(XTimeValue::FromUTicks(uticks)); }
  void SetXTime(TIME tick) { SetTimeUTicks(static_cast<LONGLONG>(tick) * kUTicksPerTick); }
  // Stores the value's bytes as they stand; an audio clip's hot spot becomes 0; a shape's start
  // takes the value (and the converter when it has none).
  void SetXTimeRaw(const CXTime& time);
  // A seconds-form time at a sample position of the sequence's time server.
  void SetTimeSamples(CSeq* seq, LONGLONG samples);
  // Converts the time in place to the form of `form` (through form's converter, from the
  // reference); a shape converts its segment. E_FAIL when the flags are nonzero and no reference
  // is given.
  [[nodiscard]] HRESULT ConvertTimeForm(const CXTime* form, const CXTime* reference);

  // The event's length into inout (which carries the converter): audio in samples, or UTicks
  // when musical and the clip stretches; note and hairpin the second value in ticks; a shape its
  // duration; other kinds 0 UTicks.
  void ComputeDuration(CXTime* inout, int musical) const;
  void GetDurationXTime(CXTime* out, ITimeConvert* converter, int musical) const;
  void SetDurationXTime(const CXTime& duration);

  // Cuts an audio or shape event at the split time: this event keeps the part from there on and
  // *before receives the part before it. Other kinds: *before is a copy, this stays.
  void SplitAt(CEvent* before, const CXTime& split);

  // Version 0 only (else 0x8CA2000B). The flags are never stored.
  [[nodiscard]] HRESULT Persist(DWORD version, CPersistArchive* archive);

 private:
  XTimeValue ShapeRawTime() const;
  LONGLONG ShapeTimeUTicks() const;
  void SetShapeRawTime(XTimeValue raw);
  // Sets kind and time, then the kind's defaults; releases nothing.
  void Construct(int kind, XTimeValue time);
  void SplitShape(CEvent* before, const CXTime& split);
  void SplitAudio(CEvent* before, const CXTime& split);
  HRESULT PersistAudio(CPersistArchive* archive);
  HRESULT PersistSysx(CPersistArchive* archive);

  template <class T>
  T* Payload() const {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(m_data));
  }
  void SetPayload(const void* p) { m_data = reinterpret_cast<std::uintptr_t>(p); }
  XTimeValue TimeValue() const {
    XTimeValue v;
    v.bits = m_time;
    return v;
  }

  BYTE m_kind = kNone;
  BYTE m_flags = 0;
  std::uint64_t m_time = XTimeValue{}.bits;
  // Data bytes 0..3 in the low 32 bits, or the payload pointer.
  std::uintptr_t m_data = 0;
  DWORD m_second = 0;
};
#pragma pack(pop)

static_assert(sizeof(CEvent) == 24, "the event record stays compact");
