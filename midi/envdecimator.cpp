#include "midi/envdecimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/seqoptions.h"
#include "core/transport_services.h"

// ---- the tape ---------------------------------------------------------------------------------

CEnvelopeDecimatorTape::CEnvelopeDecimatorTape()
    : m_array(sizeof(_MP_ENVELOPE_SEGMENT), kGrowBy, kInitialCapacity, TRUE) {}

CEnvelopeDecimatorTape::~CEnvelopeDecimatorTape() { m_array.FreeAll(); }

const _MP_ENVELOPE_SEGMENT& CEnvelopeDecimatorTape::At(int index) const {
  return *reinterpret_cast<const _MP_ENVELOPE_SEGMENT*>(m_array.ElementAt(index));
}

_MP_ENVELOPE_SEGMENT& CEnvelopeDecimatorTape::Slot(int index) {
  return *reinterpret_cast<_MP_ENVELOPE_SEGMENT*>(m_array.ElementAt(index));
}

int CEnvelopeDecimatorTape::LeadingBefore(REFERENCE_TIME t, int count) const {
  int n = 0;
  while (n < count && At(n).rtEnd < t) ++n;
  return n;
}

void CEnvelopeDecimatorTape::FindOverlap(REFERENCE_TIME start, REFERENCE_TIME end, int count, int* first,
                                         int* removed) const {
  *first = LeadingBefore(start, count);
  int last = count - 1;
  while (last >= 0 && At(last).rtStart > end) --last;
  *removed = last >= *first ? last - *first + 1 : 0;
}

void CEnvelopeDecimatorTape::CursorAfterRemoval(int first, int removed) {
  if (removed == 0 || m_cursor < first) return;
  m_cursor = m_cursor < first + removed ? 0 : m_cursor - removed;
}

HRESULT CEnvelopeDecimatorTape::Insert(const _MP_ENVELOPE_SEGMENT* segments, int count) {
  if (segments == nullptr || count < 1) return E_INVALIDARG;
  const int old = GetCount();
  // Room first, so that a refusal leaves the tape as it was and no segment is read or written
  // beyond what the array holds.
  if (!m_array.InsertAt(old, count)) return E_OUTOFMEMORY;

  const _MP_ENVELOPE_SEGMENT& last = segments[count - 1];
  const REFERENCE_TIME start = segments[0].rtStart;
  const REFERENCE_TIME end = last.iCurve == MP_CURVE_JUMP ? last.rtStart : last.rtEnd;
  int first = 0;
  int removed = 0;
  // The overlap among the stored segments only, not the room just made.
  FindOverlap(start, end, old, &first, &removed);
  const int tail = old - first - removed;
  if (tail > 0 && count != removed) {
    std::memmove(&Slot(first + count), &Slot(first + removed), static_cast<std::size_t>(tail) * sizeof(_MP_ENVELOPE_SEGMENT));
  }
  for (int i = 0; i < count; ++i) {
    _MP_ENVELOPE_SEGMENT& slot = Slot(first + i);
    slot = segments[i];
    if (slot.iCurve == MP_CURVE_JUMP) {
      slot.rtEnd = slot.rtStart;
      slot.valEnd = slot.valStart;
    }
  }
  m_array.SetSize(old - removed + count);
  CursorAfterRemoval(first, removed);
  return old == 0 ? S_FALSE : S_OK;
}

HRESULT CEnvelopeDecimatorTape::RemoveRange(REFERENCE_TIME start, REFERENCE_TIME end) {
  if (GetCount() == 0) return S_FALSE;
  int first = 0;
  int removed = 0;
  FindOverlap(start, end, GetCount(), &first, &removed);
  if (removed > 0) {
    m_array.RemoveAt(first, removed);
    CursorAfterRemoval(first, removed);
  }
  return S_OK;
}

HRESULT CEnvelopeDecimatorTape::TrimBefore(REFERENCE_TIME t) {
  if (GetCount() == 0) return S_FALSE;
  const int removed = LeadingBefore(t, GetCount());
  if (removed > 0) {
    m_array.RemoveAt(0, removed);
    CursorAfterRemoval(0, removed);
  }
  return S_OK;
}

