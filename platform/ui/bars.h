// Control bars of frames: the tool bar control and CToolBar over it, CStatusBar, CDialogBar, and
// docking (CDockBar rows on the frame's sides, CMiniDockFrameWnd for floating bars, the bar
// state in the registry).
//
// A bar is a child of its frame, or of a dock bar when docked; its owner is always the frame,
// which gets its commands and notifications (a bar passes WM_COMMAND and WM_NOTIFY it does not
// handle on to the owner). Bars take their strip of the frame in WM_SIZEPARENT and update
// their buttons and panes through CCmdUI when the application goes idle.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/docview.h"

// ---- bar styles -----------------------------------------------------------------------------

constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_BORDER_ANY = 0x0F00;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_FLOAT_MULTI = 0x0040;
constexpr DWORD CBRS_BORDER_3D = 0x0080;
constexpr DWORD CBRS_HIDE_INPLACE = 0x0008;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
constexpr DWORD CBRS_SIZE_FIXED = 0x0002;
constexpr DWORD CBRS_FLOATING = 0x0001;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_ORIENT_HORZ = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;
constexpr DWORD CBRS_ORIENT_VERT = CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT;
constexpr DWORD CBRS_ORIENT_ANY = CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT;
constexpr DWORD CBRS_ALL = 0x0040FFFF;
constexpr DWORD CBRS_NOALIGN = 0;
constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

constexpr UINT ID_SEPARATOR = 0;

// ---- the tool bar control ----------------------------------------------------------------------

constexpr char TOOLBARCLASSNAMEA[] = "ToolbarWindow32";

constexpr BYTE TBSTATE_CHECKED = 0x01;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_HIDDEN = 0x08;
constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
constexpr BYTE TBSTATE_WRAP = 0x20;

constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_SEP = 0x01;
constexpr BYTE TBSTYLE_CHECK = 0x02;
constexpr BYTE TBSTYLE_GROUP = 0x04;
constexpr BYTE TBSTYLE_CHECKGROUP = TBSTYLE_GROUP | TBSTYLE_CHECK;
constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
constexpr BYTE TBSTYLE_AUTOSIZE = 0x10;
constexpr BYTE BTNS_BUTTON = TBSTYLE_BUTTON;
constexpr BYTE BTNS_SEP = TBSTYLE_SEP;
constexpr BYTE BTNS_CHECK = TBSTYLE_CHECK;
constexpr BYTE BTNS_DROPDOWN = TBSTYLE_DROPDOWN;
constexpr BYTE BTNS_WHOLEDROPDOWN = 0x80;
// Window styles of the control.
constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD TBSTYLE_LIST = 0x1000;
constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
constexpr DWORD TBSTYLE_EX_DRAWDDARROWS = 0x00000001;

// CToolBar's button styles (low word: the control's style, high word: its state).
constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON;
constexpr UINT TBBS_SEPARATOR = TBSTYLE_SEP;
constexpr UINT TBBS_CHECKBOX = TBSTYLE_CHECK;
constexpr UINT TBBS_GROUP = TBSTYLE_GROUP;
constexpr UINT TBBS_CHECKGROUP = TBSTYLE_CHECKGROUP;
constexpr UINT TBBS_DROPDOWN = TBSTYLE_DROPDOWN;
constexpr UINT TBBS_CHECKED = TBSTATE_CHECKED << 8;
constexpr UINT TBBS_PRESSED = TBSTATE_PRESSED << 8;
constexpr UINT TBBS_DISABLED = TBSTATE_ENABLED << 8;  // inverted: set when the button is not enabled
constexpr UINT TBBS_INDETERMINATE = TBSTATE_INDETERMINATE << 8;
constexpr UINT TBBS_HIDDEN = TBSTATE_HIDDEN << 8;

struct TBBUTTON {
  int iBitmap;  // image index; for a separator its width (0: the default)
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
};
using LPTBBUTTON = TBBUTTON*;

constexpr DWORD TBIF_IMAGE = 0x00000001;
constexpr DWORD TBIF_TEXT = 0x00000002;
constexpr DWORD TBIF_STATE = 0x00000004;
constexpr DWORD TBIF_STYLE = 0x00000008;
constexpr DWORD TBIF_LPARAM = 0x00000010;
constexpr DWORD TBIF_COMMAND = 0x00000020;
constexpr DWORD TBIF_SIZE = 0x00000040;
constexpr DWORD TBIF_BYINDEX = 0x80000000;
struct TBBUTTONINFOA {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPSTR pszText;
  int cchText;
};
using TBBUTTONINFO = TBBUTTONINFOA;

