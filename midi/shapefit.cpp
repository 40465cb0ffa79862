#include "midi/shapefit.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "base/waitcursor.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/shape_thinning.h"

namespace kv::midi {

namespace {

constexpr double kStep = 0.005;         // the fit's time step and the ramp after a hold
constexpr double kGapTolerance = 0.00525;
constexpr double kShortestHold = 0.01;  // shorter gaps become one segment

double CurveValue(int curve, double t, double length, double v0, double v1) {
  double out = v0;
  (void)EvaluateShapeCurve(&out, t, curve, 0.0, length, v0, v1);
  return out;
}

}  // namespace

int FitShapeCurve(IShapePoints& points, int* n) {
  static constexpr int kCurves[3] = {kCurveLinear, kCurveSlowStart, kCurveFastStart};
  int result = 1;
  while (*n >= 2) {
    const CoordPair first = points.At(0);
    const CoordPair last = points.At(*n - 1);
    double error[3] = {0.0, 0.0, 0.0};
    int k = 0;
    double t = kStep;
    if (const CoordPair second = points.At(1); second.time < kStep) {
      t = second.time;
      k = 1;
    }
    double weight = 200.0 * t;
    bool refit = false;
    for (;;) {
      const double y = points.At(k).value;
      for (int c = 0; c < 3; ++c) {
        const double d = y - CurveValue(kCurves[c], t, last.time, first.value, last.value);
        error[c] += d * d * weight;
      }
      const double limit = t > 0.0 ? 0.025 / t : std::numeric_limits<double>::infinity();
      if (error[0] > limit && error[1] > limit && error[2] > limit) {
        *n = std::min(k + 1, *n - 1);
        refit = true;
        break;
      }
      if (k == *n - 1) break;
      double step = kStep;
      const double gap = points.At(k + 1).time - t;
      if (gap <= kGapTolerance) {
        ++k;
        step = gap;
      }
      weight = 200.0 * step;
      t += step;
    }
    if (refit) continue;
    if (error[0] < error[1] && error[0] < error[2]) return kCurveLinear;
    return error[1] < error[2] ? kCurveSlowStart : kCurveFastStart;
  }
  return result;
}

namespace {

// One shape event of the range, read in seconds.
struct Seg {
  CEvent event;
  double start = 0.0;
  double end = 0.0;

  CShapeEvent* Shape() const { return event.GetShape(); }
  bool IsJump() const { return Shape()->GetCurve() == kCurveJump; }
  // A shape with a length that ends a run.
  bool Breaks() const { return !IsJump() && !Shape()->GetDuration().IsZero(); }
  double StartValue() const { return Shape()->GetStartValue(); }
  double EndValue() const { return Shape()->GetEndValue(); }
};

// A time of the shape's start form at seconds.
CXTime AtSeconds(const CShapeEvent* shape, double seconds) {
  CXTime time(shape->GetStart().GetConverter());
  time.SetSeconds(seconds);
  if (shape->GetStart().IsUTicks()) time.ConvertToUTicks(nullptr);
  return time;
}

Seg Read(CEvent event) {
  Seg seg{std::move(event)};
  const CShapeEvent* shape = seg.Shape();
  seg.start = shape->GetStart().GetSeconds();
  seg.end = shape->GetEndTime().GetSeconds();
  return seg;
}

void MoveStart(Seg* seg, double seconds) {
  const CXTime at = AtSeconds(seg->Shape(), seconds);
  seg->event.SetXTimeRaw(at);
  seg->Shape()->SetStart(at);
  seg->start = seconds;
  if (seg->IsJump()) seg->end = seconds;
}

void SetEnd(Seg* seg, double seconds) {
  CShapeEvent* shape = seg->Shape();
  const CXTime end = AtSeconds(shape, seconds);
  shape->SetDuration(end - shape->GetStart());
  seg->end = seconds;
}

// A new shape from a copy of the anchor's, starting where the anchor ends with its end value.
Seg Follower(const Seg& anchor, bool jump) {
  CShapeEvent* copy = CShapeEvent::Clone(anchor.Shape());
  if (copy == nullptr) throw std::bad_alloc();
  const double value = anchor.EndValue();
  if (jump) copy->SetCurve(kCurveJump);
  copy->SetStartValue(value);
  if (jump) copy->SetEndValue(value);
  Seg seg{CEvent(*copy)};
  CShapeEvent::Destroy(copy);
  seg.start = seg.end = anchor.start;
  MoveStart(&seg, anchor.end);
  if (!jump) SetEnd(&seg, anchor.end);
  return seg;
}

// The run of an anchor: its own point, then the jumps after it up to the first shape with a
// length, read as the fit asks.
class Run final : public IShapePoints {
 public:
  Run(const Seg& anchor, const std::vector<Seg>& in, int next)
      : m_in(in), m_next(next), m_t0(anchor.end), m_v0(anchor.IsJump() ? anchor.StartValue() : anchor.EndValue()) {}
  CoordPair At(int k) override {
    if (k == 0) return {0.0, m_v0};
    const Seg& seg = m_in[m_next + k - 1];
    return {seg.start - m_t0, seg.StartValue()};
  }

