// Typed property values: every value a dialog, grid cell, in-place editor or script command shows
// or edits. A property knows its range, its display text and how to read typed text back, which
// characters may be typed, how the keys + - ] [ step it, and its automation VARIANT form.
//
// The sequence argument is the active document's sequence; kinds whose text does not depend on
// the project ignore it, the time kinds (timeprops.h) need it.
//
// Fields are public: the dialogs and commands that own a property read and write them directly.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "platform/com/variant.h"
#include "platform/mfc/cstring.h"

class CSeq;

class CProperty {
 public:
  virtual ~CProperty() = default;

  // A new object of the same kind with the same value, range and limits.
  virtual std::unique_ptr<CProperty> Clone() const = 0;
  // Copies every field of a property of exactly the same kind and returns true; otherwise false,
  // nothing changes.
  virtual bool Assign(const CProperty& other) = 0;
  virtual bool IsNumeric() const { return true; }
  // Two new properties of the same kind holding the minimum and the maximum; false and two empty
  // pointers for a kind without a range.
  virtual bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const;
  virtual bool IsTime() const { return false; }
  virtual bool IsText() const { return false; }
  // The value in the kind's VARIANT type (out is cleared first).
  virtual void GetValue(VARIANT* out) const = 0;
  // Converts to the kind's type and stores when within range. A VARIANT that cannot be converted
  // is reported through error (when given) and changes nothing.
  virtual bool SetValue(const VARIANT& value, HRESULT* error = nullptr) = 0;
  virtual bool IsValidChar(unsigned ch) const = 0;
  virtual void Format(CString& out, CSeq* seq) const = 0;
  // Stores the value and returns true only for well-formed text in range.
  virtual bool Parse(const char* text, CSeq* seq) = 0;
  // One step for '+', '-' (small) and ']', '[' (large); other keys do nothing.
  virtual void Nudge(char key, CSeq* seq) = 0;
  virtual void FormatRaw(CString& out, CSeq* seq) const { Format(out, seq); }
};

// Clone and Assign for a kind T.
template <class T, class Base = CProperty>
class CPropOf : public Base {
 public:
  using Base::Base;
  std::unique_ptr<CProperty> Clone() const override { return std::make_unique<T>(static_cast<const T&>(*this)); }
  bool Assign(const CProperty& other) override {
    if (typeid(other) != typeid(T)) return false;
    static_cast<T&>(*this) = static_cast<const T&>(other);
    return true;
  }
};

namespace kv::props {
// Converts value to vt into out; on failure reports through error and returns false.
bool ConvertVariant(const VARIANT& value, VARTYPE vt, VARIANT* out, HRESULT* error);
// Steps a value inside [lo, hi]: '+'/'-' by small, ']'/'[' by large; other keys leave it.
LONGLONG StepRule(LONGLONG value, LONGLONG lo, LONGLONG hi, char key, LONGLONG small, LONGLONG large);
double StepRuleDouble(double value, double lo, double hi, char key, double small, double large);
// strtol/strtod that require at least one digit; trailing text is ignored.
bool ReadLong(const char* text, long long* out);
bool ReadDouble(const char* text, double* out);
bool IsDigit(unsigned ch);
// A number read from text, or a VARIANT converted to VT_I4 or VT_R8, that lies in [lo, hi].
bool ParseLongInRange(const char* text, long long lo, long long hi, long long* out);
bool SetLongInRange(const VARIANT& value, HRESULT* error, long long lo, long long hi, long long* out);
bool SetDoubleInRange(const VARIANT& value, HRESULT* error, double lo, double hi, double* out);
bool SetWhole(const VARIANT& value, HRESULT* error, long long lo, long long hi, std::int32_t* out);
void PutLong(VARIANT* out, LONG value);
void PutDouble(VARIANT* out, double value);
}  // namespace kv::props

