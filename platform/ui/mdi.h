// Multiple-document frames: the MDI client window (flat interface), CMDIFrameWnd and
// CMDIChildWnd.
//
// The client window ("MDICLIENT") fills the frame's main pane and holds the child frames. It
// keeps one child active: activation sends WM_MDIACTIVATE (wParam the child losing, lParam the
// child gaining activation) to both, brings the new one to the top and gives it the focus. A
// maximized child fills the client area and the next child activated is maximized as well;
// while one is maximized, the frame's menu bar shows the child's restore and close buttons.
// WM_MDISETMENU (wParam the frame menu, lParam the window menu, null: unchanged) returns the
// frame's previous menu. A child made from a multi-document template shows that template's
// menu while it is active; with no child left the frame's own menu comes back.
#pragma once

#include "platform/ui/docview.h"

constexpr UINT WM_MDICREATE = 0x0220;
constexpr UINT WM_MDIDESTROY = 0x0221;
constexpr UINT WM_MDIACTIVATE = 0x0222;
constexpr UINT WM_MDIRESTORE = 0x0223;
constexpr UINT WM_MDINEXT = 0x0224;
constexpr UINT WM_MDIMAXIMIZE = 0x0225;
constexpr UINT WM_MDITILE = 0x0226;
constexpr UINT WM_MDICASCADE = 0x0227;
constexpr UINT WM_MDIICONARRANGE = 0x0228;
constexpr UINT WM_MDIGETACTIVE = 0x0229;
constexpr UINT WM_MDISETMENU = 0x0230;
constexpr UINT WM_CHILDACTIVATE = 0x0022;

constexpr UINT MDITILE_VERTICAL = 0x0000;
constexpr UINT MDITILE_HORIZONTAL = 0x0001;

// The commands of a frame's window menu.
constexpr UINT ID_WINDOW_NEW = 0xE130;
constexpr UINT ID_WINDOW_ARRANGE = 0xE131;
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_WINDOW_TILE_VERT = 0xE134;
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;

struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu;
  UINT idFirstChild;
};

struct MDICREATESTRUCTA {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;
  int x, y, cx, cy;
  DWORD style;
  LPARAM lParam;  // reaches the child's WM_CREATE as this structure's lParam
};
using MDICREATESTRUCT = MDICREATESTRUCTA;

// The default handling of an MDI frame (its client window `client`) and of an MDI child.
LRESULT DefFrameProcA(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
#define DefFrameProc DefFrameProcA
#define DefMDIChildProc DefMDIChildProcA

namespace kv::ui {
void RegisterMdiClientClass();
}

class CMDIChildWnd;

class CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIFrameWnd)
 public:
  HWND m_hWndMDIClient = nullptr;

  // Creates the client window as the main pane; `windowMenu` is the pop-up that lists children.
  virtual BOOL CreateClient(LPCREATESTRUCT cs, CMenu* windowMenu);
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  void MDIActivate(CWnd* child);
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIMaximize(CWnd* child);
  void MDIRestore(CWnd* child);
  void MDINext();
  void MDIPrev();
  void MDICascade();
  void MDITile(int how = MDITILE_VERTICAL);
  // Installs `frameMenu` (null: unchanged) and `windowMenu` (null: unchanged); the old frame menu.
  CMenu* MDISetMenu(CMenu* frameMenu, CMenu* windowMenu);
  // The pop-up of `menuBar` that lists the children: the one holding a window command, else
  // the one before the last (the last is help) when there are several.
  HMENU GetWindowMenuPopup(HMENU menuBar) const;
  // The active child's menu, or (`menuAlt` or the frame's own) when no child is active.
  virtual void OnUpdateFrameMenu(HMENU menuAlt);
  // `menu` as the frame menu with its window pop-up (nothing for null).
  void InstallMenu(HMENU menu);
  // The frame's own menu.
  HMENU GetDefaultMenu() const { return m_hMenuDefault; }
  // Ctrl+F6, Ctrl+Shift+F6 and Ctrl+F4 on the frame or inside it go to the active child as
  // SC_NEXTWINDOW, SC_PREVWINDOW and SC_CLOSE.
  BOOL PreTranslateMessage(MSG* msg) override;

  CFrameWnd* GetActiveFrame() override;
  CView* GetActiveView() const override;
  CDocument* GetActiveDocument() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;

 protected:
  afx_msg void OnWindowCommand(UINT id);
  DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)
 public:
  // A child frame inside `parent`'s client window (the main window when null).
  virtual BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                      const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, CMDIFrameWnd* parent = nullptr,
                      CCreateContext* context = nullptr);
  BOOL LoadFrame(UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  CMDIFrameWnd* GetMDIFrame() const;
  // On activation: `menuAlt`, else the template's shared menu, as the frame menu; deactivated
  // with no child following: the frame's own menu.
  virtual void OnUpdateFrameMenu(BOOL activate, CWnd* activateWnd, HMENU menuAlt);
  void MDIActivate();
  void MDIDestroy();
  void MDIMaximize();
  void MDIRestore();
  void ActivateFrame(int cmdShow = -1) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  // WM_MDIACTIVATE: the frame's view becomes the active one.
  afx_msg void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  afx_msg LRESULT OnMdiActivateMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 public:
  // The menu of the template this frame was made from (owned by the template), or null.
  HMENU m_hMenuShared = nullptr;
};