HRESULT CEnvelopeDecimatorTape::SeekTo(REFERENCE_TIME t) {
  m_cursor = LeadingBefore(t, GetCount());
  return S_OK;
}

HRESULT CEnvelopeDecimatorTape::GetCurrent(_MP_ENVELOPE_SEGMENT* segment) const {
  if (m_cursor >= GetCount()) return S_FALSE;
  if (segment == nullptr) return E_INVALIDARG;
  *segment = At(m_cursor);
  return S_OK;
}

HRESULT CEnvelopeDecimatorTape::Next() {
  if (m_cursor >= GetCount()) return E_FAIL;
  ++m_cursor;
  return m_cursor >= GetCount() ? S_FALSE : S_OK;
}

// ---- the decimator ----------------------------------------------------------------------------

CEnvelopeSegmentDecimator::CEnvelopeSegmentDecimator() {
  const int levels = std::clamp(GetSeqOptionInt("DecimationMaxLevels", kDefaultMaxLevels), 32, 16384);
  const int frequency = std::clamp(GetSeqOptionInt("DecimationMaxFrequency", kDefaultMaxFrequency), 20, 200);
  m_minimumStep = 1.0 / static_cast<double>(levels);
  m_tickStep = 1000 / frequency;
}

CEnvelopeSegmentDecimator::~CEnvelopeSegmentDecimator() = default;

void CEnvelopeSegmentDecimator::OnDecimatedPoint(double, TIME, BOOL) {}

BOOL CEnvelopeSegmentDecimator::IsInRange(TIME from, TIME to, TIME tick) { return from <= tick && tick < to ? TRUE : FALSE; }

ITimeConvert* CEnvelopeSegmentDecimator::TransportConverter() { return TransportTimeServer(); }

ITimeServer* CEnvelopeSegmentDecimator::TransportTimeServer() {
  CSeq* seq = kv::midi::TransportServices().GetActiveSeq();
  return seq != nullptr ? seq->GetTimeServer() : nullptr;
}

TIME CEnvelopeSegmentDecimator::ToTick(ITimeConvert* converter, REFERENCE_TIME t) {
  const LONGLONG uticks = converter->ToUTicks(static_cast<double>(t) * 1e-7, 0.0);
  // Half a tick or more rounds up, below zero as above.
  const __int128 rounded = (static_cast<__int128>(uticks) + kUTicksPerTick / 2);
  __int128 ticks = rounded / kUTicksPerTick;
  if (rounded % kUTicksPerTick < 0) --ticks;
  return static_cast<TIME>(std::clamp<__int128>(ticks, INT32_MIN, INT32_MAX));
}

namespace {
REFERENCE_TIME RefTimeOfSeconds(double seconds) { return kv::LlroundDirect(seconds * static_cast<double>(kRefTimePerSecond)); }

// The wide code below works eight values at a time where the processor has the 512-bit
// conversions. Each lane does the scalar code's operations in its order, so the results are the
// same bits (nothing fused: the target has fused multiply-adds, and a fused product would move a
// half).
#define KV_WIDE __attribute__((target("avx512f,avx512dq"), optimize("fp-contract=off")))

// RefTimeOfSeconds of eight times by LlroundDirect's operations; `inside` tells the lanes whose
// product is within the range those operations serve.
KV_WIDE inline __m512i RefTimesOfSeconds8(__m512d seconds, __mmask8* inside) {
  const __m512d limit = _mm512_set1_pd(4503599627370496.0);
  const __m512d x = _mm512_mul_pd(seconds, _mm512_set1_pd(static_cast<double>(kRefTimePerSecond)));
  *inside = _mm512_cmp_pd_mask(x, limit, _CMP_LT_OQ) &
            _mm512_cmp_pd_mask(x, _mm512_sub_pd(_mm512_setzero_pd(), limit), _CMP_GT_OQ);
  const __m512i one = _mm512_set1_epi64(1);
  __m512i whole = _mm512_cvttpd_epi64(x);
  const __m512d fraction = _mm512_sub_pd(x, _mm512_cvtepi64_pd(whole));
  whole = _mm512_mask_add_epi64(whole, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_GE_OQ), whole, one);
  return _mm512_mask_sub_epi64(whole, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(-0.5), _CMP_LE_OQ), whole, one);
}

