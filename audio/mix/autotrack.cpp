#include "audio/mix/autotrack.h"

#include <algorithm>

#include "base/mixlaws.h"
#include "platform/win/sync.h"

namespace kv::audio {

namespace {
constexpr LONGLONG kDay = 864000000000LL;
constexpr DWORD kCaptureNow = 1;

// Index of the latest of `count` ascending positions at or before `position`; -1 when none.
template <typename F>
int LatestAtOrBefore(int count, std::int32_t position, F&& positionAt) {
  int lo = 0;
  int hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (positionAt(mid) <= position) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}
}  // namespace

std::int32_t RefTimeToSamples(LONGLONG t, double rate) {
  if (t < 0) return -1;
  return BatchRefTimeToSamples(t, rate);
}

std::int32_t BatchRefTimeToSamples(LONGLONG t, double rate) {
  if (t >= kDay) return kNoTime;
  const double v = rate * static_cast<double>(t) * 1e-7 + 0.5;
  if (v > 2147483647.0) return kNoTime;
  return static_cast<std::int32_t>(v);
}

// ---- CAutoParam ---------------------------------------------------------------------------

CAutoParam::Lock::Lock(CAutoParam* p) : param(p) { p->m_lock.lock(); }
CAutoParam::Lock::~Lock() { param->m_lock.unlock(); }
CAutoParam::ChangeLock::~ChangeLock() {
  if (param->m_owner != nullptr) param->m_owner->OnParamChanged();
}

CAutoParam::CAutoParam() : m_points(sizeof(AutoPoint), 8, 8, FALSE) { m_captured = 0; }

float CAutoParam::Taper(double v) const {
  if (v < m_min) v = m_min;
  if (v > m_max) v = m_max;
  switch (m_kind) {
    case kTaperSwitch:
      return v < 0.5 ? 0.0f : 1.0f;
    case kTaperFader:
      return static_cast<float>(kv::FaderLawGain(v));
    default:
      return static_cast<float>(v);
  }
}

double CAutoParam::Rate() {
  CAutoTrackHost* host = m_owner != nullptr ? m_owner->GetHost() : nullptr;
  return host != nullptr ? static_cast<double>(host->GetSampleRate()) : 0.0;
}

std::int32_t CAutoParam::IndexAtOrBefore(std::int32_t position) {
  return LatestAtOrBefore(Count(), position, [this](int i) { return At(i).position; });
}

float CAutoParam::ValueAt(std::int32_t position, std::int32_t index) {
  if (Count() == 0) return m_currentValue;
  if (index < 0 || index >= Count()) return 0.0f;
  const AutoPoint& p = At(index);
  if (p.curve == 0 || index == Count() - 1) return p.value;
  const AutoPoint& q = At(index + 1);
  const double d = static_cast<double>(q.position) - p.position;
  if (d == 0.0) return p.value;
  const double x = (static_cast<double>(position) - p.position) / d;
  const double delta = static_cast<double>(q.value) - p.value;
  switch (p.curve) {
    case -2:
      return static_cast<float>(p.value + delta * x * x);
    case 1:
    case -1:
      return static_cast<float>(p.value + delta * x);
    case 2:
      return static_cast<float>(q.value - delta * (x - 1.0) * (x - 1.0));
    default:
      return 0.0f;
  }
}

// The envelope's value at a position, the last point's value at or after it, 0 before the first.
float CAutoParam::ValueThere(std::int32_t position) {
  if (Count() == 0) return m_currentValue;
  const std::int32_t i = IndexAtOrBefore(position);
  if (i < 0) return 0.0f;
  return ValueAt(position, i);
}

float CAutoParam::GetValueAt(std::int32_t position) {
  Lock lock(this);
  return ValueThere(position);
}

void CAutoParam::GetRamp(std::int32_t position, std::int32_t index, double* value, double* slope,
                         double* curvature) {
  *slope = 0.0;
  *curvature = 0.0;
  if (index >= 0 && index < Count() - 1 && !m_fixed) {
    const AutoPoint& p = At(index);
    const AutoPoint& q = At(index + 1);
    const double d = static_cast<double>(q.position) - p.position;
    const double x = (static_cast<double>(position) - p.position) / d;
    const double delta = static_cast<double>(q.value) - p.value;
    switch (p.curve) {
      case -2:
        *value = delta * x * x + p.value;
        *slope = (delta / d) * (1.0 / d + 2.0 * x);
        *curvature = 2.0 * delta / (d * d);
        return;
      case 2: {
        const double x1 = x - 1.0;
        const double a = -delta;
        *value = a * x1 * x1 + q.value;
        *slope = (a / d) * (1.0 / d + 2.0 * x1);
        *curvature = 2.0 * a / (d * d);
        return;
      }
      case 1:
      case -1:
        *value = p.value + delta * x;
        *slope = delta / d;
        return;
      case 0:
        *value = p.value;
        return;
      default:
        *value = 0.0;
        return;
    }
  }
  *value = Count() > 0 ? At(Count() - 1).value : Taper(m_baseValue);
}

void CAutoParam::GetValueAndRamp(float* current, double* value, double* slope, double* curvature) {
  Lock lock(this);
  *current = m_fixed ? m_fixedValue : m_currentValue;
  GetRampNow(value, slope, curvature);
}

void CAutoParam::GetRampNow(double* value, double* slope, double* curvature) {
  // The whole read under the lock: an insertion on the automation thread may move the points.
  Lock lock(this);
  if (m_fixed) {
    *value = m_fixedValue;
    *slope = 0.0;
    *curvature = 0.0;
    return;
  }
  GetRamp(m_position, m_cursor, value, slope, curvature);
}

int CAutoParam::InsertPoint(std::int32_t position, bool* inserted) {
  *inserted = false;
  const std::int32_t before = IndexAtOrBefore(position);
  if (before >= 0 && At(before).position == position) return before;
  const int at = before + 1;
  const bool inside = before >= 0 && at < Count();
  AutoPoint point{position, inside ? ValueAt(position, before) : Taper(m_baseValue),
                  before >= 0 ? At(before).curve : 0};
  if (!m_points.InsertAt(at, 1)) return -1;
  At(at) = point;
  *inserted = true;
  if (m_owner != nullptr) m_owner->OnPointAdded(this, position);
  return at;
}

BOOL CAutoParam::SetPoint(const AutoPoint& point) {
  ChangeLock lock(this);
  bool inserted = false;
  const int index = InsertPoint(point.position, &inserted);
  if (index < 0) return FALSE;
  At(index) = point;
  if (inserted && point.position <= m_position) {
    ++m_cursor;
    if (m_follow == 1 && m_cursor >= 0 &&
        (m_cursor == 0 || At(m_cursor).curve != 0 || At(m_cursor).position == m_position)) {
      ReleaseFixed();
    }
  }
  return TRUE;
}

void CAutoParam::ReleaseFixed() {
  if (m_fixed && Count() > 0 && m_cursor != -1) m_fixed = 0;
}

void CAutoParam::FixAtCurrent() {
  if (!m_fixed) {
    m_fixed = 1;
    m_fixedValue = m_currentValue;
  }
}

void CAutoParam::RemovePoints(int first, int n) {
  if (n <= 0 || !m_points.RemoveAt(first, n)) return;
  if (m_cursor >= first + n) {
    m_cursor -= n;
  } else if (m_cursor >= first) {
    m_cursor = first - 1;
  }
  if (m_cursor == -1 && !m_fixed) {
    FixAtCurrent();
    m_follow = 1;
  }
}

void CAutoParam::DropBeforeCursor() {
  if (m_cursor > 0) RemovePoints(0, m_cursor);
}

void CAutoParam::RemoveRange(std::int32_t start, std::int32_t end) {
  ChangeLock lock(this);
  if (start == end || Count() == 0 || start > At(Count() - 1).position || end <= At(0).position) return;
  std::int32_t i1 = IndexAtOrBefore(start);
  std::int32_t i2 = IndexAtOrBefore(end);
  if (i2 >= 0 && At(i2).position == end) --i2;
  if (i1 == 0 && At(0).position == start) i1 = -1;
  const int n = i2 - i1;
  if (n <= 0) return;
  if (i1 >= 0 && At(i1).position != start) {
    const int before = Count();
    SetPoint(AutoPoint{start, ValueAt(start, i1), 0});
    if (Count() > before) ++i1;
  }
  RemovePoints(i1 + 1, n);
}

HRESULT CAutoParam::AddEnvelope(ULONG cSegments, const MP_ENVELOPE_SEGMENT* segments) {
  ChangeLock lock(this);
  if (cSegments == 0) {
    DropBeforeCursor();
    return S_OK;
  }
  const double rate = Rate();
  const MP_ENVELOPE_SEGMENT& last = segments[cSegments - 1];
  const std::int32_t start = BatchRefTimeToSamples(segments[0].rtStart, rate);
  const std::int32_t end = RefTimeToSamples(last.iCurve == MP_CURVE_JUMP ? last.rtStart : last.rtEnd, rate);
  if (m_batchStart > start) {
    m_rewound = 1;
    m_seekedBack = 0;
  } else if (m_rewound) {
    if (!m_seekedBack && Count() > 0) Seek(At(0).position, FALSE);
    m_rewound = 0;
  }
  m_batchStart = start;
  DropBeforeCursor();
  RemoveRange(start, end);
  for (ULONG i = 0; i < cSegments; ++i) {
    const MP_ENVELOPE_SEGMENT& seg = segments[i];
    const std::int32_t s = RefTimeToSamples(seg.rtStart, rate);
    const std::int32_t e = RefTimeToSamples(seg.rtEnd, rate);
    std::int32_t code = 1;
    if (e <= s) {
      code = 0;
    } else if (seg.iCurve == MP_CURVE_JUMP) {
      code = 0;
    } else if (seg.iCurve == MP_CURVE_SQUARE) {
      code = -2;
    } else if (seg.iCurve == MP_CURVE_INVSQUARE) {
      code = 2;
    }
    const float value = code != 0 ? Taper(seg.valStart) : Taper(seg.valEnd);
    if (m_kind == kTaperSwitch && code != 0) {
      SetPoint(AutoPoint{s, Taper(seg.valStart), 0});
      const bool shaped = seg.iCurve == MP_CURVE_LINEAR || seg.iCurve == MP_CURVE_SQUARE ||
                          seg.iCurve == MP_CURVE_INVSQUARE;
      if (shaped && (seg.valStart < 0.5f) != (seg.valEnd < 0.5f)) {
        const double f = (static_cast<double>(seg.valStart) - 0.5) / (static_cast<double>(seg.valStart) - seg.valEnd);
        const auto crossing = static_cast<LONGLONG>(seg.rtStart + f * static_cast<double>(seg.rtEnd - seg.rtStart));
        SetPoint(AutoPoint{RefTimeToSamples(crossing, rate), Taper(seg.valEnd), 0});
      }
      continue;
    }
    SetPoint(AutoPoint{s, value, code});
    if (code != 0) {
      const std::int32_t at = IndexAtOrBefore(e);
      if (at < 0 || At(at).position != e) SetPoint(AutoPoint{e, Taper(seg.valEnd), 0});
    }
  }
  return S_OK;
}

void CAutoParam::Normalise() {
  if (Count() > 0) {
    At(Count() - 1).curve = 0;
  } else {
    m_batchStart = 0;
    m_rewound = 0;
    m_seekedBack = 0;
    FixAtCurrent();
  }
}

HRESULT CAutoParam::FlushEnvelope(REFERENCE_TIME rtStart, REFERENCE_TIME rtEnd) {
  {
    ChangeLock lock(this);
    const double rate = Rate();
    std::int32_t start = BatchRefTimeToSamples(rtStart, rate);
    const std::int32_t end = RefTimeToSamples(rtEnd, rate);
    if (start == 0 && Count() > 0 && At(0).position < 0) start = At(0).position;
    RemoveRange(start, end);
    Normalise();
  }
  // Outside the lock: the rebuild takes every parameter's lock in turn.
  if (m_owner != nullptr) m_owner->RebuildChangeIndex();
  return S_OK;
}

void CAutoParam::SetValue(double v) {
  ChangeLock lock(this);
  m_fixed = 1;
  m_fixedValue = Taper(v);
  if (m_cursor == -1) m_currentValue = m_fixedValue;
}

void CAutoParam::SetBaseValue(double v) {
  ChangeLock lock(this);
  m_baseValue = static_cast<float>(v);
  m_currentValue = Taper(v);
  Normalise();
}

void CAutoParam::SetTaper(float min, float max, std::int32_t kind) {
  ChangeLock lock(this);
  m_min = min;
  m_max = max;
  m_kind = kind;
  SetBaseValue(m_baseValue);
}

float CAutoParam::GetValue() {
  Lock lock(this);
  return m_fixed ? m_fixedValue : m_currentValue;
}

BOOL CAutoParam::IsSteady() {
  Lock lock(this);
  if (m_cursor < 0 || m_cursor >= Count() - 1) return TRUE;
  return At(m_cursor).value == At(m_cursor + 1).value ? TRUE : FALSE;
}

bool CAutoParam::InValidWindow() const {
  return m_windowStart >= 0 && m_windowEnd > m_windowStart && m_position >= m_windowStart &&
         m_position < m_windowEnd;
}

void CAutoParam::FollowAgain() {
  if (m_cursor != -1) ReleaseFixed();
  m_follow = 1;
}

void CAutoParam::CheckWindow() {
  if (m_flags.inWindow) {
    if (InValidWindow()) return;
    m_flags.inWindow = 0;
    if (m_captured == 0) {
      if (Count() > 0) ReleaseFixed();
      m_follow = 1;
    }
  } else if (InValidWindow()) {
    m_flags.inWindow = 1;
    m_follow = 0;
    FixAtCurrent();
  }
}

bool CAutoParam::Seek(std::int32_t time, BOOL relative) {
  Lock lock(this);
  const std::int32_t old = m_cursor;
  if (!relative) {
    if (time < m_position) m_seekedBack = 1;
    m_position.store(std::max<std::int32_t>(time, 0), std::memory_order_relaxed);
    m_cursor = IndexAtOrBefore(m_position);
    if (m_cursor == -1) FixAtCurrent();
  } else {
    const std::int64_t moved = static_cast<std::int64_t>(m_position) + time;
    m_position.store(static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, kNoTime)),
                     std::memory_order_relaxed);
    while (m_cursor + 1 < Count() && At(m_cursor + 1).position <= m_position) ++m_cursor;
    while (m_cursor >= 0 && At(m_cursor).position > m_position) --m_cursor;
  }
  if (m_cursor != -1 && m_cursor != old && m_follow == 1) ReleaseFixed();
  if (m_cursor == -1) {
    FixAtCurrent();
  } else {
    m_currentValue = ValueAt(m_position, m_cursor);
  }
  CheckWindow();
  const bool window = m_windowStart >= 0 && m_windowEnd > m_windowStart;
  const bool idle = Count() == 0 && m_captured == 0 && !window && m_fixed != 0;
  m_idle.store(idle, std::memory_order_release);
  return idle;
}

