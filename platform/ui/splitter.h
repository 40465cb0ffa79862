// CSplitterWnd: a static grid of panes divided by bars the user can drag.
//
// The panes are child windows with the ids IdFromRowCol(row, col) = AFX_IDW_PANE_FIRST + row * 16
// + col; a pane may itself be a splitter (nesting). Rows and columns have an ideal and a minimum
// size; the last row and column take what is left, and one whose ideal size is below its minimum
// is shown with size 0 (hidden). With WS_HSCROLL / WS_VSCROLL the splitter keeps scroll bars
// shared by each column (ids 0xEA00 + column) and each row (0xEA10 + row); their messages go to
// every pane of that column or row. Dragging a bar shows an inverted tracker and sets the size
// when the button comes up; Esc cancels.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"

class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)
 public:
  CSplitterWnd();
  ~CSplitterWnd() override;

  // Hit codes of the bars: 101 + n the bar below row n, 201 + n the bar right of column n,
  // 301 + row * 15 + column where those two cross.
  enum HitTestValue { noHit = 0, vSplitterBar1 = 101, hSplitterBar1 = 201, splitterIntersection1 = 301 };
  static int RowBarHit(int row) { return vSplitterBar1 + row; }
  static int ColumnBarHit(int col) { return hSplitterBar1 + col; }

  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_PANE_FIRST);
  // A view of `viewClass` in cell (row, col); `size` becomes the ideal size of its row and column.
  virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE size, CCreateContext* context);

  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return cols_; }
  void GetRowInfo(int row, int& cur, int& min) const;
  void SetRowInfo(int row, int ideal, int min);
  void GetColumnInfo(int col, int& cur, int& min) const;
  void SetColumnInfo(int col, int ideal, int min);
  DWORD GetScrollStyle() const { return scrollStyle_; }
  void SetScrollStyle(DWORD style);

  CWnd* GetPane(int row, int col) const;
  int IdFromRowCol(int row, int col) const { return static_cast<int>(AFX_IDW_PANE_FIRST) + row * 16 + col; }
  BOOL IsChildPane(CWnd* wnd, int* row, int* col) const;
  CWnd* GetActivePane(int* row = nullptr, int* col = nullptr) const;
  void SetActivePane(int row, int col, CWnd* wnd = nullptr);

  // Places panes, bars and scroll bars for the present client size.
  virtual void RecalcLayout();
  // Scrolls `from` (horizontal code in the low byte, vertical in the high byte, 0xFF: none) and
  // the panes that share its scroll bars: the same column horizontally, the same row vertically.
  virtual BOOL DoScroll(CView* from, UINT scrollCode, BOOL doScroll);
  virtual BOOL DoScrollBy(CView* from, CSize size, BOOL doScroll);
  virtual int HitTest(CPoint p) const;
  // Sets the size of the row or column before the bar that was dragged to `pos`.
  virtual void TrackRowSize(int y, int row);
  virtual void TrackColumnSize(int x, int col);

  // Widths of the bars and of the panes' borders.
  int m_cxSplitter = 6, m_cySplitter = 6;
  int m_cxBorder = 0, m_cyBorder = 0;

 protected:
  struct Info {
    int ideal = 0;
    int min = 10;
    int cur = 0;
  };
  int rows_ = 0, cols_ = 0;
  std::vector<Info> rowInfo_, colInfo_;
  DWORD scrollStyle_ = 0;
  std::vector<std::unique_ptr<CScrollBar>> scrollBars_;
  // Tracking a bar.
  int trackHit_ = noHit;
  CPoint trackStart_;
  CRect tracker_, trackerLimit_;
  bool trackerShown_ = false;

  // The area the panes share (client area less the shared scroll bars).
  virtual void GetInsideRect(CRect& rect) const;
 public:
  // The width of the shared vertical scroll bars and the height of the horizontal ones (the
  // system's by default).
  virtual int GetVScrollWidth() const;
  virtual int GetHScrollHeight() const;
 protected:
  // Draws the bars and the box between the scroll bars.
  virtual void OnDrawSplitter(CDC* dc, int type, const CRect& rect);
  void LayoutAxis(std::vector<Info>& infos, int available, int gap) const;
  CRect BarRect(int hit) const;
  void StartTracking(int hit, CPoint p);
  void StopTracking(BOOL accept);
  void ToggleTracker();
  void CreateScrollBars();

  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnCancelMode();
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnCaptureChanged(CWnd* wnd);
  DECLARE_MESSAGE_MAP()
};
