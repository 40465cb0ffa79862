// The zoom controls that views place at the end of a splitter's scroll bar: the fader with its
// markings, and the layout that shortens the bar to make room for them.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/geometry.h"

class CWnd;
class CZoomFader;

namespace kv::controls {

// A zoom fader with the caption "Zoom", the In/Out markings and tool tips; not yet created.
std::unique_ptr<CZoomFader> MakeZoomFader(float minimum, float maximum, float value, int orientation);

// One control after the bar: its length along the bar, 0 for a square of the bar's thickness.
using StripItem = std::pair<CWnd*, int>;

// Shortens the child bar `barId` of `parent` and puts the items after it, in order; when they do
// not fit the items are moved to `hiddenAt` with no size. Nothing without the bar.
void PlaceAfterScrollBar(CWnd* parent, UINT barId, bool vertical, const std::vector<StripItem>& items, POINT hiddenAt);

}  // namespace kv::controls