void CAutoParam::BeginCapture(REFERENCE_TIME rt, DWORD flags) {
  ChangeLock lock(this);
  if (flags & kCaptureNow) {
    m_flags.held = 1;
    m_follow = 0;
    FixAtCurrent();
    return;
  }
  m_windowStart = RefTimeToSamples(rt, Rate());
  CheckWindow();
}

void CAutoParam::EndCapture(REFERENCE_TIME rt, DWORD flags) {
  ChangeLock lock(this);
  if (flags & kCaptureNow) {
    if (!m_flags.held) return;
    m_flags.held = 0;
    if (m_flags.inWindow) return;
    // On a step the held value stays until the next point; on a ramp the envelope takes over.
    if (m_cursor != -1 && At(m_cursor).curve != 0) ReleaseFixed();
    m_follow = 1;
    return;
  }
  m_windowEnd = RefTimeToSamples(rt, Rate());
  if (m_flags.inWindow) {
    if (InValidWindow()) return;
    m_flags.inWindow = 0;
    if (m_flags.held) return;
    FollowAgain();
  } else {
    CheckWindow();
  }
}

int CAutoParam::GetPointCount() {
  Lock lock(this);
  return Count();
}

AutoPoint CAutoParam::GetPoint(int index) {
  Lock lock(this);
  return At(index);
}

