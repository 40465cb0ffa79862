// The node lists the bus data pane draws each bus envelope from: built from the envelope stream's
// shape events, one list per drawn stream, the selection marks carried across a rebuild.
#pragma once

#include <functional>
#include <list>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

#include "app/selection/shapecache.h"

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
// Where a rebuild puts its boundary nodes when the pane says: an envelope without events has its
// node at emptyAt; a clip envelope starts and ends at its clip's span; both with the neutral value,
// and every node takes the inverted flag.
struct CacheBounds {
  double neutral = 0.5;
  CXTime emptyAt;
  bool clip = false;
  CXTime clipStart, clipEnd;
};
BOOL RebuildCache(CShapeCache* cache, CStream* stream, const HitsLastNodeFn& hitsLastNode, int taper,
                  const CacheBounds* bounds = nullptr);

}  // namespace kv::trackview

class CShapeCacheItem;

namespace kv::trackview {

// Where bus envelopes are drawn: the time ruler's mapping of time distances from the origin to
// pixels and back (UTicks), the client width, and the ends of the sequence and of the stream.
struct BusEnvelopeView {
  std::function<int(LONGLONG distance)> pixelOf;
  std::function<LONGLONG(int x)> timeOfX;
  LONGLONG origin = 0;
  int clientWidth = 0;
  LONGLONG sequenceEnd = 0;
  LONGLONG streamEnd = 0;
  // The node edges' lightening, whether node y is truncated rather than rounded, and whether the
  // last node holds its value to the client's right edge.
  double lightFraction = 0.45;
  bool truncateY = false;
  bool lastToRightEdge = false;
};

// The nodes of a cache by sample position, so that painting finds the first node in view without
// walking the list; built again after every rebuild of the cache.
struct BusNodeIndex {
  void Build(CShapeCache* cache);
  BOOL Matches(const CShapeCache* cache) const;
  // The node that starts the segment holding the position, else the first one at or after it,
  // else null (CShapeCache::FindSegmentStart, then FindNodeAtOrAfter).
  CShapeCacheNodes::iterator StartAt(CShapeCache* cache, LONGLONG samples) const;

  std::vector<LONGLONG> samples;
  std::vector<CShapeCacheNodes::iterator> nodes;
};

// One envelope's drawing from its cache: segments, curves and node handles in the stream's colour,
// 2 pixels wide for the current envelope.
class BusEnvelopePainter {
 public:
  BusEnvelopePainter(const BusEnvelopeView& view, COLORREF color, BOOL current)
      : m_view(view), m_color(color), m_current(current) {}

  // FALSE when nothing lies in the visible range. With an index of the cache the first node in
  // view is looked up in it.
  BOOL DrawEnvelope(CDC* dc, const RECT& row, CShapeCache* cache, const BusNodeIndex* index = nullptr);
  void DrawSegment(CDC* dc, CShapeCache* cache, const CShapeCacheItem& a, const CShapeCacheItem& b, const RECT& row);
  void DrawCurve(CDC* dc, int curve, const CShapeCacheItem& a, const CShapeCacheItem& b, double length, const RECT& row);
  void DrawNodeHandle(CDC* dc, const CShapeCacheItem& node, const RECT& row);
  // The dotted band over the selected time range [start, end] (UTicks) in the row, its dots in
  // phase with the content (rowsAbove: the height of the rows above the first shown one).
  void DrawSelectionBand(CDC* dc, const RECT& row, LONGLONG start, LONGLONG end, int rowsAbove);

  int XOf(const CShapeCacheItem& node) const;
  int YOf(const CShapeCacheItem& node, double value, const RECT& row) const;

 private:
  BusEnvelopeView m_view;
  COLORREF m_color;
  BOOL m_current;
};

}  // namespace kv::trackview
