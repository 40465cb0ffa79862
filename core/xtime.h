// CXTime: the one time value of the sequencer, and the converter interface it reads through.
//
// A value is 8 bytes in one of two forms, told apart by the top 16 bits:
//   - UTicks form: top 16 bits 0xFFFF, the low 48 bits a signed count of UTicks (1/65536 tick,
//     62,914,560 per quarter note), so it follows the tempo map;
//   - seconds form: any other pattern, the 8 bytes are an IEEE double of seconds, so the value
//     stays put when the tempo changes (0xFFFF on top would be a negative NaN).
// Beside the value a CXTime holds a counted reference to the converter (normally the sequence's
// time server) that translates between the forms. Events and stored records keep only the 8 bytes.
//
// Readings in the value's own form never touch the converter. A reading in the other form, and
// GetSamples / SetSamples with rate 0, need one; without a converter such a reading gives 0 (and
// SetSamples leaves the value unchanged) rather than failing.
//
// A CXTime is not locked: it is a value, copied freely between threads like an int.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "automation/timeconvert.h"
#include "base/kvcomptr.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CFile;

// ---- the 8-byte value ---------------------------------------------------------------------

struct XTimeValue {
  std::uint64_t bits = 0xFFFF000000000000ull;  // 0 UTicks

  static XTimeValue FromUTicks(LONGLONG count) noexcept {
    XTimeValue v;
    v.bits = (static_cast<std::uint64_t>(count) & 0x0000FFFFFFFFFFFFull) | 0xFFFF000000000000ull;
    return v;
  }
  static XTimeValue FromSeconds(double seconds) noexcept;

  bool IsUTicks() const noexcept { return (bits >> 48) == 0xFFFF; }
  bool IsSeconds() const noexcept { return !IsUTicks(); }
  // The count sign-extended from 48 bits (UTicks form only): the 48-bit count shifted to the top
  // and back, as the arithmetic shift sign-extends bit 47.
  LONGLONG UTicks() const noexcept { return static_cast<LONGLONG>(bits << 16) >> 16; }
  // The double (seconds form only).
  double Seconds() const noexcept;
};
static_assert(sizeof(XTimeValue) == 8);

bool XTimeValueIsZero(const XTimeValue& v) noexcept;
bool XTimeValueIsNegative(const XTimeValue& v) noexcept;
bool XTimeValueIsPositive(const XTimeValue& v) noexcept;
// Multiplies in place; a UTicks product is rounded half away from zero.
void XTimeValueScale(XTimeValue& v, double factor) noexcept;

// UTicks to whole ticks: bits 16..47 plus bit 15, i.e. nearest tick with halves upward.
inline TIME UTicksToTicks(LONGLONG uticks) noexcept {
  const auto whole = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(uticks) >> 16));
  const auto half = static_cast<std::uint32_t>((static_cast<std::uint64_t>(uticks) >> 15) & 1u);
  return static_cast<TIME>(static_cast<std::uint32_t>(whole) + half);
}