std::int32_t CAutoParam::GetCursor() {
  Lock lock(this);
  return m_cursor;
}

std::int32_t CAutoParam::GetPosition() {
  Lock lock(this);
  return m_position;
}

BOOL CAutoParam::IsFixed() {
  Lock lock(this);
  return m_fixed ? TRUE : FALSE;
}

BOOL CAutoParam::IsFollowing() {
  Lock lock(this);
  return m_follow == 1 ? TRUE : FALSE;
}

BOOL CAutoParam::IsRewound() {
  Lock lock(this);
  return m_rewound ? TRUE : FALSE;
}

BOOL CAutoParam::IsCaptured() {
  Lock lock(this);
  return m_captured != 0 ? TRUE : FALSE;
}

void CAutoParam::Attach(CAutoTrackBase* owner) {
  ChangeLock lock(this);
  m_owner = owner;
  if (owner != nullptr) {
    for (int i = 0; i < Count(); ++i) owner->OnPointAdded(this, At(i).position);
  }
}

// ---- CAutoTrack ---------------------------------------------------------------------------

CAutoTrack::CAutoTrack(CAutoTrackHost* host)
    : m_host(host), m_live(std::make_unique<CPtrSet>(16, 16, FALSE)), m_aside(std::make_unique<CPtrSet>(16, 16, FALSE)) {}

