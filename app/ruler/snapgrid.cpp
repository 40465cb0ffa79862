#include "app/ruler/snapgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

#include "app/document/korvantadoc.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

// ---- landmark list ----------------------------------------------------------------------------

HRESULT CSnapPointList::Add(const CXTime& time) {
  try {
    m_items.push_back(time.GetUTicks());
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  if (m_converter == nullptr) m_converter = time.GetConverter();
  return S_OK;
}

LONGLONG CSnapPointList::Nearest(LONGLONG t) const {
  const int n = GetCount();
  if (n == 0) return t;
  if (n == 1) return GetUTicks(0);
  auto key = [this](int i) { return GetUTicks(i); };
  int lo = 0;
  int hi = n;
  int mid = n / 2;
  for (;;) {
    const LONGLONG at = key(mid);
    if (at == t) break;
    if (at < t) {
      lo = mid;
    } else {
      hi = mid;
    }
    mid = (lo + hi) / 2;
    if (mid == lo || mid == hi) break;
  }
  if (mid == n - 1) return key(mid);
  const LONGLONG d1 = t - key(mid);
  const LONGLONG d2 = key(mid + 1) - t;
  return d1 >= d2 ? key(mid + 1) : key(mid);
}

// ---- grid -------------------------------------------------------------------------------------

CSnapGrid::CSnapGrid(BOOL offerNone, BOOL offerEvents) : m_bOfferNone(offerNone), m_bOfferEvents(offerEvents) {}

CSnapGrid::~CSnapGrid() = default;

CSeq* CSnapGrid::GetSeq() const { return m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr; }

ITimeConvert* CSnapGrid::GetConverter() const {
  CSeq* seq = GetSeq();
  return seq != nullptr ? seq->GetTimeServer() : nullptr;
}

void CSnapGrid::SetMode(int mode) {
  m_nMode = mode;
  m_points.Clear();
}

LONGLONG CSnapGrid::RoundToSample(LONGLONG t) const {
  ITimeConvert* converter = GetConverter();
  if (converter == nullptr) return t;
  const CXTime time(converter, XTimeUTicks{t});
  CXTime back(converter);
  back.SetSamples(time.GetSamples(nullptr, 0), 0);
  return back.GetUTicks();
}

bool CSnapGrid::MeasureAround(int ticks, TIME* start, TIME* next) const {
  CSeq* seq = GetSeq();
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return false;
  const int measure = meters->TicksToMeasure(ticks);
  meters->MBTToTicks(start, measure, 1, 0);
  meters->GetNextMeasureTick(ticks, next);
  return true;
}

int CSnapGrid::SnapMusicalTicks(int ticks) const {
  if (ticks < 0) ticks = 0;
  if (!m_bOn || m_nResolution < 2) return ticks;
  TIME ms = 0;
  TIME next = 0;
  if (!MeasureAround(ticks, &ms, &next)) return ticks;
  LONGLONG r = m_nResolution;
  if (r == kOneMeasure) r = static_cast<LONGLONG>(next) - ms;
  if (r < 1) return ticks;
  LONGLONG s = ms + ((static_cast<LONGLONG>(ticks) - ms + r / 2) / r) * r;
  if (s >= next) s = next;
  return static_cast<int>(s);
}

LONGLONG CSnapGrid::SnapAbsolute(LONGLONG t) const {
  if (m_rtInterval < 2) return t;
  ITimeConvert* converter = GetConverter();
  if (converter == nullptr) return t;
  const CXTime time(converter, XTimeUTicks{t});
  const double r = static_cast<double>(time.GetRefTime());
  const double interval = static_cast<double>(m_rtInterval);
  const double k = std::trunc(r / interval + 0.5);
  CXTime snapped(converter);
  snapped.SetSeconds(k * interval * 1e-7);
  return snapped.GetUTicks();
}

LONGLONG CSnapGrid::SnapTime(LONGLONG t) {
  if (!m_bOn || m_nResolution < 2) return RoundToSample(t);
  switch (m_nMode) {
    case kMusical:
      return static_cast<LONGLONG>(SnapMusicalTicks(UTicksToTicks(t))) * kUTicksPerTick;
    case kSamples:
    case kSeconds:
    case kFrames:
      return SnapAbsolute(t);
    case kMarkers:
    case kEvents:
    case kClips: {
      const LONGLONG s = m_points.Nearest(t);
      return s > 0 ? s : 0;
    }
    default:
      return t;
  }
}

int CSnapGrid::Snap(int ticks) {
  if (!m_bOn || m_nResolution < 2) return ticks;
  return UTicksToTicks(SnapTime(static_cast<LONGLONG>(ticks) * kUTicksPerTick));
}

LONGLONG CSnapGrid::SnapIfNear(LONGLONG t, int count, LONGLONG unit) {
  const LONGLONG s = SnapTime(t);
  const LONGLONG reach = static_cast<LONGLONG>(count) * unit;
  return std::llabs(s - t) <= reach ? s : RoundToSample(t);
}

int CSnapGrid::SnapTicksIfNear(int ticks, int count, LONGLONG unit) {
  const int s = Snap(ticks);
  const LONGLONG reach = static_cast<LONGLONG>(count) * unit;
  return std::llabs(static_cast<LONGLONG>(s) - ticks) <= reach ? s : ticks;
}

int CSnapGrid::GetGridStep(int ticks) {
  if (!m_bOn || m_nResolution < 2) return 0;
  TIME ms = 0;
  TIME next = 0;
  if (!MeasureAround(ticks, &ms, &next)) return 0;
  const LONGLONG measure = static_cast<LONGLONG>(next) - ms;
  if (m_nMode == kMusical) return static_cast<int>(std::min<LONGLONG>(m_nResolution, measure));
  ITimeConvert* converter = GetConverter();
  if (converter == nullptr) return 0;
  CXTime step(converter);
  step.SetSeconds(static_cast<double>(m_rtInterval) * 1e-7);
  return static_cast<int>(std::min<LONGLONG>(UTicksToTicks(step.GetUTicks()), measure));
}

// ---- landmarks ----------------------------------------------------------------------------------

void CSnapGrid::BuildMarkers() {
  CSeq* seq = GetSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr) return;
  ITimeConvert* converter = GetConverter();
  m_points.Reserve(static_cast<std::size_t>(markers->GetCount()));
  for (int i = 0; i < markers->GetCount(); ++i) {
    m_points.Add(CXTime(converter, XTimeUTicks{markers->GetMarkerTime(markers->GetAt(i))}));
  }
}

