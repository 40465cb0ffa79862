// The frames that host application views: the MDI child frame (which is also a dock host that
// takes nothing), the floating frame owned by the main window, and the MDI area's dock host.
#pragma once

#include "app/framework/appframe.h"
#include "platform/ui/mdi.h"

class CBaseAppViewFactory;

// System-menu command of frames whose contents can be fixed.
constexpr UINT ID_FRAME_LOCK = 480;
// System-menu commands that float an MDI child and dock a floating frame back.
constexpr UINT ID_FRAME_FLOAT = 464;
constexpr UINT ID_FRAME_DOCK = 448;

class CChildFrame : public CMDIChildWnd, public CBaseAppMDIFrame, public CBaseAppHost {
  DECLARE_DYNCREATE(CChildFrame)
 public:
  explicit CChildFrame(BOOL canFloat = FALSE) : CBaseAppMDIFrame(GUID_MDIChildFrame), m_bCanFloat(canFloat) {}

  // Told when the active MDI child changes to a view of another document.
  class IAdviseSink {
   public:
    virtual ~IAdviseSink() = default;
    virtual void OnActiveDocumentChanged(CDocument* newDocument, CDocument* oldDocument) = 0;
  };
  static void AddAdviseSink(IAdviseSink* sink);
  static void RemoveAdviseSink(IAdviseSink* sink);

  // Floats the frame at `rect` (screen coordinates); the view frames switch to their floating
  // kind, the base only floats the frame part.
  virtual void OnFloatRequest(const RECT& rect) { Float(&rect); }
  BOOL CanFloatFrame() const { return m_bCanFloat; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // After the load: the kind's icon and help id, and the float and fix-contents commands in the
  // system menu (pruned of hidden commands).
  BOOL LoadFrame(UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  // The document's title as the view gives it.
  void OnUpdateFrameTitle(BOOL addToTitle) override;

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
  BOOL m_bCanFloat;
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

  // A pop-up with caption, system menu, sizing border and both boxes, owned by the main window,
  // without menu and client edge.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  // The active view, the frame, the main window, then the application.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // Ctrl+F4 closes the frame as it closes an MDI child.
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Back into the MDI area; the view frames switch to their MDI kind.
  virtual void OnDockRequest() { DockTo(&GUID_MDIHost); }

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
