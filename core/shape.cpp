#include "core/shape.h"

#include <cmath>
#include <new>

namespace {

// A zero time in the form of `like`.
XTimeValue ZeroLike(const CXTime& like) {
  return like.IsSeconds() ? XTimeValue::FromSeconds(0.0) : XTimeValue::FromUTicks(0);
}

}  // namespace

HRESULT EvaluateShapeCurve(double* out, double t, int curve, double start, double length, double v0, double v1) {
  if (out == nullptr) return E_POINTER;
  if (t < start) {
    *out = 0.0;
    return E_FAIL;
  }
  if (start + length < t) {
    *out = v1;
    return S_FALSE;
  }
  if (curve == kCurveJump || length <= 0.0) {
    *out = v0;
    return S_OK;
  }
  const double x = (t - start) / length;
  switch (curve) {
    case kCurveLinear:
      *out = v0 + (v1 - v0) * x;
      break;
    case kCurveSlowStart:
      *out = v0 + (v1 - v0) * x * x;
      break;
    case kCurveFastStart:
      *out = v1 - (v1 - v0) * (x - 1.0) * (x - 1.0);
      break;
    case kCurveSmooth:
      *out = v0 + (v1 - v0) * (std::sin((2.0 * x - 1.0) * M_PI / 2.0) + 1.0) / 2.0;
      break;
    default:
      *out = 0.0;
      break;
  }
  return S_OK;
}

CShapeEvent::CShapeEvent(ITimeConvert* converter) : m_start(converter), m_duration(converter) {}

CShapeEvent* CShapeEvent::Create(ITimeConvert* converter) { return new (std::nothrow) CShapeEvent(converter); }

CShapeEvent* CShapeEvent::Clone(const CShapeEvent* segment) {
  if (segment == nullptr) return nullptr;
  return new (std::nothrow) CShapeEvent(*segment);
}

void CShapeEvent::Destroy(CShapeEvent* segment) { delete segment; }

CXTime CShapeEvent::GetEndTime() const {
  CXTime end(m_start.GetConverter());
  GetEndTime(&end);
  return end;
}

void CShapeEvent::GetEndTime(CXTime* end) const {
  end->ComPtrAssign(m_start.GetConverter());
  end->SetValue(m_start.GetValue());
  if (m_curve != kCurveJump) end->Add(m_duration.GetConverter(), m_duration.GetValue());
}

CXTime CShapeEvent::GetDuration() const {
  if (m_curve != kCurveJump) return m_duration;
  return CXTime(m_duration.GetConverter(), ZeroLike(m_duration));
}

void CShapeEvent::SetDuration(const CXTime& duration) {
  m_duration = duration;
  if (XTimeValueIsNegative(m_duration.GetValue())) m_duration.SetValue(ZeroLike(m_duration));
}

void CShapeEvent::SetConverter(ITimeConvert* converter) {
  m_start.ComPtrAssign(converter);
  m_duration.ComPtrAssign(converter);
}

HRESULT CShapeEvent::GetValueAt(double* out, const CXTime& time) const {
  const double start = m_start.GetSeconds();
  // The length is the distance between the two absolute times, so a segment in musical time
  // ends where its end time lies whatever the tempo before it.
  const double length = GetEndTime().GetSeconds() - start;
  const double v1 = m_curve == kCurveJump ? m_startValue : m_endValue;
  return EvaluateShapeCurve(out, time.GetSeconds(), m_curve, start, length, m_startValue, v1);
}

HRESULT CShapeEvent::Trim(const CXTime& newDuration, int fromStart) {
  double value = 0.0;
  if (fromStart) {
    const CXTime delta = m_duration - newDuration;
    const CXTime cut = m_start + delta;
    if (GetValueAt(&value, cut) != S_OK) return E_INVALIDARG;
    m_startValue = value;
    m_start.Add(delta);
  } else {
    const CXTime cut = m_start + newDuration;
    if (GetValueAt(&value, cut) != S_OK) return E_INVALIDARG;
    m_endValue = value;
  }
  m_duration = newDuration;
  return S_OK;
}

HRESULT CShapeEvent::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return S_OK;
  XTimeValue start = m_start.GetValue();
  XTimeValue duration = m_duration.GetValue();
  BYTE curve = static_cast<BYTE>(m_curve);
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(8, &start.bits))) return hr;
  if (FAILED(hr = archive->Transfer(8, &duration.bits))) return hr;
  if (FAILED(hr = archive->Transfer(8, &m_startValue))) return hr;
  if (FAILED(hr = archive->Transfer(8, &m_endValue))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_tag))) return hr;
  if (FAILED(hr = archive->Transfer(1, &curve))) return hr;
  if (!archive->IsStoring()) {
    m_start.SetValue(start);
    m_duration.SetValue(duration);
    m_curve = curve;
  }
  return S_OK;
}