struct TBADDBITMAP {
  HINSTANCE hInst;  // null: nID is an HBITMAP
  UINT_PTR nID;
};

constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
constexpr UINT TB_ISBUTTONPRESSED = WM_USER + 11;
constexpr UINT TB_ISBUTTONHIDDEN = WM_USER + 12;
constexpr UINT TB_SETSTATE = WM_USER + 17;
constexpr UINT TB_GETSTATE = WM_USER + 18;
constexpr UINT TB_ADDBITMAP = WM_USER + 19;
constexpr UINT TB_ADDBUTTONSA = WM_USER + 20;
constexpr UINT TB_INSERTBUTTONA = WM_USER + 21;
constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
constexpr UINT TB_GETBUTTON = WM_USER + 23;
constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
constexpr UINT TB_GETITEMRECT = WM_USER + 29;
constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;
constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
constexpr UINT TB_AUTOSIZE = WM_USER + 33;
constexpr UINT TB_SETROWS = WM_USER + 39;
constexpr UINT TB_SETCMDID = WM_USER + 42;
constexpr UINT TB_GETBITMAP = WM_USER + 44;
constexpr UINT TB_GETBUTTONTEXTA = WM_USER + 45;
constexpr UINT TB_GETRECT = WM_USER + 51;
constexpr UINT TB_SETSTYLE = WM_USER + 56;
constexpr UINT TB_GETSTYLE = WM_USER + 57;
constexpr UINT TB_GETBUTTONSIZE = WM_USER + 58;
constexpr UINT TB_HITTEST = WM_USER + 69;
constexpr UINT TB_GETBUTTONINFOA = WM_USER + 65;
constexpr UINT TB_SETBUTTONINFOA = WM_USER + 66;
constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;
#define TB_ADDBUTTONS TB_ADDBUTTONSA
#define TB_INSERTBUTTON TB_INSERTBUTTONA
#define TB_GETBUTTONINFO TB_GETBUTTONINFOA
#define TB_SETBUTTONINFO TB_SETBUTTONINFOA

constexpr UINT TBN_FIRST = static_cast<UINT>(-700);
constexpr UINT TBN_DROPDOWN = TBN_FIRST - 10;
constexpr LRESULT TBDDRET_DEFAULT = 0;
constexpr LRESULT TBDDRET_NODEFAULT = 1;
struct NMTOOLBARA {
  NMHDR hdr;
  int iItem;  // the button's command
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
  RECT rcButton;  // the button (tool bar coordinates)
};
using NMTOOLBAR = NMTOOLBARA;
using LPNMTOOLBAR = NMTOOLBARA*;

namespace kv::ui {
// Registers the tool bar control class (done by CToolBar; the flat interface calls it too).
void RegisterBarClasses();
// Tool bar data (the layout of a tool bar resource: WORD version 1, WORD button width, WORD
// button height, WORD count, then count WORD command ids, 0 for a separator), with the bitmap
// of the same id holding the images side by side.
void RegisterToolBarResource(HMODULE module, UINT id, std::vector<std::uint8_t> data);
const std::vector<std::uint8_t>* FindToolBarResource(HMODULE module, UINT id);
}  // namespace kv::ui

// ---- CControlBar ---------------------------------------------------------------------------------

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  CControlBar();
  ~CControlBar() override;

  CFrameWnd* m_pDockSite = nullptr;  // the frame the bar belongs to
  CDockBar* m_pDockBar = nullptr;    // the dock bar holding it, null when not docked
  DWORD m_dwStyle = 0;               // CBRS_ styles
  DWORD m_dwDockStyle = 0;           // the sides it may dock on
  BOOL m_bAutoDelete = FALSE;
  int m_cxLeftBorder = 6, m_cxRightBorder = 6, m_cyTopBorder = 2, m_cyBottomBorder = 2;
  CPoint m_ptDock{0, 0};  // place in its dock bar (dock bar coordinates); row kept by the dock bar

  // The size the bar wants: stretched across the frame or at its own length; horizontal or not.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
  virtual CSize CalcDynamicLayout(int length, DWORD mode);
  // Updates the bar's items through the command routing of `target`.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler);
  virtual BOOL IsDockBar() const { return FALSE; }
  // Docked, the bar takes the rest of its row (sizable bars); tool bars keep their length.
  virtual BOOL StretchesInDockBar() const { return FALSE; }
  virtual void DoPaint(CDC* dc);

  void EnableDocking(DWORD dockStyle);
  DWORD GetBarStyle() const { return m_dwStyle; }
  virtual void SetBarStyle(DWORD style);
  BOOL IsFloating() const;
  BOOL IsVisible() const;
  CFrameWnd* GetDockingFrame() const;
  void SetBorders(int left = 0, int top = 0, int right = 0, int bottom = 0);
  // The part of `rect` inside the borders.
  void CalcInsideRect(CRect& rect, BOOL horz) const;
  // Shows or hides the bar at the next layout.
  void DelayShow(BOOL show);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // Binds the bar to the frame: owner, dock site, the frame's bar list.
  void AttachToFrame(CWnd* parent);
  void DrawBorders(CDC* dc, CRect& rect);

  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnDestroy();
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()
};

