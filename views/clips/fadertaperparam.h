// The clips pane's fader-taper test: whether a parameter type is shown through the fader taper.
#pragma once

#include "platform/win/types.h"

// True for the three gain parameter types.
bool IsFaderTaperParam(const GUID& parameterType);
