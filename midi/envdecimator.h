// CEnvelopeSegmentDecimator: turns the envelope segments the automation server delivers (times in
// 100-ns units) into a thinned stream of points in ticks for the MIDI play pump.
//
// The segments wait on a time-ordered tape (CEnvelopeDecimatorTape). For each tick range the pump
// renders, every segment boundary inside the range is sent exactly, and between boundaries values
// are sampled every tick step and sent only when they moved by more than the minimum step. The
// derived class receives the points through OnDecimatedPoint.
//
// Times convert through the time server of the sequence the transport plays; without one nothing
// is rendered. One lock guards everything and is held across OnDecimatedPoint: a derived class
// must not call back into the decimator from there. AddEnvelope and FlushEnvelope come from the
// automation server's threads, Render from the play pump.
#pragma once

#include <cstdint>

#include "automation/automation.h"
#include "base/collections.h"
#include "base/threadmsg.h"
#include "core/timeserver.h"
#include "core/xtime.h"

class ITimeConvert;

// The segments received and not yet dropped, sorted by time and not overlapping, with a read
// cursor (equal to the count when past the end). The owner serialises access.
class CEnvelopeDecimatorTape {
 public:
  static constexpr int kGrowBy = 8;
  static constexpr int kInitialCapacity = 32;

  CEnvelopeDecimatorTape();
  virtual ~CEnvelopeDecimatorTape();
  CEnvelopeDecimatorTape(const CEnvelopeDecimatorTape&) = delete;
  CEnvelopeDecimatorTape& operator=(const CEnvelopeDecimatorTape&) = delete;

  // Replaces the stored segments that the new ones overlap and puts these in their place; a jump
  // is stored with its end equal to its start. E_INVALIDARG for no segments; E_OUTOFMEMORY when
  // the tape cannot grow (the tape is then as it was); else RemoveRange's answer.
  HRESULT Insert(const _MP_ENVELOPE_SEGMENT* segments, int count);
  // Removes the segments from the first that does not end before start to the last that starts
  // at or before end. S_FALSE on an empty tape.
  HRESULT RemoveRange(REFERENCE_TIME start, REFERENCE_TIME end);
  // Removes the leading segments that end before t. S_FALSE on an empty tape.
  HRESULT TrimBefore(REFERENCE_TIME t);
  // Cursor to the first segment that does not end before t.
  HRESULT SeekTo(REFERENCE_TIME t);
  // S_FALSE past the end; E_INVALIDARG for null.
  HRESULT GetCurrent(_MP_ENVELOPE_SEGMENT* segment) const;
  // E_FAIL already past the end; S_FALSE when it now is.
  HRESULT Next();

  int GetCount() const { return m_array.GetCount(); }
  int GetCapacity() const { return m_array.GetCapacity(); }
  int GetCursor() const { return m_cursor; }
  const _MP_ENVELOPE_SEGMENT& At(int index) const;

 private:
  _MP_ENVELOPE_SEGMENT& Slot(int index);
  // The block RemoveRange takes among the first `count` segments: first index and how many.
  void FindOverlap(REFERENCE_TIME start, REFERENCE_TIME end, int count, int* first, int* removed) const;
  // The cursor after removing `removed` segments at `first`.
  void CursorAfterRemoval(int first, int removed);
  // How many of the first `count` segments end before t.
  int LeadingBefore(REFERENCE_TIME t, int count) const;

  CRawArray m_array;
  int m_cursor = 0;
};

class CEnvelopeSegmentDecimator {
 public:
  static constexpr int kDefaultMaxLevels = 128;
  static constexpr int kDefaultMaxFrequency = 25;

  // Reads the two options once.
  CEnvelopeSegmentDecimator();
  virtual ~CEnvelopeSegmentDecimator();
  CEnvelopeSegmentDecimator(const CEnvelopeSegmentDecimator&) = delete;
  CEnvelopeSegmentDecimator& operator=(const CEnvelopeSegmentDecimator&) = delete;

  // A point to send: the exact start or end of a segment (boundary TRUE) or a sampled value.
  virtual void OnDecimatedPoint(double value, TIME tick, BOOL boundary);
  virtual BOOL IsInRange(TIME from, TIME to, TIME tick);

