// The GDI objects all clips panes share, as the pane's other drawing files reach them.
#pragma once

#include "platform/ui/gdiapi.h"

// The 8 x 8 checker brush and the pen of the marks colour (zero lines).
HBRUSH ClipsPatternBrush();
HPEN ClipsMarksPen();
