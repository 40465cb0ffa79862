// The start values of an envelope stream's nodes, for the tests of converted envelopes.
#pragma once

#include <vector>

#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"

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

}  // namespace kvtest
