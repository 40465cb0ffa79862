#include "core/xtime.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/olestreamfile.h"

namespace {

constexpr std::uint64_t kUTicksMark = 0xFFFF000000000000ull;
constexpr std::uint64_t kLow48 = 0x0000FFFFFFFFFFFFull;

// The converter's rate as the whole number the sample conversions use.
int ConverterRate(ITimeConvert* converter) {
  if (converter == nullptr) return 0;
  return kv::ClampToInt32(kv::TruncToInt64(converter->GetSampleRate()));
}

// A value read through a converter, as a CXTime holding both reads itself.
LONGLONG UTicksThrough(ITimeConvert* converter, XTimeValue value, const CXTime* reference) {
  if (value.IsUTicks()) return value.UTicks();
  if (converter == nullptr) return 0;
  const double start = reference != nullptr ? reference->GetSeconds(nullptr) : 0.0;
  return converter->ToUTicks(value.Seconds(), start);
}

double SecondsThrough(ITimeConvert* converter, XTimeValue value, const CXTime* reference) {
  if (value.IsSeconds()) return value.Seconds();
  if (converter == nullptr) return 0.0;
  const LONGLONG start = reference != nullptr ? reference->GetUTicks(nullptr) : 0;
  return converter->ToSeconds(value.UTicks(), start);
}

}  // namespace

// ---- XTimeValue ----------------------------------------------------------------------------

XTimeValue XTimeValue::FromSeconds(double seconds) noexcept {
  XTimeValue v;
  std::memcpy(&v.bits, &seconds, sizeof seconds);
  return v;
}

double XTimeValue::Seconds() const noexcept {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool XTimeValueIsZero(const XTimeValue& v) noexcept {
  if (v.IsUTicks()) return (v.bits & kLow48) == 0;
  return v.Seconds() == 0.0;
}

bool XTimeValueIsNegative(const XTimeValue& v) noexcept {
  if (v.IsUTicks()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.bits >> 16)) < 0;
  return v.Seconds() < 0.0;
}

bool XTimeValueIsPositive(const XTimeValue& v) noexcept {
  if (v.IsUTicks()) return v.UTicks() > 0;
  return v.Seconds() > 0.0;  // false for NaN
}

void XTimeValueScale(XTimeValue& v, double factor) noexcept {
  if (v.IsUTicks()) {
    const double product = static_cast<double>(v.UTicks()) * factor;
    v = XTimeValue::FromUTicks(kv::RoundHalfAwayToInt64(product));
  } else {
    v = XTimeValue::FromSeconds(v.Seconds() * factor);
  }
}

// ---- CXTime --------------------------------------------------------------------------------

CXTime::CXTime(ITimeConvert* converter, TIME ticks) noexcept
    : m_converter(converter), m_value(XTimeValue::FromUTicks(static_cast<LONGLONG>(ticks) * kUTicksPerTick)) {}

CXTime::CXTime(ITimeConvert* converter, XTimeUTicks uticks) noexcept
    : m_converter(converter), m_value(XTimeValue::FromUTicks(uticks.count)) {}

CXTime::CXTime(ITimeConvert* converter, XTimeValue raw) noexcept : m_converter(converter), m_value(raw) {}

CXTime& CXTime::operator=(const CXTime& other) noexcept {
  m_value = other.m_value;
  if (m_converter.Get() == nullptr) m_converter = other.m_converter.Get();
  return *this;
}

LONGLONG CXTime::GetUTicks(const CXTime* reference) const {
  return UTicksThrough(m_converter.Get(), m_value, reference);
}

double CXTime::GetSeconds(const CXTime* reference) const {
  return SecondsThrough(m_converter.Get(), m_value, reference);
}

REFERENCE_TIME CXTime::GetRefTime(const CXTime* reference) const {
  return kv::RoundHalfAwayToInt64(GetSeconds(reference) * static_cast<double>(kRefTimePerSecond));
}

TIME CXTime::GetTIME(const CXTime* reference) const { return UTicksToTicks(GetUTicks(reference)); }

LONGLONG CXTime::GetSamples(const CXTime* reference, int sampleRate) const {
  return SamplesOf(m_converter.Get(), m_value, reference, sampleRate);
}

LONGLONG CXTime::SamplesOf(ITimeConvert* converter, XTimeValue value, const CXTime* reference, int sampleRate) {
  if (sampleRate == 0) sampleRate = ConverterRate(converter);
  double seconds;
  if (value.IsSeconds()) {
    seconds = value.Seconds();
  } else {
    if (converter == nullptr) return 0;
    const LONGLONG start = reference != nullptr ? reference->GetUTicks(nullptr) : 0;
    seconds = converter->ToSeconds(value.UTicks(), start);
  }
  double x = static_cast<double>(sampleRate) * seconds;
  x += seconds >= 0.0 ? 0.5 : -0.5;
  return kv::ClampToInt32(kv::TruncToInt64(x));
}

void CXTime::SetSamples(LONGLONG count, int sampleRate) {
  if (sampleRate == 0) sampleRate = ConverterRate(m_converter.Get());
  if (sampleRate == 0) return;  // no converter to ask
  m_value = XTimeValue::FromSeconds(static_cast<double>(count) / static_cast<double>(sampleRate));
}

int CXTime::ConvertToSeconds(const CXTime* reference) {
  if (m_value.IsSeconds()) return 0;
  if (XTimeValueIsZero(m_value)) {
    m_value = XTimeValue::FromSeconds(0.0);
  } else {
    m_value = XTimeValue::FromSeconds(GetSeconds(reference));
  }
  return 1;
}

