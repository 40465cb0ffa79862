// The tempo graph's mouse tools: select (with the lasso of the zoom tool), free-hand draw, line
// draw and erase. A draw gesture ends as one undoable step "Tempi einzeichnen" over its tick
// range: the changes in the range go, the gesture's changes come (the first change always stays).
#pragma once

#include <cstdint>
#include <vector>

#include "core/tempomap.h"
#include "platform/ui/geometry.h"

class CTempoView;

// Key flags of a button up that cancel the gesture (Escape, Delete, capture lost).
constexpr UINT kToolCancel = 0x20;
constexpr UINT kToolCancelDelete = 0x40;

class CTool {
 public:
  CTool() = default;
  virtual ~CTool() = default;
  CTool(const CTool&) = delete;
  CTool& operator=(const CTool&) = delete;
  virtual void OnLButtonDown(CTempoView* view, UINT flags, CPoint point) = 0;
  virtual void OnRButtonDown(CTempoView*, UINT, CPoint) {}
  virtual void OnMouseMove(CTempoView* view, UINT flags, CPoint point) = 0;
  virtual void OnLButtonUp(CTempoView* view, UINT flags, CPoint point) = 0;
  void OnCancel(CTempoView* view) { OnLButtonUp(view, kToolCancel, CPoint(0, 0)); }
  // The tool's number for the graph: 5 select, 6 draw, 7 erase, 8 line.
  virtual int Number() const = 0;
  // The cursor over the graph.
  virtual HCURSOR Cursor(const CTempoView* view) const = 0;
  static bool Cancels(UINT flags) { return (flags & (kToolCancel | kToolCancelDelete)) != 0; }
};

namespace kv::tempoview {
// Replaces the changes in from..to (inclusive, never the first) by the given ones as one step
// "Tempi einzeichnen"; of changes on one tick the later one stays.
BOOL ReplaceTempoRange(CTempoView* view, TIME from, TIME to, const std::vector<TempoEntry>& adds);
// The tempo of a graph row, kept within 800 to 25000.
std::int32_t RowTempo(const CTempoView* view, int y);
}  // namespace kv::tempoview

class CGridToolSelect final : public CTool {
 public:
  // The graph's timer that repeats a move while a drag scrolls past an edge.
  static constexpr UINT_PTR kRepeatTimer = 0x7E51;
  static constexpr UINT kRepeatMs = 100;

  CGridToolSelect();
  void OnLButtonDown(CTempoView* view, UINT flags, CPoint point) override;
  void OnRButtonDown(CTempoView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CTempoView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CTempoView* view, UINT flags, CPoint point) override;
  int Number() const override { return 5; }
  // "LASSOZOOM" in the zoom tool mode, else the arrow.
  HCURSOR Cursor(const CTempoView* view) const override;
  // The repeat timer's end: while the drag goes on, the last move comes again.
  void OnRepeat(CTempoView* view);

 private:
  void Select(CTempoView* view, int from, int to);
  HCURSOR m_hArrow = nullptr;
  HCURSOR m_hZoom = nullptr;
  // The last move as it came, outside the graph when it scrolled.
  CPoint m_moved;
  bool m_bPressed = false;
  bool m_bDragged = false;
  int m_nAnchorTick = 0;
  int m_nTick = 0;
  int m_nStart = 0;
  int m_nEnd = 0;
  CPoint m_anchor;
  CPoint m_last;
};

class CTempoToolFreeDraw final : public CTool {
 public:
  CTempoToolFreeDraw();
  void OnLButtonDown(CTempoView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CTempoView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CTempoView* view, UINT flags, CPoint point) override;
  int Number() const override { return 6; }
  HCURSOR Cursor(const CTempoView*) const override { return m_hCursor; }
  // The gesture's changes: one where each run of equal rows begins, snapped by the ruler.
  static std::vector<TempoEntry> Changes(CTempoView* view, const std::vector<int>& columns, int minX, int maxX);

 private:
  std::vector<int> m_columns;  // 0: not drawn, else row + 1
  int m_nMinX = 0;
  int m_nMaxX = 0;
  int m_nLowest = 0;
  int m_nLastX = INT32_MIN;
  bool m_bActive = false;
  HCURSOR m_hCursor = nullptr;
};

class CTempoToolLineDraw final : public CTool {
 public:
  CTempoToolLineDraw();
  void OnLButtonDown(CTempoView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CTempoView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CTempoView* view, UINT flags, CPoint point) override;
  int Number() const override { return 8; }
  HCURSOR Cursor(const CTempoView*) const override { return m_hCursor; }
  // The changes of a line from the anchor to the end: one per change of row, not snapped.
  static std::vector<TempoEntry> Changes(CTempoView* view, CPoint anchor, CPoint end);

 private:
  void InvertLine(CTempoView* view);
  CPoint m_anchor;
  CPoint m_last;
  bool m_bHasLast = false;
  int m_nLowest = 0;
  bool m_bActive = false;
  HCURSOR m_hCursor = nullptr;
};

class CTempoToolErase final : public CTool {
 public:
  CTempoToolErase();
  void OnLButtonDown(CTempoView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CTempoView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CTempoView* view, UINT flags, CPoint point) override;
  int Number() const override { return 7; }
  HCURSOR Cursor(const CTempoView*) const override { return m_hCursor; }

 private:
  int m_nMinX = 0;
  int m_nMaxX = 0;
  int m_nLastX = INT32_MIN;
  bool m_bActive = false;
  HCURSOR m_hCursor = nullptr;
};