// RefTimeOfSeconds of n sample times.
KV_WIDE void RefTimesOfSecondsWide(const double* seconds, REFERENCE_TIME* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __mmask8 inside = 0;
    _mm512_storeu_si512(out + i, RefTimesOfSeconds8(_mm512_loadu_pd(seconds + i), &inside));
    if (inside != 0xFF) {
      for (int k = 0; k < 8; ++k) out[i + k] = RefTimeOfSeconds(seconds[i + k]);
    }
  }
  for (; i < n; ++i) out[i] = RefTimeOfSeconds(seconds[i]);
}

bool HasWideConversions() {
  static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  return wide;
}

void RefTimesOfSeconds(const double* seconds, REFERENCE_TIME* out, int n) {
  if (HasWideConversions()) {
    RefTimesOfSecondsWide(seconds, out, n);
    return;
  }
  for (int i = 0; i < n; ++i) out[i] = RefTimeOfSeconds(seconds[i]);
}
}  // namespace

REFERENCE_TIME CEnvelopeSegmentDecimator::ToRefTime(ITimeConvert* converter, TIME tick) {
  return RefTimeOfSeconds(converter->ToSeconds(static_cast<LONGLONG>(tick) * kUTicksPerTick, 0));
}

namespace {
// Samples of a segment are worked out in runs of this many.
constexpr int kSampleRun = 64;

// A segment's formula with what does not change along it taken out once: a segment's samples
// evaluate it with the same operations, in the same order, as ValueAt.
struct SegmentCurve {
  explicit SegmentCurve(const _MP_ENVELOPE_SEGMENT& segment)
      : start(segment.rtStart),
        length(segment.rtEnd - segment.rtStart),
        a(segment.valStart),
        b(segment.valEnd),
        span(b - a),
        curve(segment.iCurve) {}
  double At(REFERENCE_TIME at) const {
    if (length == 0) return a;
    const double x = static_cast<double>(at - start) / static_cast<double>(length);
    switch (curve) {
      case MP_CURVE_LINEAR:
        return a + span * x;
      case MP_CURVE_SQUARE:
        return a + span * x * x;
      case MP_CURVE_INVSQUARE:
        return b - span * (1.0 - x) * (1.0 - x);
      default:
        return 0.0;
    }
  }
  // At for n times at once, by the same operations, two at a time in packed arithmetic: each
  // lane rounds as the single operation does, and the compiler leaves a loop of any count one
  // value at a time.
  void AtEach(const REFERENCE_TIME* at, double* out, int n) const {
    if (length == 0) {
      std::fill(out, out + n, a);
      return;
    }
    if (curve != MP_CURVE_LINEAR && curve != MP_CURVE_SQUARE && curve != MP_CURVE_INVSQUARE) {
      std::fill(out, out + n, 0.0);
      return;
    }
    const double d = static_cast<double>(length);
    int i = 0;
    for (; i + 1 < n; i += 2) {
      const TwoValues x = TwoValues{static_cast<double>(at[i] - start), static_cast<double>(at[i + 1] - start)} /
                          TwoValues{d, d};
      const TwoValues v = Shape(x);
      out[i] = v[0];
      out[i + 1] = v[1];
    }
    if (i < n) out[i] = At(at[i]);
  }
  typedef double TwoValues __attribute__((vector_size(16)));
  // The formula of At on two positions x at once.
  TwoValues Shape(TwoValues x) const {
    const TwoValues va = {a, a};
    const TwoValues vb = {b, b};
    const TwoValues vspan = {span, span};
    const TwoValues one = {1.0, 1.0};
    switch (curve) {
      case MP_CURVE_LINEAR:
        return va + vspan * x;
      case MP_CURVE_SQUARE:
        return va + vspan * x * x;
      default:  // MP_CURVE_INVSQUARE
        return vb - vspan * (one - x) * (one - x);
    }
  }
  // The values at n ticks (every `step` or fewer) under one tempo entry of the map with the
  // stamp: AtTick, RefTimeOfSeconds and At of each, eight at a time; `ticks` is padded to a
  // multiple of eight. False where that does not serve (what it wrote is then to be replaced):
  // a curve without a formula, a segment of no length, a time beyond the rounding's range.
  bool AtTicks(const SecondsInTempoEntry& entry, std::uint64_t stamp, const TIME* ticks, int step, double* out,
               int n) const;