// A whole number with a range: decimal text, a VT_I4 VARIANT, ranges of its own kind.
template <class Derived, class T>
class CPropWhole : public CPropOf<Derived> {
 public:
  CPropWhole(T value, T minimum, T maximum) : m_value(value), m_min(minimum), m_max(maximum) {}
  bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const override {
    *minimum = std::make_unique<Derived>(m_min);
    *maximum = std::make_unique<Derived>(m_max);
    return true;
  }
  void GetValue(VARIANT* out) const override { kv::props::PutLong(out, static_cast<LONG>(m_value)); }
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override {
    long long v = 0;
    if (!kv::props::SetLongInRange(value, error, m_min, m_max, &v)) return false;
    m_value = static_cast<T>(v);
    return true;
  }
  void Format(CString& out, CSeq*) const override { out.Format("%d", static_cast<int>(m_value)); }
  bool Parse(const char* text, CSeq*) override {
    long long v = 0;
    if (!kv::props::ParseLongInRange(text, m_min, m_max, &v)) return false;
    m_value = static_cast<T>(v);
    return true;
  }

  T m_value;
  T m_min;
  T m_max;
};

// A real number with a range: a VT_R8 VARIANT, ranges of its own kind.
template <class Derived>
class CPropReal : public CPropOf<Derived> {
 public:
  CPropReal(double value, double minimum, double maximum) : m_value(value), m_min(minimum), m_max(maximum) {}
  bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const override {
    *minimum = std::make_unique<Derived>(m_min);
    *maximum = std::make_unique<Derived>(m_max);
    return true;
  }
  void GetValue(VARIANT* out) const override { kv::props::PutDouble(out, m_value); }
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override {
    return kv::props::SetDoubleInRange(value, error, m_min, m_max, &m_value);
  }

  double m_value;
  double m_min;
  double m_max;
};

class CPropBool final : public CPropOf<CPropBool> {
 public:
  explicit CPropBool(int value = 0) : m_value(value != 0 ? 1 : 0) {}
  bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const override;
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return ch == '0' || ch == '1'; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_value;
};

class CPropInt final : public CPropWhole<CPropInt, std::int32_t> {
 public:
  CPropInt(std::int32_t value = 0, std::int32_t minimum = INT32_MIN, std::int32_t maximum = INT32_MAX)
      : CPropWhole(value, minimum, maximum) {}
  void SetRange(std::int32_t minimum, std::int32_t maximum) {
    m_min = minimum;
    m_max = maximum;
  }
  void GetRangeValues(std::int32_t* minimum, std::int32_t* maximum) const {
    *minimum = m_min;
    *maximum = m_max;
  }
  bool IsValidChar(unsigned ch) const override;
  void Nudge(char key, CSeq* seq) override;
};

// An enumeration value: the machinery of an embedded CPropInt, one instance per enumeration.
template <class E>
class CPropEnum final : public CPropOf<CPropEnum<E>> {
 public:
  CPropEnum(E value, E minimum, E maximum)
      : m_int(static_cast<std::int32_t>(value), static_cast<std::int32_t>(minimum), static_cast<std::int32_t>(maximum)) {}
  E Get() const { return static_cast<E>(m_int.m_value); }
  void Set(E value) { m_int.m_value = static_cast<std::int32_t>(value); }
  bool GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const override {
    return m_int.GetRange(minimum, maximum);
  }
  void GetValue(VARIANT* out) const override { m_int.GetValue(out); }
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override { return m_int.SetValue(value, error); }
  bool IsValidChar(unsigned ch) const override { return m_int.IsValidChar(ch); }
  void Format(CString& out, CSeq* seq) const override { m_int.Format(out, seq); }
  bool Parse(const char* text, CSeq* seq) override { return m_int.Parse(text, seq); }
  void Nudge(char key, CSeq* seq) override { m_int.Nudge(key, seq); }

  CPropInt m_int;
};

