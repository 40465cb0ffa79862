#include "app/properties/property.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/framework/appsettings.h"
#include "app/properties/pitchstr.h"
#include "core/fadertaper.h"

bool CProperty::GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const {
  if (minimum != nullptr) minimum->reset();
  if (maximum != nullptr) maximum->reset();
  return false;
}

namespace kv::props {

bool ConvertVariant(const VARIANT& value, VARTYPE vt, VARIANT* out, HRESULT* error) {
  VariantInit(out);
  const HRESULT hr = VariantChangeType(out, &value, 0, vt);
  if (error != nullptr) *error = hr;
  return SUCCEEDED(hr);
}

LONGLONG StepRule(LONGLONG value, LONGLONG lo, LONGLONG hi, char key, LONGLONG small, LONGLONG large) {
  const __int128 v = value;
  __int128 step;
  switch (key) {
    case '+': case '-': step = small; break;
    case ']': case '[': step = large; break;
    default: return value;
  }
  if (key == '+' || key == ']') return v <= __int128{hi} - step ? static_cast<LONGLONG>(v + step) : hi;
  return __int128{lo} + step <= v ? static_cast<LONGLONG>(v - step) : lo;
}

double StepRuleDouble(double value, double lo, double hi, char key, double small, double large) {
  double step;
  switch (key) {
    case '+': case '-': step = small; break;
    case ']': case '[': step = large; break;
    default: return value;
  }
  if (key == '+' || key == ']') return value <= hi - step ? value + step : hi;
  return lo + step <= value ? value - step : lo;
}

bool ReadLong(const char* text, long long* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  *out = v;
  return true;
}

bool ReadDouble(const char* text, double* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  *out = v;
  return true;
}

bool IsDigit(unsigned ch) { return ch >= '0' && ch <= '9'; }

}  // namespace kv::props

using namespace kv::props;

