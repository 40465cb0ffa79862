// The frames that host application views: the MDI child frame (which is also a dock host that
// takes nothing), the floating frame owned by the main window, and the MDI area's dock host.
#pragma once

#include "app/framework/appframe.h"
#include "platform/ui/mdi.h"

class CBaseAppViewFactory;

// System-menu command of frames whose contents can be fixed.
constexpr UINT ID_FRAME_LOCK = 480;

class CChildFrame : public CMDIChildWnd, public CBaseAppMDIFrame, public CBaseAppHost {
  DECLARE_DYNCREATE(CChildFrame)
 public:
  CChildFrame() : CBaseAppMDIFrame(GUID_MDIChildFrame) {}

  void AcceptFrame(CBaseAppFrame*, const CString*) override {}
  void ReleaseFrame(CBaseAppFrame*) override {}
  BOOL HitTest(const RECT*, const GUID*) override { return FALSE; }

  void GetCurrentPlacement(WINDOWPLACEMENT* out) override;
  void Close() override;
  void Activate() override;
  // Tells the old host and moves the frame to `rect` (parent coordinates).
  void Float(const RECT* rect) override;
  int SetLocked(int locked) override;
  BOOL LoadFrameData(CFile* file) override;

  // An arrow-cursor class, never created visible, with a border and without a client edge.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 protected:
  // Called each time the frame becomes the active MDI child.
  virtual void OnFrameActivated() {}
  void UpdateLockCheck();
  afx_msg LRESULT OnChildActivate(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CFloatingFrame : public CFrameWnd, public CBaseAppDockingFrame {
  DECLARE_DYNCREATE(CFloatingFrame)
 public:
  // The host is the factory's category; the name its name string.
  explicit CFloatingFrame(CBaseAppViewFactory* factory = nullptr);

  void GetCurrentPlacement(WINDOWPLACEMENT* out) override;
  void Close() override;
  void Activate() override {}
  // Leaves its host and shows itself at `rect` (screen coordinates).
  void Float(const RECT* rect) override;
  // Joins the host.
  void DockTo(const GUID* host) override;
  int SetLocked(int locked) override;
  BOOL LoadFrameData(CFile* file) override;

 protected:
  void UpdateLockCheck();
};

// The MDI area as a dock host: it takes MDI child frames dropped near the main window's
// top-left corner.
class CMDIHost : public CBaseAppHost {
 public:
  explicit CMDIHost(CWnd* mainWindow);
  ~CMDIHost() override;
  CMDIHost(const CMDIHost&) = delete;
  CMDIHost& operator=(const CMDIHost&) = delete;

  void AcceptFrame(CBaseAppFrame*, const CString*) override {}
  void ReleaseFrame(CBaseAppFrame*) override {}
  BOOL HitTest(const RECT* rect, const GUID* frameKind) override;

 private:
  CWnd* m_pMainWnd;
};
