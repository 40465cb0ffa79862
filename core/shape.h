// CShapeEvent: one segment of an automation envelope, the payload of a shape event (kind 10).
//
// From its start over its duration the value moves from the start value to the end value along a
// curve. Both times are CXTime values that hold a counted reference to their converter (normally
// the sequence's time server), so a segment lies either in musical time (UTicks) or in absolute
// time (seconds). A jump segment holds its start value from its start on: its end is its start
// and its duration reads as zero.
//
// Owned by the CEvent that carries it; not locked (envelope playback reads it under the stream's
// critical section).
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "core/xtime.h"

// Curve kinds (the media-parameter curve types).
enum ShapeCurve : std::int32_t {
  kCurveJump = 1,
  kCurveLinear = 2,
  kCurveSlowStart = 4,  // square
  kCurveFastStart = 8,  // inverse square
  kCurveSmooth = 16,    // sine S-curve
};

// The value of a segment at time t; all times in seconds, length the segment's length.
//   out null -> E_POINTER; t < start -> 0.0, E_FAIL; t beyond start + length -> v1, S_FALSE;
//   jump curve or length <= 0 -> v0, S_OK; otherwise by curve with x = (t - start) / length,
//   S_OK (an unknown curve gives 0.0).
[[nodiscard]] HRESULT EvaluateShapeCurve(double* out, double t, int curve, double start, double length, double v0,
                                         double v1);

class CShapeEvent {
 public:
  // Start and duration 0 UTicks on the converter, values 0.0 to 1.0, jump curve, tag -1.
  // Null when memory is exhausted.
  static CShapeEvent* Create(ITimeConvert* converter);
  // Both times with their converters, both values, the curve and the tag; null when memory is
  // exhausted or segment is null.
  static CShapeEvent* Clone(const CShapeEvent* segment);
  // Null is allowed.
  static void Destroy(CShapeEvent* segment);

  const CXTime& GetStart() const { return m_start; }
  CXTime& GetStart() { return m_start; }
  void SetStart(const CXTime& start) { m_start = start; }
  // Start + duration, or the start alone for a jump.
  CXTime GetEndTime() const;
  // The same into `end`, which keeps its converter when it is the start's: long rebuilds take
  // no counted copy per shape.
  void GetEndTime(CXTime* end) const;
  // The duration, or a zero time of the duration's form for a jump.
  CXTime GetDuration() const;
  // A negative duration becomes zero (in its own form).
  void SetDuration(const CXTime& duration);
  // The stored duration, also for a jump.
  const CXTime& GetStoredDuration() const { return m_duration; }

  double GetStartValue() const { return m_startValue; }
  void SetStartValue(double value) { m_startValue = value; }
  // The stored end value.
  double GetEndValueField() const { return m_endValue; }
  void SetEndValue(double value) { m_endValue = value; }
  // The value where the segment ends: the start value for a jump, else the end value.
  double GetEndValue() const { return m_curve == kCurveJump ? m_startValue : m_endValue; }
  int GetCurve() const { return m_curve; }
  void SetCurve(int curve) { m_curve = curve; }
  int GetTag() const { return m_tag; }
  void SetTag(int tag) { m_tag = tag; }

  // The converter of both times (the value bytes stay).
  void SetConverter(ITimeConvert* converter);

  // The value at a time (EvaluateShapeCurve on the segment read in seconds).
  [[nodiscard]] HRESULT GetValueAt(double* out, const CXTime& time) const;
  // Shortens the segment to newDuration so that its curve stays where it was: from the start
  // (the start moves later) or from the end. E_INVALIDARG, nothing changed, when the cut point
  // lies outside the segment; else S_OK.
  [[nodiscard]] HRESULT Trim(const CXTime& newDuration, int fromStart);

  // Version 0: start, duration (8 value bytes each), start value, end value, tag, curve as one
  // byte. Other versions transfer nothing and succeed. Loaded times keep their converters.
  [[nodiscard]] HRESULT Persist(DWORD version, CPersistArchive* archive);

  virtual ~CShapeEvent() = default;

 private:
  explicit CShapeEvent(ITimeConvert* converter);
  CShapeEvent(const CShapeEvent&) = default;
  CShapeEvent& operator=(const CShapeEvent&) = delete;

  CXTime m_start;
  CXTime m_duration;
  double m_startValue = 0.0;
  double m_endValue = 1.0;
  std::int32_t m_curve = kCurveJump;
  std::int32_t m_tag = -1;
};