  REFERENCE_TIME start;
  REFERENCE_TIME length;
  double a;
  double b;
  double span;
  int curve;
};

// RefTimeOfSeconds(AtTick) of n ticks under one tempo entry, into `at` (room for whole eights);
// false when a time is beyond the range of the wide rounding.
KV_WIDE bool RefTimesAtTicksWide(const SecondsInTempoEntry& entry, const TIME* ticks, REFERENCE_TIME* at, int n) {
  const __m512i entryTick = _mm512_set1_epi64(entry.EntryTick());
  const __m512i uticksPerTick = _mm512_set1_epi64(kUTicksPerTick);
  const __m512d perQuarter = _mm512_set1_pd(entry.SecondsPerQuarter());
  const __m512d perUTickQuarter = _mm512_set1_pd(1.0 / static_cast<double>(kUTicksPerQuarter));
  const __m512d startSeconds = _mm512_set1_pd(entry.StartSeconds());
  for (int i = 0; i < n; i += 8) {
    const __mmask8 lanes = static_cast<__mmask8>(n - i >= 8 ? 0xFF : (1u << (n - i)) - 1);
    // Eight ticks whole, the padding past n too: a copy of the last few would be a call, and a
    // call keeps every constant of the loop out of the registers.
    const __m512i tick = _mm512_maskz_cvtepi32_epi64(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ticks + i)));
    // AtTick: the ticks from the entry in UTicks, then FromWithin.
    const __m512d within = _mm512_cvtepi64_pd(_mm512_mullo_epi64(_mm512_sub_epi64(tick, entryTick), uticksPerTick));
    const __m512d seconds = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(within, perQuarter), perUTickQuarter), startSeconds);
    __mmask8 inside = 0;
    _mm512_storeu_si512(at + i, RefTimesOfSeconds8(seconds, &inside));
    if ((inside & lanes) != lanes) return false;
  }
  return true;
}

// At of n times (padded to whole eights) by AtEach's operations.
KV_WIDE void ValuesAtWide(const SegmentCurve& c, const REFERENCE_TIME* at, double* out, int n) {
  const __m512i start = _mm512_set1_epi64(c.start);
  const __m512d length = _mm512_set1_pd(static_cast<double>(c.length));
  const __m512d va = _mm512_set1_pd(c.a);
  const __m512d vb = _mm512_set1_pd(c.b);
  const __m512d span = _mm512_set1_pd(c.span);
  const __m512d one = _mm512_set1_pd(1.0);
  for (int i = 0; i < n; i += 8) {
    const __mmask8 lanes = static_cast<__mmask8>(n - i >= 8 ? 0xFF : (1u << (n - i)) - 1);
    const __m512d x = _mm512_div_pd(_mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_loadu_si512(at + i), start)), length);
    __m512d v;
    switch (c.curve) {
      case MP_CURVE_LINEAR:
        v = _mm512_add_pd(va, _mm512_mul_pd(span, x));
        break;
      case MP_CURVE_SQUARE:
        v = _mm512_add_pd(va, _mm512_mul_pd(_mm512_mul_pd(span, x), x));
        break;
      default: {  // MP_CURVE_INVSQUARE
        const __m512d rest = _mm512_sub_pd(one, x);
        v = _mm512_sub_pd(vb, _mm512_mul_pd(_mm512_mul_pd(span, rest), rest));
      }
    }
    _mm512_mask_storeu_pd(out + i, lanes, v);
  }
}

