// Controller runs fitted into envelope shapes: the points of a run of jump shapes (time in
// seconds from the run's first point, normalised value) and the curve that follows them best.
#pragma once

#include "platform/win/types.h"

class CStream;

namespace kv::midi {

struct CoordPair {
  double time = 0.0;
  double value = 0.0;
};

// The points of one run, read as the fit asks for them.
class IShapePoints {
 public:
  virtual ~IShapePoints() = default;
  // Point k, 0 <= k < the run's length.
  virtual CoordPair At(int k) = 0;
};

// The curve code (1 none, 2 linear, 4 square, 8 inverse square) that best fits the first *n
// points; *n is lowered to the number of points a curve fits (1: none does).
int FitShapeCurve(IShapePoints& points, int* n);

// Rewrites the shape events first .. first + count - 1 of the stream into few shapes. S_OK;
// E_INVALIDARG for a negative count or a range outside the stream, E_POINTER for no stream.
HRESULT RewriteControllerShapes(CStream* stream, int first, int count);

// Installs the rewrite as the envelope recording's shape thinning, and takes it out again.
void InstallShapeThinning();
void RemoveShapeThinning();

}  // namespace kv::midi