// ---- CStatusBar ----------------------------------------------------------------------------------

constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBT_OWNERDRAW = 0x1000;
constexpr UINT SBPS_OWNERDRAW = SBT_OWNERDRAW;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; a pane's text is the string of its id (ID_SEPARATOR: empty). A first pane
  // that is a separator stretches and has no border.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(panes_.size()); }
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  void GetItemRect(int index, RECT* rect) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  void GetPaneText(int index, CString& text) const { text = GetPaneText(index); }
  // Owner-drawn panes (SBT_OWNERDRAW) paint here: itemID is the pane's index, rcItem its inside.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);

  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  void DoPaint(CDC* dc) override;

 protected:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0;
    CString text;
  };
  std::vector<Pane> panes_;
  HFONT font_ = nullptr;
  int TextHeight() const;
  // Lays out the panes across the client width.
  std::vector<CRect> PaneRects() const;
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg LRESULT OnSetFontMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// ---- CToolBar ----------------------------------------------------------------------------------

// A thin object over a tool bar control window (the control's own messages).
class CToolBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolBarCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetButtonCount() const { return static_cast<int>(::SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0)); }
  BOOL GetButton(int index, TBBUTTON* button) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button))); }
  BOOL InsertButton(int index, const TBBUTTON* button) { return static_cast<BOOL>(SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button))); }
  BOOL AddButtons(int count, const TBBUTTON* buttons) { return static_cast<BOOL>(SendMessage(TB_ADDBUTTONS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons))); }
  BOOL DeleteButton(int index) { return static_cast<BOOL>(SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index))); }
  int GetButtonInfo(int id, TBBUTTONINFOA* info) const { return static_cast<int>(::SendMessageA(m_hWnd, TB_GETBUTTONINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info))); }
  BOOL SetButtonInfo(int id, TBBUTTONINFOA* info) { return static_cast<BOOL>(SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info))); }
  BOOL EnableButton(int id, BOOL enable = TRUE) { return static_cast<BOOL>(SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(enable, 0))); }
  BOOL CheckButton(int id, BOOL check = TRUE) { return static_cast<BOOL>(SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(id), MAKELPARAM(check, 0))); }
  BOOL PressButton(int id, BOOL press = TRUE) { return static_cast<BOOL>(SendMessage(TB_PRESSBUTTON, static_cast<WPARAM>(id), MAKELPARAM(press, 0))); }
  BOOL IsButtonEnabled(int id) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TB_ISBUTTONENABLED, static_cast<WPARAM>(id), 0)); }
  BOOL IsButtonChecked(int id) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TB_ISBUTTONCHECKED, static_cast<WPARAM>(id), 0)); }
  BOOL IsButtonPressed(int id) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TB_ISBUTTONPRESSED, static_cast<WPARAM>(id), 0)); }
  int GetState(int id) const { return static_cast<int>(::SendMessageA(m_hWnd, TB_GETSTATE, static_cast<WPARAM>(id), 0)); }
  BOOL SetState(int id, UINT state) { return static_cast<BOOL>(SendMessage(TB_SETSTATE, static_cast<WPARAM>(id), MAKELPARAM(state, 0))); }
  int CommandToIndex(UINT id) const { return static_cast<int>(::SendMessageA(m_hWnd, TB_COMMANDTOINDEX, id, 0)); }
  BOOL GetItemRect(int index, RECT* rect) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect))); }
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(style))); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, TB_GETEXTENDEDSTYLE, 0, 0)); }
  BOOL SetBitmapSize(CSize size) { return static_cast<BOOL>(SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  BOOL SetButtonSize(CSize size) { return static_cast<BOOL>(SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  int AddBitmap(int count, HBITMAP bitmap);
  int HitTest(POINT* p) const { return static_cast<int>(::SendMessageA(m_hWnd, TB_HITTEST, 0, reinterpret_cast<LPARAM>(p))); }
  void AutoSize() { SendMessage(TB_AUTOSIZE); }
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  CToolBar();
  ~CToolBar() override;

  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // Buttons and sizes from tool bar data `id` and the images from bitmap `id`; FALSE when either
  // is missing or damaged.
  BOOL LoadToolBar(UINT id);
  BOOL LoadBitmap(UINT id);
  BOOL SetBitmap(HBITMAP bitmap);
  void SetSizes(SIZE button, SIZE image);
  void SetHeight(int height);
  // Buttons for `ids` (ID_SEPARATOR: a separator); images in order, separators skipped. Null
  // `ids` makes `count` empty buttons.
  BOOL SetButtons(const UINT* ids, int count);
  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  void GetItemRect(int index, RECT* rect) const;
  // Style as TBBS_ flags; for a separator, `image` is its width.
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  CToolBarCtrl& GetToolBarCtrl() const { return const_cast<CToolBarCtrl&>(ctrl_); }

  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  void SetBarStyle(DWORD style) override;
  // The control paints the bar.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // The bar and its control share one window: the object binds to the control window.
  CToolBarCtrl ctrl_;
  // CBRS_TOOLTIPS: a tip per button, asked of the frame; CBRS_FLYBY: the prompt of the button
  // under the mouse in the message line.
  class CToolTipCtrl* tips_ = nullptr;
  int tipTools_ = -1;
  std::vector<UINT> tipIds_;
  UINT flyby_ = 0;
  void RelayToTips(UINT message, WPARAM wParam, LPARAM lParam);
  HBITMAP bitmap_ = nullptr;  // owned
  CSize sizeButton_{23, 22}, sizeImage_{16, 15};
};

// ---- CDialogBar ---------------------------------------------------------------------------------

// A bar made from a dialog template; its controls send their commands to the frame.
class CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)
 public:
  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
  BOOL Create(CWnd* parent, LPCSTR templateName, UINT style, UINT id);
  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 protected:
  CSize sizeDefault_{0, 0};
};

// ---- docking ---------------------------------------------------------------------------------------

// A row holder on one side of a frame (or inside a floating frame). Its bars keep their order and
// their place along the row; a bar placed over another moves on past it. The layout is made in
// CalcFixedLayout, which derived dock bars may replace.
class CDockBar : public CControlBar {
  DECLARE_DYNAMIC(CDockBar)
 public:
  explicit CDockBar(BOOL floating = FALSE);
  BOOL Create(CWnd* parent, DWORD style, UINT id);

  BOOL m_bFloating;
  // Rows of bars, first row nearest the frame's edge.
  std::vector<std::vector<CControlBar*>> m_rows;

  BOOL IsDockBar() const override { return TRUE; }
  // Takes `bar` (out of any other dock bar); `rect` in screen coordinates picks the row (the one
  // whose span holds its leading edge, a new row before or after all others) and the place in it.
  void DockControlBar(CControlBar* bar, const RECT* rect = nullptr);
  // Takes `bar` into row `row` (a new last row when past the end) at `pos` along it.
  void DockControlBarAt(CControlBar* bar, int row, int pos);
  BOOL RemoveControlBar(CControlBar* bar);
  // The row of a docked bar, -1 when it is not here.
  int FindRow(const CControlBar* bar) const;
  int GetDockedVisibleCount() const;
  virtual void OnBarVisibilityChanged() {}
  BOOL IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0 || m_bFloating; }
  // Bars that stretch take the rest of their row once the dock bar knows its own length.
  void StretchRows(int length);

  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
  void DoPaint(CDC* dc) override;
  // Whether a bar that would start at `at` along its row, after other bars, opens a new row
  // instead (it and the bars after it move there and start at its beginning). Never by default.
  virtual BOOL BreakRowBefore(int /*at*/) const { return FALSE; }

 protected:
  std::vector<int> rowStart_;  // offset of each row across the bar, from the last layout
  std::vector<int> rowSize_;
};

// The small frame of a floating bar: a top-level tool window owned by the main frame, holding
// one floating dock bar.
class CMiniDockFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniDockFrameWnd)
 public:
  CMiniDockFrameWnd();
  virtual BOOL Create(CWnd* parent, DWORD barStyle);
  CDockBar m_wndDockBar;
  void RecalcLayout(BOOL notify = TRUE) override;

 protected:
  afx_msg void OnClose();
  DECLARE_MESSAGE_MAP()
};
