// The fader-taper test of envelopes: whether a parameter type is shown through the fader taper.
#pragma once

#include "platform/win/types.h"

class CShapeCache;

// True for the three gain parameter types.
bool IsFaderTaperParam(const GUID& parameterType);
// True when the envelope cached in the shape cache is of one of those types.
bool IsFaderTaperParam(const CShapeCache& cache);