namespace {
// Kinds whose end is a landmark as well as their start: notes, audio, hairpins and shapes.
bool KindHasEnd(int kind) { return kind == 0x90 || kind == 4 || kind == 6 || kind == 10; }
}  // namespace

void CSnapGrid::BuildTrackPoints(int trackId) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  CTypedCollection<CTrack*>* tracks = seq->GetChildren();
  CTrack* track = nullptr;
  for (int i = 0; tracks != nullptr && i < tracks->GetCount(); ++i) {
    CTrack* candidate = tracks->GetItem(i);
    if (candidate != nullptr && candidate->GetId() == trackId) {
      track = candidate;
      break;
    }
  }
  if (track == nullptr) return;
  ITimeConvert* converter = GetConverter();
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    if (stream == nullptr) continue;
    if (m_nMode == kClips) {
      m_points.Add(stream->GetStart());
      m_points.Add(stream->GetEnd());
      continue;
    }
    const int count = stream->GetEventCount();
    m_points.Reserve(static_cast<std::size_t>(m_points.GetCount() + 2 * count));
    for (int e = 0; e < count; ++e) {
      LONGLONG start = 0;
      const CEvent* event = stream->GetEventAtUTicks(e, &start);
      m_points.Add(CXTime(converter, XTimeUTicks{start}));
      if (KindHasEnd(event->GetKind())) {
        const CXTime at(converter, XTimeUTicks{start});
        CXTime duration(converter);
        event->GetDurationXTime(&duration, converter, 0);
        m_points.Add(CXTime(converter, XTimeUTicks{start + duration.GetUTicks(&at)}));
      }
    }
  }
}

void CSnapGrid::BuildPointList(int trackId) {
  m_bPointsBuilt = TRUE;
  m_nPointsKey = trackId;
  m_points.Clear();
  if (m_pDoc == nullptr) return;
  if (m_nMode == kMarkers) {
    BuildMarkers();
  } else {
    BuildTrackPoints(trackId);
  }
  m_points.Sort();
}

