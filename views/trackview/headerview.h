// The header above the track strips (top-left cell of the track view's splitter): a row of flat
// picture buttons for the clips pane's tools and the view's options, most with a small arrow
// that opens an options menu. Buttons that do not fit are hidden and reached through the
// overflow button. It holds no project data: every command goes on to a pane or the frame.
#pragma once

#include <memory>

#include "platform/ui/cjkit.h"
#include "platform/ui/docview.h"
#include "views/trackview/tvlayoutmgr.h"

class CMainsView;
class CMenu;
class COurToolTipCtrl;
class CTrackView;

class CTrackPropsHeaderView : public CView {
  DECLARE_DYNCREATE(CTrackPropsHeaderView)
 public:
  static constexpr int kButtonSlots = 15;
  static constexpr int kCreatedButtons = 12;
  enum : UINT {
    kIdSelect = 32810, kIdSelectOptions = 33518, kIdSplit = 32811, kIdScrub = 32812, kIdZoom = 33119,
    kIdViewOptions = 33120, kIdSnap = 32937, kIdSnapOptions = 32956, kIdCrossfade = 33487, kIdFadeOptions = 33489,
    kIdAllMeters = 122, kIdDisplayOptions = 123, kIdEnvelopeOptions = 33514, kIdOverflow = 33287,
  };
  // The meter groups of the display options, and their item ids (index 0..11: peak, RMS, peak +
  // RMS, -12, -24, -42, -60, -78, -90 dB, labels, hold peak, store peaks).
  enum MeterGroup { kInputMeters = 0, kTrackMeters = 1, kBusMeters = 2 };
  static const UINT kMeterIds[3][12];
  static const UINT kMeterShowIds[3];

  CTrackPropsHeaderView();
  ~CTrackPropsHeaderView() override;

  // Shows a popup at a screen point (flags TPM_*) and answers the chosen command (0: none);
  // without TPM_RETURNCMD the command also goes to the owner. Tests put their own in; nullptr
  // puts back the window layer's menu loop.
  using PopupRunner = UINT (*)(CMenu* popup, UINT flags, int x, int y, CWnd* owner);
  static void SetPopupRunner(PopupRunner runner);

  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CCJFlatButton* GetButton(UINT id);
  CTVHeaderLayoutMgr& GetLayout() { return m_layout; }
  // The button's check state from its update handler (the frame's routing), as the idle update
  // sets it.
  void UpdateButtons();
  // The meter options menu with its marks, the chosen command applied.
  void RunMeterMenu();
  void RunFadeMenu();
  void RunOverflowMenu();
  // Which of 33718..33731 the default fade menu checks for the curves (-2 slow, 1 linear, 2 fast).
  static UINT FadeInItem(int curve);
  static UINT FadeOutItem(int curve);
  static UINT CrossfadeItem(int out, int in);
  // The command applied to a group's meters.
  void ApplyMeterCommand(UINT id);

  CTrackView* m_pTrackView = nullptr;
  CMainsView* m_pMainsView = nullptr;
  CView* m_pClipsView = nullptr;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT, CPoint) {}
  afx_msg void OnMouseMove(UINT, CPoint) {}
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnSelectOptions();
  afx_msg void OnViewOptions();
  afx_msg void OnEnvelopeOptions();
  afx_msg void OnSnapOptions();
  afx_msg void OnFadeOptions() { RunFadeMenu(); }
  afx_msg void OnAllMeters();
  afx_msg void OnUpdateAllMeters(CCmdUI* ui);
  afx_msg void OnDisplayOptions() { RunMeterMenu(); }
  afx_msg void OnOverflow() { RunOverflowMenu(); }
  DECLARE_MESSAGE_MAP()

 private:
  void FocusFrame();
  // Loads the menu, prunes its first submenu and shows it at the button (pressed meanwhile).
  UINT RunButtonMenu(UINT menuId, UINT buttonId, UINT flags, CWnd* owner);
  // Shows the popup at the button (at the overflow button when hidden), pressed meanwhile.
  UINT ShowAtButton(CMenu* popup, UINT buttonId, UINT flags, CWnd* owner);
  CCJFlatButton m_buttons[kButtonSlots];
  CTVHeaderLayoutMgr m_layout{2, 2};
  HBITMAP m_bitmaps[11] = {};
  std::unique_ptr<COurToolTipCtrl> m_toolTips;
  BOOL m_bRouting = FALSE;
};

// The header's pictures, texts and menus, registered once.
void RegisterHeaderResources();