namespace kv::props {

bool ParseLongInRange(const char* text, long long lo, long long hi, long long* out) {
  long long v = 0;
  if (!ReadLong(text, &v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool SetLongInRange(const VARIANT& value, HRESULT* error, long long lo, long long hi, long long* out) {
  VARIANT v;
  if (!ConvertVariant(value, VT_I4, &v, error)) return false;
  if (v.lVal < lo || v.lVal > hi) return false;
  *out = v.lVal;
  return true;
}

bool SetDoubleInRange(const VARIANT& value, HRESULT* error, double lo, double hi, double* out) {
  VARIANT v;
  if (!ConvertVariant(value, VT_R8, &v, error)) return false;
  if (!(v.dblVal >= lo && v.dblVal <= hi)) return false;
  *out = v.dblVal;
  return true;
}

bool SetWhole(const VARIANT& value, HRESULT* error, long long lo, long long hi, std::int32_t* out) {
  long long v = 0;
  if (!SetLongInRange(value, error, lo, hi, &v)) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

void PutLong(VARIANT* out, LONG value) {
  VariantClear(out);
  *out = kv::VariantFromLong(value);
}

void PutDouble(VARIANT* out, double value) {
  VariantClear(out);
  *out = kv::VariantFromDouble(value);
}

}  // namespace kv::props

namespace {

bool SignedDigitsChar(unsigned ch, bool minus, bool plus) {
  return IsDigit(ch) || (ch == '-' && minus) || (ch == '+' && plus);
}

}  // namespace

// ---- CPropBool ----

bool CPropBool::GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const {
  *minimum = std::make_unique<CPropBool>(0);
  *maximum = std::make_unique<CPropBool>(1);
  return true;
}

void CPropBool::GetValue(VARIANT* out) const {
  VariantClear(out);
  *out = kv::VariantFromBool(m_value != 0);
}

bool CPropBool::SetValue(const VARIANT& value, HRESULT* error) {
  VARIANT v;
  if (!ConvertVariant(value, VT_BOOL, &v, error)) return false;
  m_value = v.boolVal != 0 ? 1 : 0;
  return true;
}

void CPropBool::Format(CString& out, CSeq*) const { out.Format("%d", m_value); }

bool CPropBool::Parse(const char* text, CSeq*) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "1") == 0) {
    m_value = 1;
    return true;
  }
  if (std::strcmp(text, "0") == 0) {
    m_value = 0;
    return true;
  }
  return false;
}

void CPropBool::Nudge(char key, CSeq*) {
  if (key == '+' || key == ']') m_value = 1;
  if (key == '-' || key == '[') m_value = 0;
}

// ---- CPropInt ----

bool CPropInt::IsValidChar(unsigned ch) const { return SignedDigitsChar(ch, m_min < 0, m_max >= 0); }

void CPropInt::Nudge(char key, CSeq*) { m_value = static_cast<std::int32_t>(StepRule(LONGLONG{m_value}, m_min, m_max, key, 1, 10)); }

// ---- CPropDouble ----

bool CPropDouble::IsValidChar(unsigned ch) const { return ch == '.' || SignedDigitsChar(ch, m_min < 0, m_max >= 0); }

void CPropDouble::Format(CString& out, CSeq*) const { out.Format("%0.3f", m_value); }

bool CPropDouble::Parse(const char* text, CSeq*) {
  double v = 0.0;
  if (!ReadDouble(text, &v) || !(v >= m_min && v <= m_max)) return false;
  m_value = v;
  return true;
}

void CPropDouble::Nudge(char key, CSeq*) { m_value = StepRuleDouble(m_value, m_min, m_max, key, 1.0, 10.0); }

// ---- CPropWord ----

bool CPropWord::IsValidChar(unsigned ch) const { return SignedDigitsChar(ch, true, true); }

void CPropWord::Nudge(char key, CSeq*) { m_value = static_cast<std::uint16_t>(StepRule(LONGLONG{m_value}, m_min, m_max, key, 1, 10)); }

// ---- CPropPitchOfs ----

bool CPropPitchOfs::IsValidChar(unsigned ch) const { return SignedDigitsChar(ch, true, true); }

void CPropPitchOfs::Nudge(char key, CSeq*) {
  m_value = static_cast<std::int32_t>(StepRule(LONGLONG{m_value}, m_min, m_max, key, 1, 12));
}

// ---- CPropIntFix100 ----

bool CPropIntFix100::IsValidChar(unsigned ch) const { return ch == '.' || SignedDigitsChar(ch, true, true); }

void CPropIntFix100::Format(CString& out, CSeq*) const {
  const long long v = m_value;
  const long long whole = v / 100;
  const long long fraction = std::llabs(v % 100);
  if (v < 0 && whole == 0) {
    out.Format("-%lld.%02lld", whole, fraction);
  } else {
    out.Format("%lld.%02lld", whole, fraction);
  }
}

bool CPropIntFix100::Parse(const char* text, CSeq*) {
  if (text == nullptr) return false;
  const std::string copy(text, strnlen(text, 63));
  const std::size_t point = copy.find('.');
  const std::string before = copy.substr(0, point);
  long long whole = 0;
  if (!ReadLong(before.c_str(), &whole)) {
    // "-.5" and ".5" have no whole digits; they still read as 0 when a fraction follows.
    if (point == std::string::npos) return false;
    whole = 0;
  }
  long long fraction = 0;
  if (point != std::string::npos) {
    const std::string digits = copy.substr(point + 1, 2);
    long long f = 0;
    ReadLong(digits.c_str(), &f);
    if (f < 0) return false;
    fraction = digits.size() == 1 ? f * 10 : f;
  }
  if (whole > 100000000LL || whole < -100000000LL) return false;
  whole *= 100;
  const long long value = (whole > 0 || (whole == 0 && copy[0] != '-')) ? whole + fraction : whole - fraction;
  if (value < m_min || value > m_max) return false;
  m_value = static_cast<std::int32_t>(value);
  return true;
}

void CPropIntFix100::Nudge(char key, CSeq*) {
  m_value = static_cast<std::int32_t>(StepRule(LONGLONG{m_value}, m_min, m_max, key, m_small, m_large));
}

// ---- CPropDBFine ----

bool CPropDBFine::IsValidChar(unsigned ch) const {
  const int lower = std::tolower(static_cast<int>(ch));
  return IsDigit(ch) || ch == '-' || ch == '.' || lower == 'i' || lower == 'n' || lower == 'f';
}

void CPropDBFine::Format(CString& out, CSeq*) const {
  if (m_value == m_min) {
    out = "-INF";
  } else {
    out.Format("%.1f", m_value);
  }
}

void CPropDBFine::FormatPlain(CString& out) const { out.Format("%.1f", m_value); }

bool CPropDBFine::Parse(const char* text, CSeq*) {
  if (text == nullptr) return false;
  double v = 0.0;
  if (strcasecmp(text, "-INF") == 0) {
    v = m_min;
  } else if (!ReadDouble(text, &v)) {
    return false;
  }
  if (!(v >= m_min && v <= m_max)) return false;
  m_value = v;
  return true;
}

void CPropDBFine::Nudge(char key, CSeq*) { m_value = StepRuleDouble(m_value, m_min, m_max, key, 1.0, 10.0); }

bool CPropDBFine::SetFaderPosition(double position) {
  const double gain = FaderPosToGain(static_cast<float>(position));
  if (!(gain > 0.0)) {
    m_value = m_min;
    return true;
  }
  const double db = 20.0 * std::log10(gain);
  if (db >= m_min && db <= m_max) {
    m_value = db;
    return true;
  }
  m_value = db < m_min ? m_min : m_max;
  return false;
}

double CPropDBFine::GetGain() const { return m_value == m_min ? 0.0 : std::pow(10.0, m_value * 0.05); }

double CPropDBFine::GetFaderPosition() const { return GainToFaderPos(static_cast<float>(GetGain())); }

// ---- CPropPan ----

bool CPropPan::IsValidChar(unsigned ch) const {
  const int lower = std::tolower(static_cast<int>(ch));
  return IsDigit(ch) || ch == '-' || lower == 'l' || lower == 'r' || lower == 'c';
}

void CPropPan::Format(CString& out, CSeq*) const {
  const double tolerance = (m_max - m_min) * 0.005;
  if (m_centre - tolerance < m_value && m_value < m_centre + tolerance) {
    out = "C";
  } else if (m_value > m_centre) {
    out.Format("%d%% R", static_cast<int>((m_value - m_centre) / (m_max - m_centre) * 100.0 + 0.5));
  } else {
    out.Format("%d%% L", static_cast<int>((m_value - m_centre) / (m_min - m_centre) * 100.0 + 0.5));
  }
}

bool CPropPan::Parse(const char* text, CSeq*) {
  if (text == nullptr) return false;
  const std::size_t n = std::strlen(text);
  if (n == 0) return false;
  const int last = std::tolower(static_cast<unsigned char>(text[n - 1]));
  double number = 0.0;
  const bool read = ReadDouble(text, &number);
  double v;
  if (last == 'c') {
    v = m_centre;
  } else if (!read) {
    return false;
  } else if (last == 'l') {
    v = m_centre + (m_min - m_centre) * number / 100.0;
  } else if (last == 'r') {
    v = m_centre + (m_max - m_centre) * number / 100.0;
  } else {
    v = m_min + (m_max - m_min) * number / 127.0;
  }
  if (!(v >= m_min && v <= m_max)) return false;
  m_value = v;
  return true;
}

void CPropPan::Nudge(char key, CSeq*) {
  const double span = m_max - m_min;
  m_value = StepRuleDouble(m_value, m_min, m_max, key, span * 0.005, span * 0.05);
}

// ---- CPropPitch ----

void CPropPitch::GetValue(VARIANT* out) const {
  PutLong(out, m_value);
}

bool CPropPitch::SetValue(const VARIANT& value, HRESULT* error) {
  // Every word the property itself holds reads back: a key 0..127 or an open octave (128 + the
  // pitch class), with its spelling in the next byte. Stored presets hold such words.
  std::int32_t word = 0;
  if (!SetWhole(value, error, 0, 3 * 256 + 139, &word)) return false;
  if ((word & 0xFF) > 139) return false;
  m_value = word;
  return true;
}

bool CPropPitch::IsValidChar(unsigned ch) const {
  if (IsDigit(ch) || ch == '-' || ch == '+') return true;
  const int lower = std::tolower(static_cast<int>(ch));
  return lower == '"' || lower == 'b' || lower == ' ' || lower == '#' || lower == 'x' || lower == '?' ||
         (lower >= 'a' && lower <= 'g');
}

void CPropPitch::Format(CString& out, CSeq*) const {
  GetPitchStr().PitchToString(m_value & 0xFF, m_keySig, out, (m_value >> 8) & 3);
}

bool CPropPitch::Parse(const char* text, CSeq*) {
  int spelling = 0;
  const int pitch = GetPitchStr().StringToPitch(text, true, m_keySig, &spelling);
  if (pitch < 0) return false;
  m_value = spelling * 256 + pitch;
  return true;
}

void CPropPitch::Nudge(char key, CSeq*) {
  const int pitch = m_value & 0xFF;
  switch (key) {
    case '+': if (pitch <= 126) m_value = pitch + 1; break;
    case '-': if (pitch >= 1) m_value = pitch - 1; break;
    case ']': if (pitch <= 115) m_value = pitch + 12; break;
    case '[': if (pitch >= 12) m_value = pitch - 12; break;
    default: break;
  }
}

// ---- CPropMsbLsb ----

namespace {

void FormatMsbLsb(CString& out, std::int32_t value) {
  if (value == -1) {
    out = "-1";
  } else {
    out.Format("%d:%d", value / 128, value % 128);
  }
}

bool ParseMsbLsb(const char* text, std::int32_t minimum, std::int32_t* value) {
  if (text == nullptr) return false;
  const char* separator = std::strpbrk(text, ": ");
  long long msb = 0;
  long long lsb = 0;
  if (separator != nullptr) {
    const std::string before(text, separator);
    if (!ReadLong(before.c_str(), &msb) || !ReadLong(separator + 1, &lsb)) return false;
  } else if (!ReadLong(text, &lsb)) {
    return false;
  }
  if (msb >= 0 && msb <= 127 && lsb >= 0 && lsb <= 127) {
    *value = static_cast<std::int32_t>(msb * 128 + lsb);
    return true;
  }
  if (minimum == -1 && msb == -1 && (lsb == 0 || lsb == -1)) {
    *value = -1;
    return true;
  }
  return false;
}

}  // namespace

void CPropMsbLsb::GetValue(VARIANT* out) const {
  PutLong(out, m_value);
}

bool CPropMsbLsb::SetValue(const VARIANT& value, HRESULT* error) {
  return SetWhole(value, error, m_min, 16383, &m_value);
}

void CPropMsbLsb::Format(CString& out, CSeq*) const { FormatMsbLsb(out, m_value); }

bool CPropMsbLsb::Parse(const char* text, CSeq*) { return ParseMsbLsb(text, m_min, &m_value); }

void CPropMsbLsb::Nudge(char key, CSeq*) { m_value = static_cast<std::int32_t>(StepRule(LONGLONG{m_value}, -1, 16383, key, 1, 128)); }

// ---- CPropRPN ----

void CPropRPN::GetValue(VARIANT* out) const {
  PutLong(out, m_value);
}

bool CPropRPN::SetValue(const VARIANT& value, HRESULT* error) {
  return SetWhole(value, error, m_min, kMax, &m_value);
}

void CPropRPN::Format(CString& out, CSeq* seq) const {
  if (kv::app::Settings().rpnMsbLsb) {
    CPropMsbLsb(m_value, m_min).Format(out, seq);
  } else {
    CPropInt(m_value, m_min, kMax).Format(out, seq);
  }
}

bool CPropRPN::Parse(const char* text, CSeq* seq) {
  if (kv::app::Settings().rpnMsbLsb) {
    CPropMsbLsb p(m_value, m_min);
    const bool ok = p.Parse(text, seq);
    m_value = p.m_value;
    return ok;
  }
  CPropInt p(m_value, m_min, kMax);
  const bool ok = p.Parse(text, seq);
  m_value = p.m_value;
  return ok;
}

void CPropRPN::Nudge(char key, CSeq* seq) {
  if (kv::app::Settings().rpnMsbLsb) {
    CPropMsbLsb p(m_value, m_min);
    p.Nudge(key, seq);
    m_value = p.m_value;
  } else {
    CPropInt p(m_value, m_min, kMax);
    p.Nudge(key, seq);
    m_value = p.m_value;
  }
}
