// Time-valued properties: positions, lengths and offsets that need the project (meter map,
// tempo map, SMPTE format, timebase, sample rate) to turn a number into text and back. Without a
// sequence they format nothing, refuse every text and do not move (CPropDur still raises a
// negative value to 0).
//
// Rounding UTicks to ticks is (UTicks + 32768) / 65536 taken downward: half a tick rounds up.
#pragma once

#include <cstdint>

#include "app/properties/property.h"
#include "core/xtime.h"

// Program-wide bounds of temporary measure:beat:tick properties.
constexpr TIME kMinTick = 0;
constexpr TIME kMaxTick = 2147483647;

namespace kv::props {
inline LONGLONG RoundToTicks(LONGLONG uticks) { return (uticks + 32768) >> 16; }
inline bool SeparatorChar(unsigned ch) { return ch == ':' || ch == '|' || ch == '.' || ch == ' '; }
inline bool TimeChar(unsigned ch) { return IsDigit(ch) || SeparatorChar(ch); }
}  // namespace kv::props

// A tick count or frame count with a range: a VT_I4 VARIANT, time characters.
template <class Derived>
class CPropTicks : public CPropOf<Derived> {
 public:
  CPropTicks(std::int32_t value, std::int32_t minimum, std::int32_t maximum) : m_value(value), m_min(minimum), m_max(maximum) {}
  void GetValue(VARIANT* out) const override { kv::props::PutLong(out, m_value); }
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override {
    return kv::props::SetWhole(value, error, m_min, m_max, &m_value);
  }
  bool IsValidChar(unsigned ch) const override { return kv::props::TimeChar(ch); }

  std::int32_t m_value;
  std::int32_t m_min;
  std::int32_t m_max;
};

// A length in ticks shown as beats:project ticks.
class CPropDur final : public CPropOf<CPropDur> {
 public:
  explicit CPropDur(std::int32_t ticks = 0) : m_value(ticks) {}
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return kv::props::TimeChar(ch); }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_value;
};

// A position in UTicks shown as measure:beat:tick.
class CPropMBT final : public CPropOf<CPropMBT> {
 public:
  CPropMBT(LONGLONG value = 0, LONGLONG minimum = 0, LONGLONG maximum = LONGLONG{kMaxTick} << 16)
      : m_value(value), m_min(minimum), m_max(maximum) {}
  CPropMBT(const TIME* value, const TIME* minimum, const TIME* maximum)
      : m_value(LONGLONG{*value} << 16), m_min(LONGLONG{*minimum} << 16), m_max(LONGLONG{*maximum} << 16) {}
  bool IsTime() const override { return true; }
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return kv::props::TimeChar(ch); }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  void FormatRaw(CString& out, CSeq* seq) const override;

  LONGLONG m_value;
  LONGLONG m_min;
  LONGLONG m_max;
};

// A position in ticks shown as SMPTE time.
class CPropHMSF final : public CPropTicks<CPropHMSF> {
 public:
  CPropHMSF(TIME value = 0, TIME minimum = 0, TIME maximum = kMaxTick) : CPropTicks(value, minimum, maximum) {}
  bool IsTime() const override { return true; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  void FormatRaw(CString& out, CSeq* seq) const override;
};

// A position in ticks, shown as measure:beat:tick or SMPTE by the "DisplayTimeMBT" setting.
class CPropTime final : public CPropTicks<CPropTime> {
 public:
  CPropTime(TIME value = 0, TIME minimum = 0, TIME maximum = kMaxTick) : CPropTicks(value, minimum, maximum) {}
  bool IsTime() const override { return true; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  void FormatRaw(CString& out, CSeq* seq) const override;
  // Whether the value lies before a tick (a dialog refuses an end before its start with it).
  bool IsBelow(TIME tick) const { return m_value < tick; }
};

// An SMPTE frame count.
class CPropFrames final : public CPropTicks<CPropFrames> {
 public:
  CPropFrames(std::int32_t value = 0, std::int32_t minimum = 0, std::int32_t maximum = INT32_MAX)
      : CPropTicks(value, minimum, maximum) {}
  bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
};

// A signed offset in ticks.
class CPropTimeOfs final : public CPropTicks<CPropTimeOfs> {
 public:
  CPropTimeOfs(std::int32_t value = 0, std::int32_t minimum = INT32_MIN, std::int32_t maximum = INT32_MAX)
      : CPropTicks(value, minimum, maximum) {}
  bool IsValidChar(unsigned ch) const override { return kv::props::TimeChar(ch) || ch == '-' || ch == '+'; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
};

// A sample position: display mode 0 SMPTE, 2 sample count, 3 measure:beat:tick.
class CPropSamples final : public CPropOf<CPropSamples> {
 public:
  enum Mode : std::int32_t { kSmpte = 0, kSampleCount = 2, kMBT = 3 };
  CPropSamples(LONGLONG value = 0, LONGLONG minimum = 0, LONGLONG maximum = INT64_MAX)
      : m_value(value), m_min(minimum), m_max(maximum) {}
  bool IsTime() const override { return true; }
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return kv::props::TimeChar(ch) || ch == '+'; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  void FormatRaw(CString& out, CSeq* seq) const override;

  LONGLONG m_value;
  LONGLONG m_min;
  LONGLONG m_max;
  std::int32_t m_mode = kSmpte;
};

// A CXTime with bounds: display mode 0 measure:beat:tick, 1 samples, 2 SMPTE, 3 seconds.
class CPropXTime final : public CPropOf<CPropXTime> {
 public:
  enum Mode : std::int32_t { kMBT = 0, kSamples = 1, kSmpte = 2, kSeconds = 3 };
  // Missing bounds are 0.0 and 86400.0 seconds; the mode follows the "DisplayTimeMBT" setting.
  explicit CPropXTime(const CXTime& value, const CXTime* minimum = nullptr, const CXTime* maximum = nullptr);
  // All three on the sequence's time server in UTicks form; a maximum of the largest tick means
  // none (86400.0 seconds). Sample display.
  CPropXTime(CSeq* seq, LONGLONG value, LONGLONG minimum, LONGLONG maximum);
  CPropXTime(const CPropXTime&) = default;
  CPropXTime& operator=(const CPropXTime& other);
  // The three converter references go in the order maximum, minimum, value.
  ~CPropXTime() override;

  bool IsTime() const override { return true; }
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  void FormatRaw(CString& out, CSeq* seq) const override;

  // A copy of the time with its own reference to the converter.
  CXTime GetTime() const { return m_value; }

  mutable CXTime m_value;
  mutable CXTime m_min;
  mutable CXTime m_max;
  std::int32_t m_mode;

 private:
  // The sequence's time server becomes the converter of all three times.
  void UseSeq(CSeq* seq) const;
};
