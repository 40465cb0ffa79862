// List boxes with check boxes and list boxes whose items are dragged to a new place, the edit
// view, and carets.
#pragma once

#include <vector>

#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"

// ---- carets ---------------------------------------------------------------------------------

// One caret per thread, in one window: a block (width x height, 0 for the system's width) that
// blinks while shown. CreateCaret leaves it hidden; ShowCaret and HideCaret count.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);

// ---- CCheckListBox --------------------------------------------------------------------------

constexpr UINT CLBN_CHKCHANGE = 40;

// An owner-drawn list box (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) with a check box before each item;
// a click on the box or the space bar changes it and tells the parent (CLBN_CHKCHANGE).
class CCheckListBox : public CListBox {
  DECLARE_DYNAMIC(CCheckListBox)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetCheckStyle(UINT style) { checkStyle_ = style; }
  UINT GetCheckStyle() const { return checkStyle_; }
  // 0 clear, 1 checked, 2 indeterminate.
  void SetCheck(int index, int check);
  int GetCheck(int index) const;
  void Enable(int index, BOOL enable = TRUE);
  BOOL IsEnabled(int index) const;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct State {
    int check = 0;
    bool enabled = true;
  };
  std::vector<State> states_;  // follows the items
  UINT checkStyle_ = 0x0003;   // BS_AUTOCHECKBOX
  void Toggle(int index);
};

// ---- CDragListBox ---------------------------------------------------------------------------

constexpr UINT DL_STOPCURSOR = 1;
constexpr UINT DL_COPYCURSOR = 2;
constexpr UINT DL_MOVECURSOR = 3;

// A list box whose items the user drags to another place in it.
class CDragListBox : public CListBox {
  DECLARE_DYNAMIC(CDragListBox)
 public:
  // The item whose top edge is nearest to `p` (client), -1 outside; the insertion point.
  int ItemFromPt(CPoint p, BOOL autoScroll = TRUE) const;
  virtual BOOL BeginDrag(CPoint p);
  virtual UINT Dragging(CPoint p);
  virtual void CancelDrag(CPoint p);
  // Moves the dragged item before the insertion point.
  virtual void Dropped(int srcIndex, CPoint p);
  virtual void DrawInsert(int index);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int dragIndex_ = -1;
  int lastInsert_ = -1;
  void DrawSingle(int index);
};

// ---- CEditView ---------------------------------------------------------------------------------

// A view that is a multi-line edit control filling its frame.
class CEditView : public CView {
  DECLARE_DYNCREATE(CEditView)
 public:
  CEditView();
  CEdit& GetEditCtrl() const;
  UINT GetBufferLength() const { return static_cast<UINT>(::GetWindowTextLengthA(m_hWnd)); }
  void OnDraw(CDC*) override {}
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  mutable CEdit edit_;  // not the owner: the view is the edit window
};