 private:
  const std::vector<Seg>& m_in;
  int m_next;
  double m_t0;
  double m_v0;
};

std::vector<Seg> Rewrite(std::vector<Seg> in) {
  const int c = static_cast<int>(in.size());
  // breakAt[j]: the first shape with a length at or after j.
  std::vector<int> breakAt(c + 1, c);
  for (int j = c - 1; j >= 0; --j) breakAt[j] = in[j].Breaks() ? j : breakAt[j + 1];

  std::vector<Seg> out;
  out.reserve(in.size());
  Seg anchor = std::move(in[0]);
  int next = 1;
  while (next < c) {
    // A curve that already reaches the next shape with a length hands over to it: that shape
    // is left as it is.
    if (!anchor.IsJump() && in[next].Breaks() && anchor.end >= in[next].start) {
      out.push_back(std::move(anchor));
      anchor = std::move(in[next++]);
      continue;
    }
    const int length = 1 + (breakAt[next] - next);
    int n = length;
    Run run(anchor, in, next);
    int code = FitShapeCurve(run, &n);
    const Seg& last = in[next + std::max(n - 1, 1) - 1];
    const double lastTime = last.start;
    const double lastValue = last.StartValue();
    if (n == 1) {
      const double gap = lastTime - anchor.end;
      if (!anchor.IsJump()) {
        Seg jump = Follower(anchor, true);
        out.push_back(std::move(anchor));
        anchor = std::move(jump);
      }
      if (gap >= kShortestHold) {
        anchor.Shape()->SetCurve(kCurveLinear);
        anchor.Shape()->SetEndValue(anchor.StartValue());
        SetEnd(&anchor, anchor.start + gap - kStep);
      }
      n = 2;
      code = kCurveLinear;
    }
    if (!anchor.IsJump()) {
      Seg following;
      if (!in[next].IsJump()) {
        following = Follower(anchor, false);
        code = kCurveLinear;
      } else {
        following = std::move(in[next++]);
        following.Shape()->SetStartValue(anchor.EndValue());
        MoveStart(&following, anchor.end);
      }
      out.push_back(std::move(anchor));
      anchor = std::move(following);
      --n;
    }
    anchor.Shape()->SetCurve(code);
    anchor.Shape()->SetEndValue(lastValue);
    SetEnd(&anchor, lastTime);
    // The points the segment now covers go; a shape with a length never does.
    for (int k = 0; k < n - 1 && next < c && !in[next].Breaks(); ++k) ++next;
  }
  out.push_back(std::move(anchor));
  for (; next < c; ++next) out.push_back(std::move(in[next]));
  return out;
}

class EngineShapeThinning final : public IShapeThinning {
 public:
  HRESULT MidiControllersToShapes(CStream* stream, int first, int count) override {
    return RewriteControllerShapes(stream, first, count);
  }
};

EngineShapeThinning g_thinning;

}  // namespace

HRESULT RewriteControllerShapes(CStream* stream, int first, int count) {
  if (count == 0) return S_OK;
  if (count < 0) return E_INVALIDARG;
  if (stream == nullptr) return E_POINTER;
  kv::CWaitCursorScope wait;
  stream->UnlinkOtherSequences();
  if (first < 0 || first + count > stream->GetEventCount()) return E_INVALIDARG;
  std::vector<Seg> in;
  in.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) {
    CEvent event = stream->GetEventCopy(i);
    if (event.GetShape() == nullptr) return E_INVALIDARG;
    in.push_back(Read(std::move(event)));
  }
  std::vector<Seg> out;
  try {
    out = Rewrite(std::move(in));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  // The rewritten events replace the range in place; the rest is inserted or removed at its end.
  CBulkLoadScope bulk;
  const int kept = std::min(count, static_cast<int>(out.size()));
  for (int k = 0; k < kept; ++k) {
    stream->PlaceEvent(&out[k].event);
    stream->SetEventAt(first + k, &out[k].event);
  }
  if (count > kept) stream->RemoveEvents(first + kept, count - kept, 0);
  for (int k = kept; k < static_cast<int>(out.size()); ++k) {
    stream->PlaceEvent(&out[k].event);
    stream->InsertEventAt(first + k, &out[k].event);
  }
  return S_OK;
}

void InstallShapeThinning() { SetShapeThinning(&g_thinning); }

void RemoveShapeThinning() {
  if (&ShapeThinning() == &g_thinning) SetShapeThinning(nullptr);
}

}  // namespace kv::midi
