// The panel view: one panel and its window in an auxiliary view of the project, a row of three
// buttons above it (snapshot, record mode, update mode), the project's edit commands, the update
// hints, and the panel stored as the view's data in project and layout files. Its frame and the
// factory that the View menu's "Consolux" opens, a new view every time.
#pragma once

#include <memory>

#include "app/controls/chkbit.h"
#include "app/framework/commandids.h"
#include "app/views/emptyviewframe.h"
#include "panels/host/hostapp.h"
#include "platform/ui/docview.h"

class CKorvantaDoc;
class CPanel;
class PanelWindow;

KV_GUID(CLSID_PanelView, 0x8DAE1E00, 0x8003, 0x11D0, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT kPanelViewAccelerators = 396;
constexpr UINT kPanelWindowId = 33622;

class CPanelView : public CView {
  DECLARE_DYNCREATE(CPanelView)
 public:
  static constexpr UINT kSnapshotButton = 33623, kRecordButton = 33624, kUpdateButton = 33625;
  static constexpr UINT kSnapshot = 33031, kRecordMode = 33032, kUpdateMode = 33033;
  // Save the panel as a file; design mode on and off (key D).
  static constexpr UINT kSavePanel = 33034, kDesignMode = 33035;
  static constexpr UINT kBitmapSnapshot = 456, kBitmapUpdate = 460, kBitmapRecord = 461;

  CPanelView();
  ~CPanelView() override;

  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The project when the view was made outside a frame (tests); else the view's document.
  void SetProject(CKorvantaDoc* doc) { m_pDoc = doc; }
  CKorvantaDoc* GetProject() const;
  CPanel* GetPanel() const { return m_pPanel; }
  PanelWindow* GetPanelWindow() const { return m_pPanelWindow; }
  CConsoluxHostApp* GetHost() const { return m_pHost.get(); }
  int GetRecordMode() const { return m_recordMode; }
  int GetUpdateMode() const { return m_updateMode; }
  CChkBit& GetButton(UINT id);
  // Height of the button row above the panel window.
  static int ButtonRowHeight();

  void OnSnapshot();
  void OnRecordModeChanged();
  void OnUpdateModeChanged();
  // The mode from "Panel View", overridden by the modes the panel stored; the buttons show
  // them when asked.
  void ReloadRecordMode(BOOL showButton);
  void ReloadUpdateMode(BOOL showButton);
  // The view's data: the panel, read from a record of the panel view's class id in restore mode
  // 0 or 1 (anything else is refused and changes nothing).
  BOOL RestorePanel(CFile* file, const GUID* classId, DWORD size, int mode);
  // "<project> - <panel>", an untitled panel "(Unbenannt)" while changed since its last panel-file
  // save, else "Panel"; only "Panel" without panel or project.
  CString FormatTitle(const CDocument* project) const;
  // The panel came from stored data (a project, a layout or a panel file), not from the tracks.
  BOOL IsLoadedPanel() const { return m_bLoaded; }
  void SetLoadedPanel() { m_bLoaded = TRUE; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnEditCommand(UINT id);
  afx_msg void OnUpdateEditCommand(CCmdUI* ui);
  afx_msg void OnSnapshotCommand();
  afx_msg void OnRecordModeCommand();
  afx_msg void OnUpdateModeCommand();
  afx_msg void OnNoEffect(UINT id);
  // Design mode comes on only after the author password; it ends any press in progress.
  afx_msg void OnDesignMode();
  afx_msg void OnSavePanel();
  // The button row's menu: design mode and saving the panel.
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnUpdateNeedsPanel(CCmdUI* ui);
  afx_msg void OnUpdateDisabled(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void Redraw();
  bool IsMinimised();

  int m_recordMode = 1;
  int m_updateMode = 1;
  CPanel* m_pPanel = nullptr;
  PanelWindow* m_pPanelWindow = nullptr;
  std::unique_ptr<CConsoluxHostApp> m_pHost;
  HACCEL m_hAccel = nullptr;
  CChkBit m_snapshotButton;
  CChkBit m_recordButton;
  CChkBit m_updateButton;
  CKorvantaDoc* m_pDoc = nullptr;
  BOOL m_bLoaded = FALSE;
};

class CPanelViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CPanelViewMDIFrame)
 public:
  CPanelViewMDIFrame() : CEmptyViewFrame(ID_VIEW_PANEL, FALSE, "Consolux") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL SupportsMode(int) override { return TRUE; }
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  void SaveViewDataToRegistry() override;
  void LoadViewDataFromRegistry() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // The view is made before the frame enters the project's views: the caption names the project
  // once it has.
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  CPanelView* GetPanelView();
  // The title, then "*" while the panel changed since the project was saved.
  void RefreshCaption();
  // Whether the view may close: a panel changed since it was last saved as a panel file asks.
  BOOL QueryClose();

 protected:
  afx_msg void OnClose();
  afx_msg void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()
};

class CPanelViewFactory final : public CFixedViewFactory {
 public:
  CPanelViewFactory();
};

CPanelViewFactory& GetPanelViewFactory();