void CSnapGrid::RebuildMarkerPoints() {
  m_points.Clear();
  if (m_nMode != kMarkers || m_pDoc == nullptr) return;
  BuildMarkers();
  m_points.Sort();
}

void CSnapGrid::UpdatePointList(int trackId) {
  if (m_bPointsBuilt && m_nPointsKey != trackId && (m_nMode == kEvents || m_nMode == kClips)) BuildPointList(trackId);
}

// ---- zero crossings -----------------------------------------------------------------------------

void CSnapGrid::SetZeroCrossing(BOOL on) {
  m_bZeroCrossing = on ? TRUE : FALSE;
  if (!m_bZeroCrossing) {
    m_pZeroCrossBuf.reset();
  } else if (m_pZeroCrossBuf == nullptr) {
    m_pZeroCrossBuf.reset(new (std::nothrow) std::int32_t[kZeroCrossBufEntries]);
  }
}

namespace {

// Zero counts as non-positive.
bool Positive(std::int32_t s) { return s > 0; }

// The first crossing at or after i0 (forward) or at or before it (backward) in one channel of
// frames [0, n); -1 when there is none. at(i) reads the channel's sample of frame i.
template <class At>
int SearchForward(const At& at, int i0, int n) {
  for (int i = i0; i < n; ++i) {
    if (at(i) == 0) return i;
    if (i < n - 1 && Positive(at(i)) != Positive(at(i + 1))) return i;
  }
  return -1;
}

template <class At>
int SearchBackward(const At& at, int i0) {
  for (int i = i0; i >= 0; --i) {
    if (at(i) == 0) return i;
    if (i > 0 && Positive(at(i)) != Positive(at(i - 1))) return i;
  }
  return -1;
}

}  // namespace

int CSnapGrid::FindZeroCrossing(const CAudEvent* clip, int p) {
  if (!m_bZeroCrossing || clip == nullptr || m_pZeroCrossBuf == nullptr) return p;
  const LONG duration = clip->GetDuration();
  // A position outside the clip would start a search outside the samples that are read.
  if (p < 0 || p >= duration) return p;
  const LONG lo = p - kZeroCrossReach <= 0 ? 0 : p - kZeroCrossReach;
  const LONG hi = p + kZeroCrossReach < duration ? p + kZeroCrossReach : duration;
  if (hi <= lo) return p;
  const unsigned channels = clip->GetInterleave() == 2 ? 2 : 1;
  if (clip->GetInterleave() > 2) return p;
  std::int32_t* buf = m_pZeroCrossBuf.get();
  if (!clip->GetWaveDataLong(lo, hi, reinterpret_cast<LONG*>(buf))) return p;
  const int i0 = p - lo;
  const int n = hi - lo;

  if (channels == 1) {
    auto at = [buf](int i) { return buf[i]; };
    const int forward = SearchForward(at, i0, n);
    const int backward = SearchBackward(at, i0);
    if (forward < 0 && backward < 0) return p;
    if (forward < 0) return lo + backward;
    if (backward < 0) return lo + forward;
    return (forward - i0) >= (i0 - backward) ? lo + backward : lo + forward;
  }

  // Stereo: candidates in the order forward 0, forward 1, backward 0, backward 1; each scored by
  // how quiet the other channel is at the same frame.
  int candidates[4];
  for (int c = 0; c < 2; ++c) {
    auto at = [buf, c](int i) { return buf[2 * i + c]; };
    candidates[c] = SearchForward(at, i0, n);
    candidates[2 + c] = SearchBackward(at, i0);
  }
  int best = -1;
  LONGLONG bestScore = 0;
  for (int k = 0; k < 4; ++k) {
    const int index = candidates[k];
    if (index <= 0) continue;
    const int other = 1 - (k % 2);
    const LONGLONG score = -std::llabs(static_cast<LONGLONG>(buf[2 * index + other]));
    if (best < 0 || score > bestScore ||
        (score == bestScore && std::abs(index - i0) < std::abs(best - i0))) {
      best = index;
      bestScore = score;
    }
  }
  return best < 0 ? p : lo + best;
}