CAutoTrack::~CAutoTrack() = default;

void CAutoTrack::AddAside(std::int32_t position) {
  if (m_asideState == kAsideStale) {
    // The aside copy holds an older index since the last swap: bring it up to date first.
    m_aside->RemoveAll();
    for (int i = 0; i < m_live->GetCount(); ++i) m_aside->Add(m_live->GetAt(i), FALSE);
  }
  m_aside->Add(position, FALSE);
  m_asideState = kAsideNewer;
}

void CAutoTrack::OnPointAdded(CAutoParam*, std::int32_t position) {
  std::lock_guard<std::mutex> guard(m_asideLock);
  AddAside(position);
}

void CAutoTrack::RebuildChangeIndex() {
  {
    std::lock_guard<std::mutex> guard(m_asideLock);
    ++m_building;
    m_aside->RemoveAll();
    m_asideState = kAsideNewer;
  }
  // Each parameter's lock comes before the index lock, as on the adding path.
  for (auto& param : m_params) {
    param->ForEachPosition([this](std::int32_t position) {
      std::lock_guard<std::mutex> guard(m_asideLock);
      AddAside(position);
    });
  }
  std::lock_guard<std::mutex> guard(m_asideLock);
  if (m_captureStart >= 0 && m_captureEnd > m_captureStart) {
    AddAside(m_captureStart);
    AddAside(m_captureEnd);
  }
  --m_building;
  m_asideState = kAsideNewer;
}

