// The loop explorer's frames: the frame part shared by the MDI and the floating frame (tool bar,
// one-pane status bar, the splitter of folder tree and file list, the audition commands and the
// view data), the two frames and the factory.
#pragma once

#include <functional>
#include <string>

#include "app/shell/appframes.h"
#include "app/shell/docking.h"
#include "app/views/emptyviewframe.h"
#include "platform/ui/bars.h"
#include "platform/ui/cjkit.h"

class CExplorerView;
class CFolderTreeView;
class CBaseDocTemplate;

KV_GUID(CLSID_ExplorerView, 0xC33ECE40, 0xC56C, 0x11D4, 0x9B, 0x01, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0xC8);
// The tag of the frame's view data.
KV_GUID(GUID_ExplorerViewData, 0xD3435C85, 0xD322, 0x44D4, 0x83, 0x82, 0x04, 0x14, 0x97, 0x5C, 0xA0, 0xAE);

// Where a frame part lives when it is not a frame of its own (the main window's workspace bar):
// its visibility is the host's.
class IExplorerHost {
 public:
  virtual ~IExplorerHost() = default;
  virtual BOOL IsHostVisible() = 0;
  virtual void ShowHost(BOOL visible) = 0;
};

class CExplorerViewFrame : public CAppView {
 public:
  static constexpr DWORD kViewDataVersion = 1;

  explicit CExplorerViewFrame(CFrameWnd* owner);
  ~CExplorerViewFrame() override;

  CBaseAppViewFactory* GetFactory() override;
  // "Schleifen-Explorer", with " - " and the folder while one is selected.
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  // The folder selected in the tree; empty for none.
  void GetCurrentFolder(std::string& out);
  // Opens the tree at the folder; FALSE when it is no existing folder.
  BOOL SelectFolder(const std::string& path);
  // Pane (0, 1), or (0, 0) while the tree is hidden.
  CExplorerView* GetExplorerView();
  // Pane (0, 0); null while the tree is hidden.
  CFolderTreeView* GetFolderTreeView();

  // The frame's messages.
  BOOL CreateClient(CCreateContext* context);
  // Creation, sizing, destruction and the tool bar's notifications around the frame's own
  // handling (`base`); TRUE when `result` is the answer.
  BOOL FrameMessage(UINT message, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& base, LRESULT* result);
  int OnFrameCreate();
  void OnFrameSize();
  void OnFrameDestroy();
  // The explorer's commands and their updates; TRUE when handled.
  BOOL ExplorerCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);
  // The drop-down arrow of the view-style button: menu 149's first pop-up below the button.
  BOOL OnToolBarNotify(NMHDR* hdr, LRESULT* result);
  BOOL TranslateExplorerKeys(MSG* msg);

  void OnPlay();
  void OnStop();
  void OnUpdatePlay(CCmdUI* ui);
  void ToggleAutoPreview();
  void ToggleFolderTree();
  void SetListStyle(DWORD style);
  DWORD GetListStyle();
  void LayoutStatusBar();

  CFrameWnd* GetOwnerFrame() const { return m_pOwner; }
  void SetHost(IExplorerHost* host) { m_pHost = host; }
  BOOL IsAuditioning() const { return m_bAuditioning; }
  BOOL IsAutoPreview() const { return m_bAutoPreview; }
  BOOL IsFolderTreeHidden() const { return m_bFolderTreeHidden; }
  int GetPreviewBus() const { return m_nPreviewBus; }
  CCJFlatSplitterWnd& GetSplitter() { return m_wndSplitter; }
  CNoResizeStatusBar& GetStatusBar() { return m_wndStatusBar; }
  CToolBar& GetToolBar() { return m_wndToolBar; }

 protected:
  CCJFlatSplitterWnd m_wndSplitter;
  CNoResizeStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
  CFrameWnd* m_pOwner;
  HACCEL m_hAccel = nullptr;
  BOOL m_bAuditioning = FALSE;
  BOOL m_bFolderTreeHidden = FALSE;
  BOOL m_bAutoPreview = FALSE;
  int m_nPreviewBus = 0;
  IExplorerHost* m_pHost = nullptr;
};

class CExplorerViewMDIFrame : public CChildFrame, public CExplorerViewFrame {
  DECLARE_DYNCREATE(CExplorerViewMDIFrame)
 public:
  CExplorerViewMDIFrame();
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnFloatRequest(const RECT& rect) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CExplorerViewFloatingFrame : public CFloatingFrame, public CExplorerViewFrame {
  DECLARE_DYNCREATE(CExplorerViewFloatingFrame)
 public:
  CExplorerViewFloatingFrame();
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDockRequest() override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CExplorerViewFactory final : public CFixedViewFactory {
 public:
  CExplorerViewFactory();
  // All 16 bytes of the class id.
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;
  BOOL IsSingleInstance() override { return FALSE; }
};
// The static factory. The program hosts the explorer in its workspace bar; the factory is not in
// the view-factory registry, so no View command or stored layout opens an explorer of its own.
CExplorerViewFactory& GetExplorerViewFactory();

// Makes the explorer frame for the main window's workspace bar through the document template,
// without a document, and shows it; null when it cannot be made.
CExplorerViewFloatingFrame* CreateWorkspaceExplorer(CBaseDocTemplate* docTemplate);