// The times of the last whole run of samples worked out on this thread. Envelopes drawn on the
// grid sample the same ticks: the next connection's run is then likely the same run, and its
// times hold while the tempo map's stamp stays.
struct RunTimes {
  std::uint64_t stamp = 0;  // 0: none kept
  TIME first = 0;
  TIME last = 0;
  int count = 0;
  REFERENCE_TIME at[kSampleRun];
};

bool SegmentCurve::AtTicks(const SecondsInTempoEntry& entry, std::uint64_t stamp, const TIME* ticks, int step,
                           double* out, int n) const {
  if (n < 1 || n > kSampleRun || length == 0 || !HasWideConversions()) return false;
  if (curve != MP_CURVE_LINEAR && curve != MP_CURVE_SQUARE && curve != MP_CURVE_INVSQUARE) return false;
  if (n < 8) {
    // A short run (a flat segment's one sample) is cheap, and must not push out the long run
    // kept for the connections after it.
    REFERENCE_TIME at[8];
    if (!RefTimesAtTicksWide(entry, ticks, at, n)) return false;
    ValuesAtWide(*this, at, out, n);
    return true;
  }
  thread_local RunTimes kept;
  // Only a run of every step from its first tick to its last is named by those two and its count.
  const bool whole = static_cast<LONGLONG>(ticks[n - 1]) - ticks[0] == static_cast<LONGLONG>(n - 1) * step;
  if (!(whole && stamp != 0 && kept.stamp == stamp && kept.first == ticks[0] && kept.last == ticks[n - 1] &&
        kept.count == n)) {
    kept.stamp = 0;
    if (!RefTimesAtTicksWide(entry, ticks, kept.at, n)) return false;
    if (whole) {
      kept.stamp = stamp;
      kept.first = ticks[0];
      kept.last = ticks[n - 1];
      kept.count = n;
    }
  }
  ValuesAtWide(*this, kept.at, out, n);
  return true;
}
}  // namespace

double CEnvelopeSegmentDecimator::ValueAt(const _MP_ENVELOPE_SEGMENT& segment, REFERENCE_TIME at) {
  return SegmentCurve(segment).At(at);
}

double CEnvelopeSegmentDecimator::Interpolate(const _MP_ENVELOPE_SEGMENT& segment, TIME tick, REFERENCE_TIME start,
                                              REFERENCE_TIME end) {
  _MP_ENVELOPE_SEGMENT span = segment;
  span.rtStart = start;
  span.rtEnd = end;
  if (end == start) return segment.valStart;
  ITimeConvert* converter = TransportConverter();
  const REFERENCE_TIME at = converter != nullptr ? ToRefTime(converter, tick) : 0;
  return ValueAt(span, at);
}

