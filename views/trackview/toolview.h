// The common base of the two time panes of the track view (the clips pane and the bus data pane):
// the time origin they take from the time ruler, the drag state of the mouse tools, coordinate
// conversions, and the operations through which the tools ask a pane about its rows, streams and
// envelope caches. Mixed into a CView after it; not a window itself.
#pragma once

#include <list>

#include "app/ruler/xtimeruler.h"
#include "platform/ui/gdi.h"
#include "platform/win/types.h"

class CDC;
class CMeterMap;
class CShapeCache;
class CStream;
class CTrack;
class CTrackViewFrame;
class CTrkEvtSelection;
class CTVBaseView;
class CToolView;
class CWnd;
namespace kv::trackview {
struct BusNodeIndex;
}

using ShapeCacheList = std::list<CShapeCache>;

// A time range with two 32-bit values: pixels in the rubber band, shown-row positions in drags.
struct ToolViewRange {
  LONGLONG start = 0;
  LONGLONG end = 0;
  int top = 0;
  int bottom = 0;
  void Offset(int dt, int dy) {
    start += static_cast<LONGLONG>(dt);
    end += static_cast<LONGLONG>(dt);
    top += dy;
    bottom += dy;
  }
};

// Where a button went down: the point, the time at x without snapping and the row at y.
struct ToolViewHit {
  ToolViewHit() = default;
  ToolViewHit(CPoint point, CToolView* view);
  int x = -1;
  LONGLONG time = 0;
  int y = -1;
  int row = -1;
};

// The range a move gesture carries: the rows it spans, and where it was grabbed.
struct ToolViewDragged {
  ToolViewRange range;
  int rows = 0;
  int grabRow = 0;
  LONGLONG grabTime = 0;
};

class CToolView : public CRulerFollower {
 public:
  static constexpr int kRowPastEndHeight = 18;

  CToolView();
  virtual ~CToolView() = default;

  // ---- operations of the panes, in their order ----
  virtual CTrackViewFrame* GetFrame() = 0;
  virtual void DeselectAll() = 0;
  virtual void GetRowRect(int row, RECT* out) = 0;
  virtual CTrack* GetTrackAt(int x, int y) = 0;
  virtual CTrack* GetRowTrack(int) { return nullptr; }
  virtual CShapeCache* FindRowCache(int row, CStream* stream) = 0;
  virtual bool GetRowCaches(int row, ShapeCacheList** caches, RECT* rect) = 0;
  virtual void GetStreamRect(CStream* stream, RECT* out) = 0;
  virtual LONGLONG XToSample(int x) = 0;
  virtual int SampleToX(LONGLONG sample) = 0;
  virtual int TicksToPixels(int ticks) = 0;
  virtual int PixelsToTicks(int pixels) = 0;
  virtual double YToValue(int row, int y) = 0;
  virtual int ValueToY(int row, double value) = 0;
  virtual int RowsHeight(int n) = 0;
  virtual int YToRow(int y) = 0;
  virtual int RowToY(int row) = 0;
  virtual int GetRowHeight(int row) = 0;
  virtual int GetVisibleRowsBefore(int row) = 0;
  virtual int GetShownRow(int position) = 0;
  virtual int TrackIndexToRow(int index) = 0;
  virtual int RowToTrackIndex(int row) = 0;
  virtual void InvalidateRange(int row, LONGLONG start, LONGLONG end, const RECT* validate, const RECT* inflate) = 0;
  virtual void InvalidateRow(int row, const RECT* validate) = 0;
  virtual void RepaintClip(CStream*) {}
  virtual void ClearClipSelection() = 0;
  virtual void SetCurrentClip(CStream*) {}
  virtual void OnReserved(int) {}
  virtual CStream* GetCurrentClip() { return nullptr; }
  virtual void SetRangeSelecting() = 0;
  virtual void InvertRange(const ToolViewRange& range) = 0;
  virtual void GetRowBand(ToolViewRange* out, int y);
  virtual void SnapRange(ToolViewRange* range, int flags);
  virtual void SnapToZeroCrossings(ToolViewRange* range) = 0;
  virtual void GetChannelExtent(int a, int b) = 0;
  virtual BOOL AutoScroll(CWnd* view, CPoint point, BOOL noVertical, BOOL noHorizontal, int margin);
  virtual BOOL RepaintRowOnScroll() { return FALSE; }
  // The pane's index of a cache's nodes by sample position as of its last rebuild; null without one.
  virtual const kv::trackview::BusNodeIndex* GetNodeIndex(const CShapeCache*) { return nullptr; }

  // ---- helpers ----
  // Origin plus the ruler time of x; with snap a negative sum is 0 and then snapped.
  LONGLONG XToTime(int x, BOOL snap);
  void ResetAutoScroll() {
    m_lastScroll = CPoint(-1, -1);
    m_bScrollRepeat = FALSE;
  }
  // Whether (time, value) is on the cache's last node, a segment end.
  bool HitsLastNode(CShapeCache* cache, LONGLONG time, double value) const;
  void DragRangeAt(ToolViewRange* out, int x, int row, const ToolViewDragged& dragged);
  void RangeToRect(RECT* out, const ToolViewRange& range);
  void DrawMeasureLines(CDC* dc, CMeterMap* meters, const RECT& rect, LONGLONG first, LONGLONG last);
  // The grid step at a time, in UTicks.
  LONGLONG GridStepAt(LONGLONG t);
  CXTimeRulerView* GetRuler() const { return m_pRuler; }
  void SetRuler(CXTimeRulerView* ruler) { m_pRuler = ruler; }
  void SetTimeOrigin(LONGLONG origin) override;
  // A splitter's scroll request to the pane (its OnScroll). The ruler alone moves the column's time,
  // the splitter asks it as well, so the horizontal part only asks it; the rows follow the strips
  // pane's, which has moved already.
  BOOL ScrollRequest(CWnd* pane, CXTimeRulerView* ruler, UINT code, UINT position, BOOL doScroll);

  LONGLONG m_tOrigin = 0;
  LONGLONG m_tNow = 0;
  CRect m_rcClient;
  CTVBaseView* m_pStripsPane = nullptr;
  CXTimeRulerView* m_pRuler = nullptr;
  BOOL m_bRangeSelecting = FALSE;
  ToolViewRange m_dragRange;
  ToolViewDragged m_dragged;
  CPoint m_dragAnchor{0, 0};
  int m_nAnchorRow = 0;
  ToolViewHit m_hit;
  CPoint m_lastMouse{-1, -1};
  CPoint m_lastScroll{-1, -1};
  BOOL m_bScrollRepeat = FALSE;
  int m_nHorizontalSnap = 1000;
  double m_dVerticalSnap = 0.05;
  // The id of the tool that holds the button (0: none).
  int m_nButtonTool = 0;
};

// Whether track commands may run on the selection: never while recording; with selected tracks or
// events; otherwise when the current track exists.
bool CanEditTracks(CTrkEvtSelection* selection);
