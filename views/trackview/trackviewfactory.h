// The track view: its MDI child frame, which is at the same time its application view, the
// track pane, and the one factory of the kind.
#pragma once

#include <memory>
#include <vector>

#include "app/ruler/xtimeruler.h"
#include "app/shell/appframes.h"
#include "app/views/appviews.h"

// The track view's class id and the three older ones whose saved data it still reads.
KV_GUID(CLSID_TrackView, 0xD3B2F743, 0x5656, 0x436E, 0xB0, 0x30, 0x90, 0xA2, 0x1E, 0x6F, 0x4E, 0x6A);
KV_GUID(CLSID_TrackViewOlder1, 0xC19BB89E, 0x0F3C, 0x4DA9, 0xB4, 0xF6, 0x64, 0xBC, 0x1F, 0x0B, 0x3C, 0x5D);
KV_GUID(CLSID_TrackViewOlder2, 0x8EA627E0, 0x304B, 0x11D2, 0xAF, 0x6A, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);
KV_GUID(CLSID_TrackViewOlder3, 0x14646780, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT ID_VIEW_TRACKVIEW = 33428;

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

// The track pane; its strips come later.
class CTVStateManager;
class CXTimeRulerView;

class CTrackView : public CView {
  DECLARE_DYNCREATE(CTrackView)
 public:
  void OnDraw(CDC* dc) override;
};

class CTrackViewFrame : public CChildFrame, public CAppView, public CRulerSite {
  DECLARE_DYNCREATE(CTrackViewFrame)
 public:
  // Makes the frame's strip state manager.
  CTrackViewFrame();
  ~CTrackViewFrame() override;

  CBaseAppViewFactory* GetFactory() override { return &GetTrackViewFactory(); }
  // The project's main window closes with its project, never with the other views.
  BOOL CanFloat() override { return FALSE; }
  void GetTitle(CString& title) override;
  BOOL SupportsMode(int mode) override { return mode == 2; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  CTrackView* GetTrackView() const { return m_pTrackView; }
  // The frame's strip state manager (its own unless one was set) and the time ruler (null until
  // the frame makes it).
  CTVStateManager* GetStateManager() const { return m_pStateManager; }
  void SetStateManager(CTVStateManager* manager) { m_pStateManager = manager; }
  CXTimeRulerView* GetTimeRuler() const { return m_pRuler; }
  void SetTimeRuler(CXTimeRulerView* ruler) { m_pRuler = ruler; }
  // The option to draw measure lines in the time panes; off until the options say otherwise.
  BOOL GetShowMeasureLines() const { return m_bMeasureLines; }
  void SetShowMeasureLines(BOOL on) { m_bMeasureLines = on; }

  // What the time ruler asks of the frame. No clips pane tool takes presses yet.
  BOOL RulerPressToTool(CWnd*, UINT, CPoint) override { return FALSE; }
  BOOL RulerToolBusy() override { return FALSE; }
  void RulerMoveToTool(CWnd*, UINT, CPoint) override {}
  void RulerUpToTool(CWnd*, UINT, CPoint) override {}
  BOOL GetSetNowOnLeftClick() override { return m_bSetNowOnLeftClick; }
  BOOL GetSetNowOnRightClick() override { return m_bSetNowOnRightClick; }
  void ShowTimeInStatusBar(LONGLONG) override {}
  void GetSelectedTracks(std::vector<int>* tracks) override;
  void PushUndo() override;
  void SetViewState(float zoom, LONGLONG left) override;
  float GetViewStateZoom() override;
  // The envelopes and automation controls are drawn again from the project.
  void RefreshAutomationDisplay() override;
  CBaseDocument* GetBaseDocument() const { return m_pDocument; }

 protected:
  void OnFrameActivated() override;
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CTrackView* m_pTrackView = nullptr;
  CBaseDocument* m_pDocument = nullptr;
  std::unique_ptr<CTVStateManager> m_ownStateManager;
  CTVStateManager* m_pStateManager = nullptr;
  CXTimeRulerView* m_pRuler = nullptr;
  BOOL m_bMeasureLines = FALSE;
  // "Track View" settings: the now time follows left and right clicks in the ruler.
  BOOL m_bSetNowOnLeftClick = TRUE;
  BOOL m_bSetNowOnRightClick = TRUE;
};
