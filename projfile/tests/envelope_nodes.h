// The nodes of an envelope stream, for the tests of converted envelopes.
#pragma once

#include <vector>

#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/xtime.h"

namespace kvtest {

// In stream order; -1 for an event that is no shape.
inline std::vector<double> NodeValues(CStream* stream) {
  std::vector<double> values;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const CShapeEvent* shape = stream->GetChildAt(i)->GetShape();
    values.push_back(shape != nullptr ? shape->GetStartValue() : -1.0);
  }
  return values;
}

// A shape node as the stream holds it: times in UTicks.
struct EnvelopeNode {
  LONGLONG start, end;
  double from, to;
  int curve;
};
// The shape nodes in stream order; none for a null stream.
inline std::vector<EnvelopeNode> Nodes(CStream* stream) {
  std::vector<EnvelopeNode> out;
  for (int i = 0; stream != nullptr && i < stream->GetEventCount(); ++i) {
    const CShapeEvent* shape = stream->GetChildAt(i)->GetShape();
    if (shape == nullptr) continue;
    const LONGLONG start = stream->GetEventCopy(i).GetTimeUTicks();
    // A length in seconds counts from the node's start.
    const CXTime from(stream->GetTimeConverter(), XTimeUTicks{start});
    out.push_back({start, start + shape->GetStoredDuration().GetUTicks(&from), shape->GetStartValue(),
                   shape->GetEndValue(), shape->GetCurve()});
  }
  return out;
}

}  // namespace kvtest
