// The controller pane's mouse tools: Select (click and rubber band over the bars), Draw (freehand
// columns, or a straight line with Shift), Line, Erase and Scrub (which draws here). Draw, Line
// and Erase work on the frame's current track; each finished stroke is one undo entry.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/geometry.h"

class CControllerView;
class CEvent;
class CStream;

class CValueTool {
 public:
  static constexpr UINT kCancel = 0xFFFE;
  static constexpr UINT kDelete = 0xFFFF;
  static bool Cancels(UINT flags) { return flags == kCancel || flags == kDelete; }
  static constexpr int kNone = INT_MIN;

  CValueTool(int kind, HCURSOR cursor) : m_nKind(kind), m_hCursor(cursor) {}
  virtual ~CValueTool();
  CValueTool(const CValueTool&) = delete;
  CValueTool& operator=(const CValueTool&) = delete;
  // The tool codes of the frame: 5 Select, 6 Draw, 7 Erase, 8 Scrub, 9 Line.
  int GetKind() const { return m_nKind; }
  void SetCursor() const;

  virtual void OnLButtonDown(CControllerView*, UINT, CPoint) {}
  virtual void OnRButtonDown(CControllerView*, UINT, CPoint) {}
  virtual void OnLButtonDblClk(CControllerView*, UINT, CPoint) {}
  virtual void OnMouseMove(CControllerView*, UINT, CPoint) {}
  virtual void OnLButtonUp(CControllerView*, UINT, CPoint) {}
  virtual void OnCancelMode(CControllerView* view) { OnLButtonUp(view, kCancel, CPoint(0, 0)); }
  virtual void OnControlKey(CControllerView*, BOOL) {}
  virtual void OnShiftKey(CControllerView*, BOOL) {}
  virtual void OnTimer(CControllerView*, UINT_PTR) {}

  static std::unique_ptr<CValueTool> Create(int kind);

 protected:
  static bool HasCapture(CControllerView* view);
  static void Release(CControllerView* view);

 private:
  int m_nKind;
  HCURSOR m_hCursor;
};

class CValueToolSelect : public CValueTool {
 public:
  CValueToolSelect();
  void OnLButtonDown(CControllerView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CControllerView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CControllerView* view, UINT flags, CPoint point) override;

 private:
  void DrawBandRect(CControllerView* view) const;
  CPoint m_anchor;
  CPoint m_corner;
};

class CValueToolDraw : public CValueTool {
 public:
  CValueToolDraw();
  void OnLButtonDown(CControllerView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CControllerView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CControllerView* view, UINT flags, CPoint point) override;
  // The straight line from start to end (the preview to last is erased first), as one entry.
  static void CommitLine(CControllerView* view, CPoint start, CPoint last, int endX, int endY);
  // Puts a drawn event into the working copy; tests replace it to make an insertion fail.
  static std::function<bool(CStream* stream, int index, CEvent* event)> s_insert;

 private:
  // Writes the drawn columns (0 = not drawn, else row + 1) from left to right.
  void CommitColumns(CControllerView* view);
  std::vector<int> m_columns;
  int m_nLeftmost = 0;
  int m_nRightmost = 0;
  int m_nRowLimit = 0;
  CPoint m_last{kNone, kNone};
  CPoint m_down;
  bool m_bShift = false;
};

class CValueToolErase : public CValueTool {
 public:
  CValueToolErase();
  ~CValueToolErase() override;
  void OnLButtonDown(CControllerView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CControllerView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CControllerView* view, UINT flags, CPoint point) override;

 private:
  HCURSOR m_hNoDrop;
  int m_nLeftmost = 0;
  int m_nRightmost = 0;
  int m_nLastX = kNone;
};

class CValueToolLine : public CValueTool {
 public:
  CValueToolLine();
  void OnLButtonDown(CControllerView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CControllerView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CControllerView* view, UINT flags, CPoint point) override;

 private:
  int m_nRowLimit = 0;
  CPoint m_last{kNone, kNone};
  CPoint m_start;
};

// In this pane scrubbing draws.
class CValueToolScrub : public CValueTool {
 public:
  CValueToolScrub();
  void OnLButtonDown(CControllerView* view, UINT flags, CPoint point) override { m_draw.OnLButtonDown(view, flags, point); }
  void OnMouseMove(CControllerView* view, UINT flags, CPoint point) override { m_draw.OnMouseMove(view, flags, point); }
  void OnLButtonUp(CControllerView* view, UINT flags, CPoint point) override { m_draw.OnLButtonUp(view, flags, point); }
  void OnCancelMode(CControllerView* view) override { m_draw.OnCancelMode(view); }

 private:
  CValueToolDraw m_draw;
};