namespace kv {
// Saturating conversions of the time code: out-of-range values clamp to the target's limits and
// NaN gives 0, so a damaged or extreme time never turns into undefined behaviour. In line: every
// conversion of a time goes through them.
inline LONGLONG TruncToInt64(double x) noexcept {  // toward zero
  if (std::isnan(x)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (x >= 9223372036854775808.0) return std::numeric_limits<LONGLONG>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(x);
}
inline LONGLONG RoundHalfAwayToInt64(double x) noexcept { return TruncToInt64(x >= 0.0 ? x + 0.5 : x - 0.5); }
inline std::int32_t ClampWideToInt32(__int128 x) noexcept {
  if (x > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (x < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}
inline std::int32_t ClampToInt32(LONGLONG x) noexcept { return ClampWideToInt32(x); }
inline LONGLONG ClampWideToInt64(__int128 x) noexcept {
  if (x > std::numeric_limits<LONGLONG>::max()) return std::numeric_limits<LONGLONG>::max();
  if (x < std::numeric_limits<LONGLONG>::min()) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(x);
}
// std::llround's answer (halves away from zero, not saturating) without the library's call for
// the values below 2^52, where the fraction beside the truncated value is exact. In line: the
// envelope renderer rounds every sample's time with it.
inline LONGLONG LlroundDirect(double x) noexcept {
  if (!(x < 4503599627370496.0 && x > -4503599627370496.0)) return std::llround(x);
  const auto whole = static_cast<LONGLONG>(x);
  const double fraction = x - static_cast<double>(whole);
  return fraction >= 0.5 ? whole + 1 : (fraction <= -0.5 ? whole - 1 : whole);
}
}  // namespace kv

// A count of UTicks, for the constructor that takes one (a TIME is taken as whole ticks).
struct XTimeUTicks {
  LONGLONG count;
};

class CXTime {
 public:
  CXTime() noexcept = default;
  explicit CXTime(ITimeConvert* converter) noexcept : m_converter(converter) {}
  CXTime(ITimeConvert* converter, TIME ticks) noexcept;
  CXTime(ITimeConvert* converter, XTimeUTicks uticks) noexcept;
  CXTime(ITimeConvert* converter, XTimeValue raw) noexcept;
  CXTime(const CXTime& other) noexcept = default;
  // Copies the value; takes the source's converter only when this one has none.
  CXTime& operator=(const CXTime& other) noexcept;
  ~CXTime() = default;

  ITimeConvert* GetConverter() const noexcept { return m_converter.Get(); }
  // ComPtrAssign: the value keeps its 8 bytes and reads through the new converter. The same
  // converter again takes no reference: a locked count per node write stalls long rebuilds.
  void ComPtrAssign(ITimeConvert* converter) noexcept {
    if (m_converter.Get() != converter) m_converter = converter;
  }

  const XTimeValue& GetValue() const noexcept { return m_value; }
  void SetValue(XTimeValue raw) noexcept { m_value = raw; }
  bool IsUTicks() const noexcept { return m_value.IsUTicks(); }
  bool IsSeconds() const noexcept { return m_value.IsSeconds(); }
  void SetUTicks(LONGLONG count) noexcept { m_value = XTimeValue::FromUTicks(count); }
  void SetSeconds(double seconds) noexcept { m_value = XTimeValue::FromSeconds(seconds); }

  // Readings. With a reference the value is read as a duration that begins at the reference.
  LONGLONG GetUTicks(const CXTime* reference = nullptr) const;
  double GetSeconds(const CXTime* reference = nullptr) const;
  // 100-ns units, rounded half away from zero.
  REFERENCE_TIME GetRefTime(const CXTime* reference = nullptr) const;
  // Nearest whole tick, halves upward.
  TIME GetTIME(const CXTime* reference = nullptr) const;
  // Rounded half away from zero and clamped to the int32 range; rate 0 is the converter's rate.
  LONGLONG GetSamples(const CXTime* reference, int sampleRate) const;
  // CXTime(converter, value).GetSamples(reference, sampleRate) without the counted copy of the
  // converter.
  static LONGLONG SamplesOf(ITimeConvert* converter, XTimeValue value, const CXTime* reference, int sampleRate);
  bool IsZero() const noexcept { return XTimeValueIsZero(m_value); }

  // The value becomes seconds form holding count / rate; rate 0 is the converter's rate.
  void SetSamples(LONGLONG count, int sampleRate);
  // Both return 1 when the form changed, 0 when the value already had that form.
  int ConvertToSeconds(const CXTime* reference = nullptr);
  int ConvertToUTicks(const CXTime* reference = nullptr);
  // A copy in the form that `form` has.
  CXTime InFormOf(const CXTime& form) const;

  // In place; the result keeps this value's form.
  void Add(const CXTime& other);
  // Add(CXTime(converter, other)) without the counted copy of the converter.
  void Add(ITimeConvert* converter, XTimeValue other);
  void Subtract(const CXTime& other);
  CXTime operator+(const CXTime& other) const;
  CXTime operator-(const CXTime& other) const;
  CXTime operator-() const;

  // Both sides are read in the left value's form: as reference time when it holds seconds
  // (so values closer than 50 ns are equal), else as UTicks.
  bool operator<(const CXTime& other) const;
  bool operator>(const CXTime& other) const;
  bool operator==(const CXTime& other) const;

 private:
  KVComPtr<ITimeConvert> m_converter;
  XTimeValue m_value;
};

// A cached time slot of a container (start, end, length): the value as stored, plus the same
// time in the other form, recomputed on demand.
class CXTimeCache {
 public:
  enum Form { kSeconds = 0, kUTicks = 1 };

  // Stores the value: clears dirty, sets stale.
  void Set(const CXTime& value);
  // The stored value when it has the form, else the converted copy (recomputed while stale).
  // A cached seconds value always lies on a whole sample of the converter's rate.
  const CXTime& GetAs(int form);

  const CXTime& GetValue() const noexcept { return m_value; }
  bool IsDirty() const noexcept { return m_dirty != 0; }
  void SetDirty() noexcept { m_dirty = 1; }
  bool IsStale() const noexcept { return m_stale != 0; }
  void SetStale() noexcept { m_stale = 1; }

 private:
  CXTime m_value;
  BYTE m_dirty = 1;
  BYTE m_stale = 1;
  CXTime m_converted;
};

// One time value as a project-stream record: uint32 version 1, then the 8 bytes of the value (the
// converter is not stored). Both return S_OK, E_POINTER for a null argument, or the HRESULT of
// the file's failure. Loading gives E_FAIL for a short read or a version above 1; version 0 leaves
// the value as it was; the value keeps its converter. The same record serves the project stream
// and the work file's clip records.
HRESULT SaveXTimeValue(CXTime* time, CFile* file);
HRESULT LoadXTimeValue(CXTime* time, CFile* file);