  // New segments from the server; consumed ones are dropped first. The tape's answer when it
  // refuses them (E_INVALIDARG, E_OUTOFMEMORY), else S_OK.
  HRESULT AddEnvelope(ULONG count, const _MP_ENVELOPE_SEGMENT* segments);
  // Forgets where rendering stood and drops the segments of the range. S_FALSE on an empty tape.
  HRESULT FlushEnvelope(REFERENCE_TIME start, REFERENCE_TIME end);
  // The points of ticks [from, to). S_FALSE when from is not below to.
  HRESULT Render(TIME from, TIME to);
  // Render's whole work for an empty tape, under one lock: true when the tape was empty and the
  // window is done, so callers can skip their own per-window set-up.
  bool RenderIfEmpty(TIME from, TIME to);
  // The segment's value at a tick (converted to 100-ns units), between the segment's start and
  // end times; the start value for a segment of no length, 0.0 for a curve that has no formula.
  double Interpolate(const _MP_ENVELOPE_SEGMENT& segment, TIME tick, REFERENCE_TIME start, REFERENCE_TIME end);
  // The same at a time in 100-ns units; x is not clamped.
  static double ValueAt(const _MP_ENVELOPE_SEGMENT& segment, REFERENCE_TIME at);

  int GetTickStep() const { return m_tickStep; }
  double GetMinimumStep() const { return m_minimumStep; }

  // The punch range of automation recording in ticks of the transport's sequence (-1: none),
  // under the lock.
  BOOL IsPunchedIn() const;
  TIME GetPunchInTick() const;
  TIME GetPunchOutTick() const;

  // The transport sequence's converter, or null; conversions round to the nearest tick.
  static ITimeConvert* TransportConverter();
  static ITimeServer* TransportTimeServer();
  static TIME ToTick(ITimeConvert* converter, REFERENCE_TIME t);
  static REFERENCE_TIME ToRefTime(ITimeConvert* converter, TIME tick);

 protected:
  // Enters the decimator's lock for its lifetime.
  class DecimatorLock {
   public:
    explicit DecimatorLock(const CEnvelopeSegmentDecimator* d) : m_d(d) { EnterCriticalSection(m_d->m_cs); }
    ~DecimatorLock() { LeaveCriticalSection(m_d->m_cs); }
    DecimatorLock(const DecimatorLock&) = delete;
    DecimatorLock& operator=(const DecimatorLock&) = delete;

   private:
    const CEnvelopeSegmentDecimator* m_d;
  };

  // Render and RenderIfEmpty for a derived class that holds the lock already.
  HRESULT RenderHeld(TIME from, TIME to);
  bool RenderIfEmptyHeld(TIME from, TIME to);

  // A punch opens at a time of the server (punched in), closes (the range kept), is forgotten.
  void BeginPunch(LONGLONG start);
  void EndPunch(LONGLONG end);
  void ForgetPunch();
  void SetPunchedIn(BOOL punchedIn);
  // Under the lock: a point at the tick falls in a running punch or in the last range.
  bool InPunch(TIME tick) const { return m_bPunchedIn || (m_punchInTick <= tick && tick < m_punchOutTick); }

  // Under the lock, for tests and the derived class's own state.
  const CEnvelopeDecimatorTape& Tape() const { return m_tape; }
  TIME LastTick() const { return m_lastTick; }
  double LastValue() const { return m_lastValue; }

 private:
  // Renders the segment at the cursor and those after it (sampling only within from <= tick < to);
  // the ticks of the segment at the cursor come converted.
  void RenderSegments(ITimeServer* converter, TIME from, TIME to, TIME firstStart, TIME firstEnd);
  // ToTick of a segment bound. A segment spans many windows and each asks for its bounds again:
  // the last few answers are kept while the tempo map's change stamp stays.
  TIME BoundTick(ITimeServer* converter, REFERENCE_TIME t);
  // Forgets the kept bounds and the samples' tempo entry when the map of the converter is not the
  // one they were worked out on.
  void CheckBoundStamp(ITimeServer* converter);

  CHeapCriticalSection m_cs;
  CEnvelopeDecimatorTape m_tape;
  int m_tickStep = 40;
  TIME m_lastTick = 0;
  REFERENCE_TIME m_consumed = 0;
  double m_lastValue = 0.0;
  double m_minimumStep = 1.0 / 128.0;
  double m_resetValue = 0.5;
  BOOL m_bPunchedIn = FALSE;
  TIME m_punchInTick = -1;
  TIME m_punchOutTick = -1;
  static constexpr int kKeptBounds = 4;
  std::uint64_t m_boundStamp = 0;  // 0: nothing kept
  int m_boundCount = 0;
  int m_boundNext = 0;
  REFERENCE_TIME m_boundTimes[kKeptBounds] = {};
  TIME m_boundTicks[kKeptBounds] = {};
  // The samples rise tick by tick: their times come from one tempo span after another.
  CTickSecondsCursor m_sampleSeconds{nullptr};
};