int CXTime::ConvertToUTicks(const CXTime* reference) {
  if (m_value.IsUTicks()) return 0;
  const double seconds = m_value.Seconds();
  LONGLONG count = 0;
  if (seconds != 0.0 && m_converter.Get() != nullptr) {
    const double start = reference != nullptr ? reference->GetSeconds(nullptr) : 0.0;
    count = m_converter->ToUTicks(seconds, start);
  }
  m_value = XTimeValue::FromUTicks(count);
  return 1;
}

CXTime CXTime::InFormOf(const CXTime& form) const {
  CXTime copy(*this);
  if (form.IsSeconds()) {
    copy.ConvertToSeconds(nullptr);
  } else {
    copy.ConvertToUTicks(nullptr);
  }
  return copy;
}

void CXTime::Add(const CXTime& other) { Add(other.m_converter.Get(), other.m_value); }

void CXTime::Add(ITimeConvert* converter, XTimeValue other) {
  const bool sameForm = m_value.IsUTicks() == other.IsUTicks();
  if (sameForm || !XTimeValueIsNegative(other)) {
    // The other value is a duration that starts at this value.
    if (m_value.IsUTicks()) {
      const auto sum = static_cast<std::uint64_t>(m_value.UTicks()) + static_cast<std::uint64_t>(UTicksThrough(converter, other, this));
      m_value = XTimeValue::FromUTicks(static_cast<LONGLONG>(sum));
    } else {
      m_value = XTimeValue::FromSeconds(m_value.Seconds() + SecondsThrough(converter, other, this));
    }
    return;
  }
  // A negative value of the other form: add absolute readings in the other form, convert back.
  if (m_value.IsUTicks()) {
    m_value = XTimeValue::FromSeconds(GetSeconds(nullptr) + SecondsThrough(converter, other, nullptr));
    ConvertToUTicks(nullptr);
  } else {
    const auto sum = static_cast<std::uint64_t>(GetUTicks(nullptr)) + static_cast<std::uint64_t>(UTicksThrough(converter, other, nullptr));
    m_value = XTimeValue::FromUTicks(static_cast<LONGLONG>(sum));
    ConvertToSeconds(nullptr);
  }
}

void CXTime::Subtract(const CXTime& other) {
  if (m_value.IsUTicks()) {
    const auto diff = static_cast<std::uint64_t>(m_value.UTicks()) - static_cast<std::uint64_t>(other.GetUTicks(nullptr));
    m_value = XTimeValue::FromUTicks(static_cast<LONGLONG>(diff));
  } else {
    m_value = XTimeValue::FromSeconds(m_value.Seconds() - other.GetSeconds(nullptr));
  }
}

CXTime CXTime::operator+(const CXTime& other) const {
  CXTime sum(*this);
  sum.Add(other);
  return sum;
}

CXTime CXTime::operator-(const CXTime& other) const {
  CXTime difference(*this);
  difference.Subtract(other);
  return difference;
}

CXTime CXTime::operator-() const {
  CXTime negated(*this);
  if (m_value.IsUTicks()) {
    negated.m_value = XTimeValue::FromUTicks(static_cast<LONGLONG>(0 - static_cast<std::uint64_t>(m_value.UTicks())));
  } else {
    negated.m_value = XTimeValue::FromSeconds(-m_value.Seconds());
  }
  return negated;
}

bool CXTime::operator<(const CXTime& other) const {
  if (m_value.IsSeconds()) return GetRefTime(nullptr) < other.GetRefTime(nullptr);
  return GetUTicks(nullptr) < other.GetUTicks(nullptr);
}

bool CXTime::operator>(const CXTime& other) const {
  if (m_value.IsSeconds()) return GetRefTime(nullptr) > other.GetRefTime(nullptr);
  return GetUTicks(nullptr) > other.GetUTicks(nullptr);
}

bool CXTime::operator==(const CXTime& other) const {
  if (m_value.IsSeconds()) return GetRefTime(nullptr) == other.GetRefTime(nullptr);
  return GetUTicks(nullptr) == other.GetUTicks(nullptr);
}

// ---- CXTimeCache ---------------------------------------------------------------------------

void CXTimeCache::Set(const CXTime& value) {
  m_dirty = 0;
  m_stale = 1;
  if (&value != &m_value) m_value = value;
  m_converted.ComPtrAssign(m_value.GetConverter());
}

const CXTime& CXTimeCache::GetAs(int form) {
  const bool haveSeconds = m_value.IsSeconds();
  if ((form == kSeconds) == haveSeconds) return m_value;
  if (m_stale != 0) {
    if (form == kUTicks) {
      m_converted.SetUTicks(m_value.GetUTicks(nullptr));
    } else {
      m_converted.SetSamples(m_value.GetSamples(nullptr, 0), 0);
    }
    m_stale = 0;
  }
  return m_converted;
}

// ---- stream records ------------------------------------------------------------------------

HRESULT SaveXTimeValue(CXTime* time, CFile* file) {
  if (time == nullptr || file == nullptr) return E_POINTER;
  try {
    const std::uint32_t version = 1;
    const std::uint64_t bits = time->GetValue().bits;
    file->Write(&version, 4);
    file->Write(&bits, 8);
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}

HRESULT LoadXTimeValue(CXTime* time, CFile* file) {
  if (time == nullptr || file == nullptr) return E_POINTER;
  try {
    std::uint32_t version = 0;
    if (file->Read(&version, 4) != 4 || version > 1) return E_FAIL;
    if (version == 0) return S_OK;
    XTimeValue value;
    if (file->Read(&value.bits, 8) != 8) return E_FAIL;
    time->SetValue(value);
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}