class CPropDouble final : public CPropReal<CPropDouble> {
 public:
  CPropDouble(double value = 0.0, double minimum = -1.7e308, double maximum = 1.7e308) : CPropReal(value, minimum, maximum) {}
  void SetRange(double minimum, double maximum) {
    m_min = minimum;
    m_max = maximum;
  }
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
};

class CPropWord final : public CPropWhole<CPropWord, std::uint16_t> {
 public:
  CPropWord(std::uint16_t value = 0, std::uint16_t minimum = 0, std::uint16_t maximum = 65535)
      : CPropWhole(value, minimum, maximum) {}
  bool IsValidChar(unsigned ch) const override;
  void Nudge(char key, CSeq* seq) override;
};

// A transposition in semitones.
class CPropPitchOfs final : public CPropWhole<CPropPitchOfs, std::int32_t> {
 public:
  CPropPitchOfs(std::int32_t value = 0, std::int32_t minimum = -127, std::int32_t maximum = 127)
      : CPropWhole(value, minimum, maximum) {}
  bool IsValidChar(unsigned ch) const override;
  void Nudge(char key, CSeq* seq) override;
};

// A number with two decimals held in hundredths (tempos such as 100.00).
class CPropIntFix100 final : public CPropWhole<CPropIntFix100, std::int32_t> {
 public:
  CPropIntFix100(std::int32_t value = 0, std::int32_t minimum = INT32_MIN, std::int32_t maximum = INT32_MAX,
                 std::int32_t small = 1, std::int32_t large = 10)
      : CPropWhole(value, minimum, maximum), m_small(small), m_large(large) {}
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_small;
  std::int32_t m_large;
};

// Decibels; the minimum reads "-INF".
class CPropDBFine : public CPropReal<CPropDBFine> {
 public:
  CPropDBFine(double value = 0.0, double minimum = -144.0, double maximum = 18.0) : CPropReal(value, minimum, maximum) {}
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;
  // Always "%.1f", also at the minimum.
  virtual void FormatPlain(CString& out) const;

  // From a fader position through the taper; false (value at the nearer bound) when the decibels
  // lie outside the range. A gain of 0 gives the minimum and true.
  bool SetFaderPosition(double position);
  double GetFaderPosition() const;
  double GetGain() const;
};

// Pan between minimum and maximum: "C", "n% L", "n% R".
class CPropPan final : public CPropReal<CPropPan> {
 public:
  CPropPan(double value = 0.0, double minimum = -100.0, double maximum = 100.0)
      : CPropReal(value, minimum, maximum), m_centre((minimum + maximum) / 2.0) {}
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  double m_centre;
};

// A note: pitch in the low byte, enharmonic spelling in the next; the key signature -7..7.
class CPropPitch final : public CPropOf<CPropPitch> {
 public:
  CPropPitch(std::int32_t value = 60, std::int32_t keySig = 0) : m_value(value), m_keySig(keySig) {}
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_value;
  std::int32_t m_keySig;
};

// A 14-bit parameter number shown as its two 7-bit bytes, or -1.
class CPropMsbLsb final : public CPropOf<CPropMsbLsb> {
 public:
  CPropMsbLsb(std::int32_t value = 0, std::int32_t minimum = 0) : m_value(value), m_min(minimum) {}
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return kv::props::IsDigit(ch) || ch == ':'; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_value;
  std::int32_t m_min;
};

// An RPN or NRPN number: as CPropMsbLsb while "RPN_MSB_LSB" is on, else as a CPropInt up to 16383.
class CPropRPN final : public CPropOf<CPropRPN> {
 public:
  static constexpr std::int32_t kMax = 16383;
  CPropRPN(std::int32_t value = 0, std::int32_t minimum = 0) : m_value(value), m_min(minimum) {}
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  bool IsValidChar(unsigned ch) const override { return kv::props::IsDigit(ch) || ch == '-' || ch == ':'; }
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;
  void Nudge(char key, CSeq* seq) override;

  std::int32_t m_value;
  std::int32_t m_min;
};
