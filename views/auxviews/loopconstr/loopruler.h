// The loop manager's ruler scale: which beats or sample numbers it labels at a zoom, and where.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

class CLoopZoomState;

namespace kv::loopconstr {

// Every 2^k-th beat is labelled so that a label of `textWidth` pixels fits; 0 (no labels) when a
// beat has no width.
LONGLONG BeatLabelStep(double textWidth, double pixelsPerBeat);

struct RulerMark {
  int x = 0;
  bool major = false;  // a long tick line (samples) or a labelled beat line
  std::string label;   // empty: a tick without label
};

// The beat lines of the visible part of a pane `width` pixels wide: every labelled beat with its
// line and "B<n>" (the beat at tick 0 is B1).
std::vector<RulerMark> BeatMarks(const CLoopZoomState& zoom, double uticksPerSample, int width, double textWidth);

struct SampleSteps {
  LONGLONG major = 0, minor = 0, label = 0;
};
SampleSteps SampleStepsAt(float samplesPerPixel);
// The sample ticks of the visible part, labelled with the sample number at the label step.
std::vector<RulerMark> SampleMarks(const CLoopZoomState& zoom, int width);

}  // namespace kv::loopconstr
