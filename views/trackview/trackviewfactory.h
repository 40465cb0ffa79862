// The track view: its MDI child frame, which is at the same time its application view, the
// track pane, and the one factory of the kind.
#pragma once

#include <memory>
#include <vector>

#include "app/framework/commandids.h"
#include "edit/commands/docautomation.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/appframes.h"
#include "app/views/appviews.h"
#include "platform/ui/cjkit.h"
#include "views/trackview/trackview.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvsavedstate.h"
#include "views/trackview/tvsplitter.h"

// The track view's class id and the three older ones whose saved data it still reads.
KV_GUID(CLSID_TrackView, 0xD3B2F743, 0x5656, 0x436E, 0xB0, 0x30, 0x90, 0xA2, 0x1E, 0x6F, 0x4E, 0x6A);
KV_GUID(CLSID_TrackViewOlder1, 0xC19BB89E, 0x0F3C, 0x4DA9, 0xB4, 0xF6, 0x64, 0xBC, 0x1F, 0x0B, 0x3C, 0x5D);
KV_GUID(CLSID_TrackViewOlder2, 0x8EA627E0, 0x304B, 0x11D2, 0xAF, 0x6A, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);
KV_GUID(CLSID_TrackViewOlder3, 0x14646780, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

class CTrackViewFactory final : public CAppViewFactory {
 public:
  void GetClassID(GUID* out) override { *out = CLSID_TrackView; }
  // Every kind: the track view always lives in its own MDI child frame.
  const CRuntimeClass* GetFrameClass(const GUID* frameKind) override;
  const CRuntimeClass* GetViewClass() override;
  GUID* GetCategoryID(GUID* out) override {
    *out = GUID_MDIHost;
    return out;
  }
  UINT GetAcceleratorID() override { return 196; }
  BOOL IsSingleInstance() override { return TRUE; }
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;
  CBaseAppView* FindView(CBaseDocument* document) override;
  // Every project opens with the track view.
  BOOL OnRegister() override;
};

// The process's one track view factory.
CTrackViewFactory& GetTrackViewFactory();

// The track pane; until its strips come it keeps one strip state per track of the document.
class CTVStateManager;
class CXTimeRulerView;
class CMainsView;
class CZoomFader;
class CChkBit;
class COurToolTipCtrl;

class CTrackViewFrame : public CChildFrame,
                        public CAppView,
                        public CRulerSite,
                        public CSplitterWndEx::IRecalcLayoutHook,
                        public CSplitterWndEx::IDoubleClickHook,
                        public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CTrackViewFrame)
 public:
  enum : UINT {
    kIdActivateTracks = 117,
    kIdActivateBuses = 118,
    kIdPrevLayout = 119,
    kIdNextLayout = 120,
    kIdSnap = 32937,
    kIdZoomInH = 32940,
    kIdZoomOutH = 32941,
    kIdTallerTracks = 32942,
    kIdSmallerTracks = 32943,
    kIdZoomTool = 33119,
    kIdTrackFader = 33124,
    kIdHorzFader = 33125,
    kIdUndoView = 33325,
    kIdBusToggle = 33486,
    kIdTrackManager = 33488,
    kIdHideTracks = 33520,
    kIdTallerBuses = 33550,
    kIdSmallerBuses = 33551,
    kIdBusFader = 33553,
    kIdShowAllTracks = 33667,
    kIdShowSelected = 33693,
    kIdRedoView = 33745,
    kIdFitSelection = 33746,
    kIdFitTracks = 33748,
    kIdFitProject = 33749,
    kIdLayoutTabs = 17093,
    // The project document's accelerator table.
    kDocumentAccelerators = 158,
  };
  static constexpr int kButtonCount = 8;

  // Reads the settings and makes the frame's strip state manager.
  CTrackViewFrame();
  ~CTrackViewFrame() override;

  // The class of the clips pane (row 1, column 1), set by the program's view registration.
  static void SetClipsPaneClass(const CRuntimeClass* paneClass);
  static const CRuntimeClass* GetClipsPaneClass();

  CBaseAppViewFactory* GetFactory() override { return &GetTrackViewFactory(); }
  // The project's main window closes with its project, never with the other views.
  BOOL CanFloat() override { return FALSE; }
  // "<document>[*] - Spur".
  void GetTitle(CString& title) override;
  BOOL SupportsMode(int mode) override { return mode == 2; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

  // Once a close has written the view data, the detaching on destruction does not again.
  void SaveViewDataToRegistry() override;
  // The frame's record, then the track pane's and the bus pane's view states.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  // FALSE for a class other than the view's and its three older ones (nothing read).
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  // The record's values, in the order they depend on each other.
  void ApplyViewRecord(const kv::trackview::TrackViewRecord& record);
  // The view the framework reaches the track view through: its track pane.
  CView* GetView() override { return GetTrackView(); }

  // ---- panes (null when the pane is not of its class) ----
  CTrackView* GetTrackView() const;
  CView* GetClipsView() const;
  CMainsView* GetMainsView() const;
  CView* GetMainsDataView() const;
  CTrackFrameSplitterWnd& GetSplitter() { return m_wndSplitter; }
  CChkBit* GetButton(UINT id) const;
  CZoomFader* GetFader(UINT id) const;
  CTabCtrl& GetLayoutTabs() { return m_wndTabs; }

  // The frame's strip state manager (its own unless one was set) and the time ruler (the pane at
  // row 0, column 1 unless one was set).
  CTVStateManager* GetStateManager() const { return m_pStateManager; }
  void SetStateManager(CTVStateManager* manager) { m_pStateManager = manager; }
  CXTimeRulerView* GetTimeRuler() const;
  void SetTimeRuler(CXTimeRulerView* ruler) { m_pRuler = ruler; }
  // The option to draw measure lines in the time panes.
  BOOL GetShowMeasureLines() const { return m_bVerticalRules; }
  void SetShowMeasureLines(BOOL on) { m_bVerticalRules = on; }

  // ---- services to the panes ----
  int TrackIndexToY(int index) const;
  int YToTrackIndex(int y) const;
  void ResetWaveScale(int index);
  float GetVerticalScale() const { return 1.0f; }
  void RefreshPanes();
  void SetStripTopRow(int row, int group);
  void ActivateTrackPane();
  // The pane that took the keyboard focus (row, column of the splitter).
  void SetActivePane(int row, int col) {
    m_nActiveRow = row;
    m_nActiveCol = col;
  }
  void ActivateBusPane();
  void SetSetNowOnLeftClick(BOOL on);
  void SetSetNowOnRightClick(BOOL on);
  void SetVerticalRules(BOOL on);
  void SetLayoutTab(int tab);
  int GetLayoutTab() const { return m_nLayoutTab; }
  // The detail level of the strips: the layout tab, 0 or 1.
  int GetDetailLevel() const { return m_nLayoutTab; }
  // Shows a hidden bus row, hides a shown one.
  void ToggleBusRow();
  void FitTracksToWindow();
  void FitTrackRangeToWindow(int first, int last);

  // ---- what the time ruler asks of the frame ----
  // The clips pane's tools take them.
  BOOL RulerPressToTool(CWnd* ruler, UINT flags, CPoint point) override;
  BOOL RulerToolBusy() override;
  void RulerMoveToTool(CWnd* ruler, UINT flags, CPoint point) override;
  void RulerUpToTool(CWnd* ruler, UINT flags, CPoint point) override;
  BOOL GetSetNowOnLeftClick() override { return m_bSetNowOnLeftClick; }
  BOOL GetSetNowOnRightClick() override { return m_bSetNowOnRightClick; }
  // Pane 1 of the main frame's status bar, in the ruler's display format.
  void ShowTimeInStatusBar(LONGLONG t) override;
  void GetSelectedTracks(std::vector<int>* tracks) override;
  void PushUndo() override;
  void SetViewState(float zoom, LONGLONG left) override;
  float GetViewStateZoom() override;
  // The envelopes and automation controls are drawn again from the project.
  void RefreshAutomationDisplay() override;
  CBaseDocument* GetBaseDocument() const { return m_pDocument; }

  // ---- automation: the clip members go to the clips pane ----
  int GetAutomationKind() const override { return kTrackView; }
  std::string GetClipsDump() override;
  // The track pane's parameters of every track.
  std::string GetDump() override;
  // The track pane's current track, and with kind 1 the other selected ones.
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SelectClip(int track, long clip, BOOL add) override;
  BOOL UnselectClip(int track, long clip) override;
  void UnselectAllClips() override;
  void RefreshClips() override;
  void ShowPulseMarkers(const std::vector<long>& pairs) override;
  void ClearPulseMarkers() override;

  // ---- the splitter's hooks ----
  void OnLayoutChanged(CSplitterWndEx* splitter) override;
  int GetHScrollBarHeight() override { return 0; }
  int GetVScrollBarWidth() override { return 0; }
  void OnDoubleClick(int hitTest) override;

  BOOL m_bVerticalRules = FALSE;
  BOOL m_bSetNowOnRightClick = TRUE;
  BOOL m_bSetNowOnLeftClick = TRUE;
  double m_dGrowStep = 0.1;
  double m_dShrinkStep = 0.1;
  int m_nLastFaderPos = 0;
  int m_nLastCtrlFaderPos = 0;
  // The rows of the smallest and tallest strip when a size drag began (-1: none).
  int m_nSmallestStrip = -1;
  int m_nTallestStrip = -1;
  int m_nLayoutTab = 0;
  int m_nActiveRow = 1;
  int m_nActiveCol = 0;
  int m_nTrackSizePos = 17;
  int m_nSavedTrackPaneWidth = 0;
  int m_nSavedBusHeight = 0;
  HACCEL m_hAccel = nullptr;
  HACCEL m_hDocumentAccel = nullptr;
  BOOL m_bSavedOnClose = FALSE;

 protected:
  void OnFrameActivated() override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnClose();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnLayoutTabChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnActivateTracks() { ActivateTrackPane(); }
  afx_msg void OnActivateBuses() { ActivateBusPane(); }
  afx_msg void OnPrevLayout();
  afx_msg void OnNextLayout();
  afx_msg void OnBusToggle() { ToggleBusRow(); }
  afx_msg void OnUpdateBusToggle(CCmdUI* ui);
  afx_msg void OnTallerTracks();
  afx_msg void OnSmallerTracks();
  afx_msg void OnTallerBuses();
  afx_msg void OnSmallerBuses();
  afx_msg void OnUpdateTallerTracks(CCmdUI* ui);
  afx_msg void OnUpdateSmallerTracks(CCmdUI* ui);
  afx_msg void OnUpdateTallerBuses(CCmdUI* ui);
  afx_msg void OnUpdateSmallerBuses(CCmdUI* ui);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnFaderNotify(UINT id, UINT code);
  afx_msg void OnFitTracks();
  afx_msg void OnFitProject();
  afx_msg void OnShowSelected();
  afx_msg void OnFitSelection();
  afx_msg void OnUpdateFitTracks(CCmdUI* ui);
  afx_msg void OnUpdateShowSelected(CCmdUI* ui);
  afx_msg void OnHideTracks();
  afx_msg void OnUpdateHideTracks(CCmdUI* ui);
  afx_msg void OnShowAllTracks();
  afx_msg void OnUpdateShowAllTracks(CCmdUI* ui);
  afx_msg void OnUndoView();
  afx_msg void OnRedoView();
  afx_msg void OnUpdateUndoView(CCmdUI* ui);
  afx_msg void OnUpdateRedoView(CCmdUI* ui);
  afx_msg void OnTrackManager();
  // ---- tool, envelope and display commands (trackviewcmds.cpp) ----
  afx_msg void OnShowEnvelopeKind(UINT id);
  afx_msg void OnShowAllEnvelopes();
  afx_msg void OnHideAllEnvelopes();
  afx_msg void OnCreateVolumeEnvelopes() { CreateTrackEnvelopes(TRUE); }
  afx_msg void OnCreatePanEnvelopes() { CreateTrackEnvelopes(FALSE); }
  afx_msg void OnUpdateCreateEnvelopes(CCmdUI* ui);
  afx_msg void OnTimeFormat(UINT id);
  afx_msg void OnUpdateTimeFormat(CCmdUI* ui);
  afx_msg void OnGridProperties();
  afx_msg void OnAutoCrossfade();
  afx_msg void OnUpdateAutoCrossfade(CCmdUI* ui);
  afx_msg void OnLinearEnvelopes();
  afx_msg void OnUpdateLinearEnvelopes(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // The volume (else pan) envelopes of the current and the selected tracks as one undo step.
  void CreateTrackEnvelopes(BOOL volume);
  // Every envelope of the project that matches the filter shown, and the time panes redrawn.
  void ShowEnvelopesOfKind(const GUID& parameter, ULONG number, const GUID* chain, const GUID* category);
  void RedrawTimePanes();
  // After the zoom command: when the tool went off, the track pane hears a move at the pointer.
  void RefreshAfterZoomTool(CWnd* clips);
  void SizeFader(UINT id, CTVBaseView* pane, UINT code);
  void ShowSelectedOnly(BOOL fitTime);
  CTVBaseView* PaneOf(int group) const;
  void PlaceVertical(UINT barId, const std::vector<CWnd*>& controls, int faderIndex);

  CTrackFrameSplitterWnd m_wndSplitter;
  CCJFlatTabCtrl m_wndTabs;
  CBaseDocument* m_pDocument = nullptr;
  std::unique_ptr<CTVStateManager> m_ownStateManager;
  CTVStateManager* m_pStateManager = nullptr;
  CXTimeRulerView* m_pRuler = nullptr;
  std::unique_ptr<COurToolTipCtrl> m_toolTips;
  std::unique_ptr<CChkBit> m_buttons[kButtonCount];
  std::unique_ptr<CZoomFader> m_faders[3];
};