void CAutoTrack::SwapInAside() {
  // Never waits: a writer in progress leaves the swap to the next block.
  std::unique_lock<std::mutex> guard(m_asideLock, std::try_to_lock);
  if (!guard.owns_lock() || m_building != 0 || m_asideState != kAsideNewer) return;
  std::swap(m_live, m_aside);
  m_asideState = kAsideStale;
}

void CAutoTrack::FindIndexCursor() {
  m_indexCursor = LatestAtOrBefore(m_live->GetCount(), m_currentTime,
                                   [this](int i) { return static_cast<std::int32_t>(m_live->GetAt(i)); });
}

HRESULT CAutoTrack::AddParam(double initialValue) {
  auto param = std::make_unique<CAutoParam>();
  param->SetBaseValue(initialValue);
  if (m_params.size() == m_params.capacity()) {
    const size_t step = std::clamp<size_t>(m_params.size() / 8, 4, 1024);
    m_params.reserve(m_params.size() + step);
  }
  m_params.push_back(std::move(param));
  m_params.back()->Attach(this);
  return S_OK;
}

HRESULT CAutoTrack::SetTime(std::int32_t time, BOOL relative) {
  const std::int64_t t = relative ? static_cast<std::int64_t>(m_currentTime) + time : time;
  const auto now = static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, kNoTime));
  // Read before the seeks: a change while they run is seen by the next block.
  const std::uint32_t changes = m_changes.load(std::memory_order_acquire);
  const bool unchanged = changes == m_seekedChanges;
  // A block starting where the last one ended, with no parameter changed since, would seek every
  // parameter to where it stands already.
  const bool still = !relative && time >= 0 && now == m_currentTime && m_inStep && unchanged;
  // Forward from where all stood, nothing changed since: idle parameters only move. Parameters
  // change only under their change lock, which counts the change.
  const bool forward = (relative || time >= 0) && now > m_currentTime && m_inStep && unchanged &&
                       m_idle.size() == m_params.size();
  m_currentTime = now;
  SwapInAside();
  FindIndexCursor();
  if (still) return S_FALSE;
  bool all = true;
  if (forward) {
    for (size_t i = 0; i < m_params.size(); ++i) {
      if (m_idle[i] != 0) {
        m_params[i]->AdvanceIdle(now);
      } else {
        m_idle[i] = m_params[i]->Seek(time, relative) ? 1 : 0;
        all = all && m_idle[i] != 0;
      }
    }
    m_allIdle.store(all, std::memory_order_release);
    return S_FALSE;
  }
  m_idle.resize(m_params.size());
  for (size_t i = 0; i < m_params.size(); ++i) {
    m_idle[i] = m_params[i]->Seek(time, relative) ? 1 : 0;
    all = all && m_idle[i] != 0;
  }
  m_allIdle.store(all, std::memory_order_release);
  if (relative) {
    // Moved together: still in step if they were and nothing changed (no parameter was added).
    m_inStep = m_inStep && unchanged;
  } else {
    m_inStep = true;
    m_seekedChanges = changes;
  }
  return S_FALSE;
}