HRESULT CEnvelopeSegmentDecimator::AddEnvelope(ULONG count, const _MP_ENVELOPE_SEGMENT* segments) {
  if (segments == nullptr || count < 1 || count > static_cast<ULONG>(INT32_MAX)) return E_INVALIDARG;
  DecimatorLock lock(this);
  if (m_consumed > segments[0].rtStart) m_consumed = 0;
  m_tape.TrimBefore(m_consumed);
  const HRESULT hr = m_tape.Insert(segments, static_cast<int>(count));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CEnvelopeSegmentDecimator::FlushEnvelope(REFERENCE_TIME start, REFERENCE_TIME end) {
  DecimatorLock lock(this);
  m_lastValue = m_resetValue;
  m_lastTick = 0;
  m_consumed = 0;
  if (m_tape.GetCount() == 0) return S_FALSE;
  return m_tape.RemoveRange(start, end);
}

HRESULT CEnvelopeSegmentDecimator::Render(TIME from, TIME to) {
  DecimatorLock lock(this);
  return RenderHeld(from, to);
}

HRESULT CEnvelopeSegmentDecimator::RenderHeld(TIME from, TIME to) {
  if (from >= to) return S_FALSE;
  if (m_tape.GetCount() == 0) {
    m_lastTick = to;
    return S_OK;
  }
  // Nothing plays without the transport's sequence, so there is nothing to place in ticks.
  ITimeServer* converter = TransportTimeServer();
  if (converter == nullptr) return S_OK;
  if (m_lastTick >= from) m_tape.SeekTo(ToRefTime(converter, from));
  CheckBoundStamp(converter);

  bool seekedAgain = false;
  TIME startTick = 0;
  TIME endTick = 0;
  for (;;) {
    _MP_ENVELOPE_SEGMENT segment{};
    if (m_tape.GetCurrent(&segment) != S_OK) return S_OK;
    startTick = BoundTick(converter, segment.rtStart);
    if (startTick >= to) return S_OK;
    endTick = BoundTick(converter, segment.rtEnd);
    if (endTick < from && !seekedAgain) {
      m_tape.SeekTo(ToRefTime(converter, from));
      seekedAgain = true;
      continue;
    }
    break;
  }
  RenderSegments(converter, from, to, startTick, endTick);
  return S_OK;
}

void CEnvelopeSegmentDecimator::CheckBoundStamp(ITimeServer* converter) {
  const CTempoMap* map = converter->GetTempoMap();
  const std::uint64_t stamp = map != nullptr ? map->GetChangeStamp() : 0;
  if (stamp == m_boundStamp) return;
  m_boundStamp = stamp;
  m_boundCount = 0;
  m_boundNext = 0;
  m_sampleSeconds = CTickSecondsCursor(converter);
}

TIME CEnvelopeSegmentDecimator::BoundTick(ITimeServer* converter, REFERENCE_TIME t) {
  for (int i = 0; i < m_boundCount; ++i) {
    if (m_boundTimes[i] == t) return m_boundTicks[i];
  }
  const TIME tick = ToTick(converter, t);
  if (m_boundStamp == 0) return tick;
  m_boundTimes[m_boundNext] = t;
  m_boundTicks[m_boundNext] = tick;
  m_boundNext = (m_boundNext + 1) % kKeptBounds;
  if (m_boundCount < kKeptBounds) ++m_boundCount;
  return tick;
}

bool CEnvelopeSegmentDecimator::RenderIfEmpty(TIME from, TIME to) {
  DecimatorLock lock(this);
  return RenderIfEmptyHeld(from, to);
}

bool CEnvelopeSegmentDecimator::RenderIfEmptyHeld(TIME from, TIME to) {
  if (from >= to || m_tape.GetCount() != 0) return false;
  m_lastTick = to;
  return true;
}

void CEnvelopeSegmentDecimator::RenderSegments(ITimeServer* converter, TIME from, TIME to, TIME firstStart,
                                               TIME firstEnd) {
  CTickSecondsCursor& seconds = m_sampleSeconds;
  bool first = true;
  do {
    _MP_ENVELOPE_SEGMENT segment{};
    if (m_tape.GetCurrent(&segment) != S_OK) return;
    const TIME startTick = first ? firstStart : BoundTick(converter, segment.rtStart);
    const TIME endTick = first ? firstEnd : BoundTick(converter, segment.rtEnd);
    first = false;
    m_lastTick = m_lastTick >= from ? from : std::max(m_lastTick, startTick);

    if (IsInRange(from, to, startTick)) {
      OnDecimatedPoint(segment.valStart, startTick, TRUE);
      m_lastTick = startTick;
      m_lastValue = segment.valStart;
      m_consumed = segment.rtStart;
    } else if (startTick >= to) {
      return;
    }
    if (segment.iCurve == MP_CURVE_JUMP || segment.iCurve == MP_CURVE_SINE) continue;

    // Samples before the range or after it are never sent: start at the first step inside and
    // stop at its end, so a long segment costs only its steps within the range.
    LONGLONG t = m_lastTick;
    if (t < from) t += (static_cast<LONGLONG>(from) - t + m_tickStep - 1) / m_tickStep * m_tickStep;
    const LONGLONG stop = std::min<LONGLONG>(endTick, static_cast<LONGLONG>(to) - 1);
    // A segment that starts and ends at one value has it all along (but for the sign of a zero):
    // after its first sample nothing can move by the minimum step any more.
    const bool flat = segment.valStart == segment.valEnd;
    const SegmentCurve curve(segment);
    // The samples go in runs: their times first, then their values all together, then the
    // minimum-step rule in order.
    TIME ticks[kSampleRun];
    double secondsAt[kSampleRun];
    REFERENCE_TIME times[kSampleRun];
    double values[kSampleRun];
    const int run = flat ? 1 : kSampleRun;
    while (t <= stop) {
      int n = 0;
      for (; t <= stop && n < run; t += m_tickStep) {
        const TIME tick = static_cast<TIME>(t);
        if (!IsInRange(from, to, tick)) continue;
        ticks[n++] = tick;
      }
      for (int pad = n; pad % 8 != 0; ++pad) ticks[pad] = ticks[n - 1];
      // A run under one tempo entry goes in one pass; one that crosses a change tick by tick.
      const SecondsInTempoEntry* entry = n > 0 ? seconds.EntryHolding(ticks[0], ticks[n - 1]) : nullptr;
      if (entry == nullptr || !curve.AtTicks(*entry, m_boundStamp, ticks, m_tickStep, values, n)) {
        for (int i = 0; i < n; ++i) secondsAt[i] = seconds.Seconds(ticks[i]);
        RefTimesOfSeconds(secondsAt, times, n);
        curve.AtEach(times, values, n);
      }
      for (int i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::fabs(v - m_lastValue) > m_minimumStep) {
          OnDecimatedPoint(v, ticks[i], FALSE);
          m_lastValue = v;
          m_lastTick = ticks[i];
        }
      }
      if (flat && n > 0) break;
    }

    if (!IsInRange(from, to, endTick)) return;
    OnDecimatedPoint(segment.valEnd, endTick, TRUE);
    m_consumed = segment.rtEnd;
    m_lastValue = segment.valEnd;
  } while (m_tape.Next() == S_OK);
}

