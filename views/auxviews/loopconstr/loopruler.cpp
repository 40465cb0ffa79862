#include "views/auxviews/loopconstr/loopruler.h"

#include <algorithm>
#include <cmath>

#include "views/auxviews/loopconstr/loopzoom.h"

namespace kv::loopconstr {

namespace {
constexpr LONGLONG kTicksPerBeat = 960;
}  // namespace

LONGLONG BeatLabelStep(double textWidth, double pixelsPerBeat) {
  if (!(pixelsPerBeat > 0.0) || !std::isfinite(pixelsPerBeat) || !(textWidth > 0.0)) return 0;
  const double k = std::floor(std::log10(textWidth / pixelsPerBeat) / std::log10(2.0)) + 1.0;
  // Beyond 2^62 beats no label would be in view anyway.
  return 1LL << static_cast<int>(std::min(62.0, std::max(0.0, k)));
}

std::vector<RulerMark> BeatMarks(const CLoopZoomState& zoom, double uticksPerSample, int width, double textWidth) {
  std::vector<RulerMark> out;
  const double ticksPerSample = uticksPerSample / 65536.0;
  const double spp = zoom.GetSamplesPerPixel();
  if (!(ticksPerSample > 0.0) || !(spp > 0.0)) return out;
  const LONGLONG step = BeatLabelStep(textWidth, static_cast<double>(kTicksPerBeat) / ticksPerSample / spp);
  if (step == 0) return out;
  const auto first = static_cast<LONGLONG>(static_cast<double>(zoom.GetFirstVisible()) * ticksPerSample);
  const auto last = static_cast<LONGLONG>(static_cast<double>(zoom.UnitAt(width)) * ticksPerSample);
  LONGLONG beat = first / kTicksPerBeat;
  if (first < 0 && first % kTicksPerBeat != 0) --beat;
  beat = beat < 0 ? 0 : (beat + step - 1) / step * step;
  for (; beat * kTicksPerBeat <= last; beat += step) {
    RulerMark mark;
    mark.x = zoom.PixelOf(static_cast<LONGLONG>(std::floor(static_cast<double>(beat * kTicksPerBeat) / ticksPerSample + 0.5)));
    mark.major = true;
    mark.label = "B" + std::to_string(beat + 1);
    out.push_back(std::move(mark));
  }
  return out;
}

SampleSteps SampleStepsAt(float samplesPerPixel) {
  SampleSteps s;
  s.major = samplesPerPixel <= 0.125f ? 10 : 100;
  for (double scaled = samplesPerPixel; scaled > 1.0; scaled *= 0.1) s.major *= 10;
  s.minor = s.major < 10 ? 1 : s.major / 10;
  s.label = static_cast<double>(s.major) / samplesPerPixel >= 200.0 ? s.major / 4 : s.major;
  return s;
}

std::vector<RulerMark> SampleMarks(const CLoopZoomState& zoom, int width) {
  std::vector<RulerMark> out;
  const SampleSteps s = SampleStepsAt(zoom.GetSamplesPerPixel());
  const LONGLONG first = zoom.GetFirstVisible();
  const LONGLONG last = zoom.UnitAt(width);
  LONGLONG at = first / s.major * s.major;
  if (at > first) at -= s.major;
  for (; at <= last; at += s.minor) {
    RulerMark mark;
    mark.x = zoom.PixelOf(at);
    mark.major = at % s.major == 0;
    if (s.label > 0 && at % s.label == 0) mark.label = std::to_string(at);
    out.push_back(std::move(mark));
  }
  return out;
}

}  // namespace kv::loopconstr
