// The splitter of the program's view frames: the flat splitter with two hooks through which the
// owning frame sizes the shared scroll bars and hears of layout changes and double-clicks, cells
// drawn as empty, bars that cannot be dragged, mouse-wheel scrolling, and scrolling that moves the
// other panes of a column (horizontal) or row (vertical) with the one scrolled.
#pragma once

#include <vector>

#include "platform/ui/afxole.h"
#include "platform/ui/cjkit.h"

class CSplitterWndEx : public CCJFlatSplitterWnd {
  DECLARE_DYNAMIC(CSplitterWndEx)
 public:
  class IRecalcLayoutHook {
   public:
    virtual ~IRecalcLayoutHook() = default;
    virtual void OnLayoutChanged(CSplitterWndEx* splitter) = 0;
    virtual int GetHScrollBarHeight() = 0;
    virtual int GetVScrollBarWidth() = 0;
  };
  class IDoubleClickHook {
   public:
    virtual ~IDoubleClickHook() = default;
    virtual void OnDoubleClick(int hitTest) = 0;
  };

  explicit CSplitterWndEx(IRecalcLayoutHook* layoutHook = nullptr, IDoubleClickHook* clickHook = nullptr, CWnd* owner = nullptr);
  ~CSplitterWndEx() override;

  // A cell drawn in the button face without border (the track view frame's empty corner).
  void HideCell(int column, int row);
  BOOL IsCellHidden(int column, int row) const;

  // The larger of the hook's size and the system's; the horizontal one is 0 without a hook.
  int GetVScrollWidth() const override;
  int GetHScrollHeight() const override;

  // With a hook: the shared scroll bars from the second on are hidden while the panes are laid
  // out and the hook hears of the new layout.
  void RecalcLayout() override;
  // The bar below the first row (101) and its crossing with the first column bar are never hit;
  // the bar right of the first column (201) only below the first row, and not near the bottom
  // while the third row is closed.
  int HitTest(CPoint p) const override;

  // Calls the view's OnScroll with the two codes (low byte horizontal, high byte vertical; -1
  // means no scroll) and the position, then the other panes of its column for a horizontal code
  // and of its row for a vertical one. TRUE when any pane scrolled.
  BOOL ScrollViewTo(CView* view, int horizontal, int vertical, int position, BOOL doScroll);
  // Line and page codes, as ScrollViewTo.
  BOOL DoScroll(CView* view, UINT scrollCode, BOOL doScroll) override;
  // The horizontal scroll position of every pane of the view's column (SB_HORZ only).
  void SetColumnScrollPos(CView* view, int bar, int position);

  // On: the commands of the splitter's own child controls (a zoom strip beside its scroll bars)
  // go on to the frame, since a child's owner is its parent.
  bool m_bCommandsToFrame = false;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  IRecalcLayoutHook* m_pRecalcHook = nullptr;
  IDoubleClickHook* m_pDblClickHook = nullptr;
  CWnd* m_pOwner = nullptr;
  int m_nUnused1 = -1;
  int m_nUnused2 = -1;

 protected:
  void GetInsideRect(CRect& rect) const override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<CPoint> m_hiddenCells;  // (column, row)
  CRect CellRect(int column, int row) const;
};

// The project document's server item: a fixed extent and an empty picture, since embedding
// projects in other programs has no peer here.
class CKorvantaSrvrItem : public COleServerItem {
  DECLARE_DYNAMIC(CKorvantaSrvrItem)
 public:
  explicit CKorvantaSrvrItem(COleServerDoc* document);
  // 3000 x 3000 (HIMETRIC) for the content aspect.
  BOOL OnGetExtent(DWORD aspect, CSize& size) override;
  BOOL OnDraw(CDC* dc, CSize& size) override;
  // The document's own serialisation when this is its embedded item.
  void Serialize(CArchive& ar) override;
};