// ---- punch range ----------------------------------------------------------------------------------

namespace {
// A time of the server as a tick of the transport's sequence; -1 without one.
TIME PunchTick(LONGLONG t) {
  ITimeConvert* converter = CEnvelopeSegmentDecimator::TransportConverter();
  return converter != nullptr ? CEnvelopeSegmentDecimator::ToTick(converter, t) : -1;
}
}  // namespace

BOOL CEnvelopeSegmentDecimator::IsPunchedIn() const {
  DecimatorLock lock(this);
  return m_bPunchedIn;
}

TIME CEnvelopeSegmentDecimator::GetPunchInTick() const {
  DecimatorLock lock(this);
  return m_punchInTick;
}

TIME CEnvelopeSegmentDecimator::GetPunchOutTick() const {
  DecimatorLock lock(this);
  return m_punchOutTick;
}

void CEnvelopeSegmentDecimator::BeginPunch(LONGLONG start) {
  const TIME tick = PunchTick(start);
  DecimatorLock lock(this);
  m_punchInTick = tick;
  m_bPunchedIn = TRUE;
}

void CEnvelopeSegmentDecimator::EndPunch(LONGLONG end) {
  const TIME tick = PunchTick(end);
  DecimatorLock lock(this);
  m_punchOutTick = tick;
  m_bPunchedIn = FALSE;
}

void CEnvelopeSegmentDecimator::ForgetPunch() {
  DecimatorLock lock(this);
  m_punchInTick = -1;
  m_punchOutTick = -1;
}

void CEnvelopeSegmentDecimator::SetPunchedIn(BOOL punchedIn) {
  DecimatorLock lock(this);
  m_bPunchedIn = punchedIn;
}