std::int32_t CAutoTrack::LastChangeTime() const {
  if (m_live->GetCount() == 0) return kNoTime;
  if (m_indexCursor < 0) return 0;
  return static_cast<std::int32_t>(m_live->GetAt(m_indexCursor));
}

std::int32_t CAutoTrack::NextChangeTime() const {
  if (m_live->GetCount() == 0 || m_indexCursor >= m_live->GetCount() - 1) return kNoTime;
  return static_cast<std::int32_t>(m_live->GetAt(m_indexCursor + 1));
}

void CAutoTrack::CaptureBound(std::int32_t* bound, REFERENCE_TIME rt) {
  const double rate = m_host != nullptr ? static_cast<double>(m_host->GetSampleRate()) : 0.0;
  *bound = RefTimeToSamples(rt, rate);
  if (m_captureStart < 0 || m_captureStart >= m_captureEnd) {
    RebuildChangeIndex();
  } else {
    std::lock_guard<std::mutex> guard(m_asideLock);
    AddAside(*bound);
  }
}

void CAutoTrack::BeginCapture(int index, REFERENCE_TIME rt, DWORD flags) {
  if (!(flags & kCaptureNow)) CaptureBound(&m_captureStart, rt);
  GetParam(index)->BeginCapture(rt, flags);
}

void CAutoTrack::EndCapture(int index, REFERENCE_TIME rt, DWORD flags) {
  if (!(flags & kCaptureNow)) CaptureBound(&m_captureEnd, rt);
  GetParam(index)->EndCapture(rt, flags);
}

}  // namespace kv::audio
