// The console and hardware-mixer console kinds: their factories and the two frames both use.
#pragma once

#include "app/bars/consolebar.h"
#include "app/framework/commandids.h"
#include "app/views/emptyviewframe.h"

KV_GUID(CLSID_KorvConsoleView, 0xDFFAB14C, 0xC06C, 0x4040, 0x8D, 0xDA, 0xED, 0x3A, 0x5D, 0x6F, 0x06, 0xEC);
KV_GUID(CLSID_QuadexConsoleView, 0x0A24A7E0, 0x87D3, 0x11D3, 0xAF, 0x6E, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);

class CConsoleViewFactory : public CFixedViewFactory {
 public:
  CConsoleViewFactory(const ViewFactoryInfo& info, UINT commandId) : CFixedViewFactory(info), m_nCommandId(commandId) {}
  // Names this factory as the one whose frame is made next.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
  UINT GetCommandId() const { return m_nCommandId; }

 private:
  UINT m_nCommandId;
};

class CBaseConsoleView;
class CBaseDocument;

// The console view among a frame's children, in window order; null when there is none.
CBaseConsoleView* FindConsoleViewInFrame(CWnd* frame);

// What both console frames share: the factory the frame belongs to (the one that asked for a
// frame last), the console tool bar above the view with its level buttons' meter menus, and the
// move of the console into a frame of the other kind.
class CConsoleViewFrame {
 public:
  CToolBarConsole& GetToolBar() { return m_toolBar; }
  CConsoleViewFactory* GetConsoleFactory() const { return m_pFactory; }

 protected:
  explicit CConsoleViewFrame(CFrameWnd* frame);
  // After the base frame was made: the tool bar; -1 when it cannot be made.
  int CreateToolBar();
  // The drop-down of a level button shows its group's meter menu; TRUE when it was one.
  BOOL ShowMeterMenuFor(LPARAM lParam, LRESULT* result);
  // The hardware console names its frame; FALSE for the console.
  BOOL GetConsoleTitle(CString& title);
  // The view's data, hidden strips and scroll position go into a new frame of `frameClass` at
  // `rect` (the new frame's parent coordinates); this frame is destroyed. The new frame, or null.
  CFrameWnd* MoveConsole(const CRuntimeClass* frameClass, const RECT& rect);

  CFrameWnd* m_pFrameWnd;
  CConsoleViewFactory* m_pFactory;
  CToolBarConsole m_toolBar;
};

// The console inside the main window's MDI area.
class CConsoleViewMDIFrame : public CEmptyViewFrame, public CConsoleViewFrame {
  DECLARE_DYNCREATE(CConsoleViewMDIFrame)
 public:
  CConsoleViewMDIFrame();
  CBaseAppViewFactory* GetFactory() override { return m_pFactory; }
  // The hardware console's caption is its view's title. The frame stands for its console in the
  // view data: they are the view's.
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  static CConsoleViewFactory*& NextFactory();
  // The drop-downs of the level buttons show their meter menus.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Out into a floating frame at `rect` (screen coordinates), the console's layout kept.
  CFrameWnd* FloatFrame(const RECT& rect);
  void OnFloatRequest(const RECT& rect) override { FloatFrame(rect); }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()
};

// The console floated out of the MDI area, a top-level window owned by the main window.
class CConsoleViewFloatingFrame : public CFloatingFrame, public CAppView, public CConsoleViewFrame {
  DECLARE_DYNCREATE(CConsoleViewFloatingFrame)
 public:
  CConsoleViewFloatingFrame();
  CBaseAppViewFactory* GetFactory() override { return m_pFactory; }
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  // Back into an MDI frame where this frame stands over the MDI client (at (10, 10) when it
  // does not); the rectangle is not used.
  CFrameWnd* DockFrame(const RECT* rect);
  void OnDockRequest() override { DockFrame(nullptr); }
  // Over a dock host the frame docks; elsewhere it moves to `rect` (screen coordinates).
  void MoveFloatingFrame(const RECT& rect);
  BOOL CanDockAt(const RECT& rect);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CBaseDocument* m_pDocument = nullptr;
};

class CKorvConsoleViewFactory final : public CConsoleViewFactory {
 public:
  CKorvConsoleViewFactory();
  // The console also takes the view data stored under its two older class ids.
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;
};

class CQuadexConsoleViewFactory final : public CConsoleViewFactory {
 public:
  CQuadexConsoleViewFactory();
};

CKorvConsoleViewFactory& GetKorvConsoleViewFactory();
CQuadexConsoleViewFactory& GetQuadexConsoleViewFactory();
