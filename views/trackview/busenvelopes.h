// The node lists the bus data pane draws each bus envelope from: built from the envelope stream's
// shape events, one list per drawn stream, the selection marks carried across a rebuild.
#pragma once

#include <functional>

#include "platform/win/types.h"

class CShapeCache;
class CStream;

namespace kv::trackview {

// Node kinds of a bus envelope's cache.
enum BusNodeKind : int { kNodeVirtual = 0, kNodeJump = 1, kNodeStart = 2, kNodeEnd = 3, kNodeJoint = 4 };
// The closing node's sample position.
constexpr LONGLONG kClosingSample = 0x7FFFFFFF;

// Whether a segment starting at (UTicks, value) meets the cache's last node (the pane's
// tolerances); the start then joins the previous segment's end.
using HitsLastNodeFn = std::function<bool(CShapeCache*, LONGLONG, double)>;

// The cache's nodes anew from the stream: without events one virtual node of 0.5 at time 0;
// else a virtual node at 0 with the first shape's start value, the segments' nodes and a closing
// node at kClosingSample with the last value. FALSE, the list empty, when the first event is not
// a shape. taper: the nodes' fader-taper flag.
BOOL RebuildCache(CShapeCache* cache, CStream* stream, const HitsLastNodeFn& hitsLastNode, int taper);

}  // namespace kv::trackview
