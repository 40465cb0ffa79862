// The piano roll kind: its factory and frames. It follows the track selection and can be fixed
// to its content.
#pragma once

#include <memory>
#include <vector>

#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/views/emptyviewframe.h"
#include "app/shell/splitterex.h"
#include "platform/ui/splitter.h"
#include "views/pianoroll/pianorollframe.h"
#include "platform/ui/bars.h"
#include "edit/combos/controllercombos.h"

KV_GUID(CLSID_PianoRollView, 0xB14B7585, 0x5430, 0x4323, 0xB9, 0x8B, 0x8E, 0x3C, 0x60, 0x71, 0x34, 0x04);

class CChkBit;
class CZoomFader;

// A host of the piano roll: the frame logic in a window frame, with the outer splitter (the
// inner splitter and the track list) and the inner three-by-two splitter of the panes. The MDI
// child and the floating frame are its two kinds.
template <class Base>
class CPianoRollHost : public Base, public CPianoRollViewFrame, public CSplitterWndEx::IRecalcLayoutHook {
 public:
  template <class... Args>
  explicit CPianoRollHost(Args... args) : Base(args...) {
    SetFrame(this);
    SetHost(this);
  }
  ~CPianoRollHost() override;
  BOOL CanLock() override { return TRUE; }
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  // Into the factory's frame of that kind at the rectangle, the stored layout carried over.
  void SwitchHost(const GUID& kind, const RECT& rect);
  // The track list's commands go to its pane first.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  CSplitterWndEx& GetInnerSplitter() { return *m_pInner; }
  // Table 198 acts while the note grid or the track list has the focus.
  BOOL PreTranslateMessage(MSG* msg) override;
  CToolBar& GetToolBar() { return m_toolBar; }
  // The zoom buttons and faders beside the inner splitter's scroll bars.
  void OnLayoutChanged(CSplitterWndEx* splitter) override;
  int GetHScrollBarHeight() override { return ::GetSystemMetrics(SM_CYHSCROLL); }
  int GetVScrollBarWidth() override { return ::GetSystemMetrics(SM_CXVSCROLL); }
  CWnd* GetZoomControl(UINT id) const;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  HACCEL GetAccelerators() const { return m_hAccel; }
  void GetPaneSizes(int* outer0, int* outer1, int* controller) const override;
  void SetPaneSizes(int outer0, int outer1, int controller) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnToolDropDown(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  afx_msg void OnPreviousTracks();
  afx_msg void OnNextTracks();
  afx_msg void OnZoomIn();
  afx_msg void OnZoomOut();
  afx_msg void OnUpdateZoomIn(CCmdUI* ui);
  afx_msg void OnUpdateZoomOut(CCmdUI* ui);
  afx_msg void OnTool(UINT id);
  afx_msg void OnUpdateTool(CCmdUI* ui);
  afx_msg void OnNoteValue(UINT id);
  afx_msg void OnUpdateNoteValue(CCmdUI* ui);
  afx_msg void OnToggleControllerPane();
  afx_msg void OnUpdateToggleControllerPane(CCmdUI* ui);
  afx_msg void OnZoomTool();
  afx_msg void OnPickTracks();
  afx_msg void OnSnapProperties();
  afx_msg void OnToggleTrackList();
  afx_msg void OnUpdateToggleTrackList(CCmdUI* ui);
  // A resize goes to the keys and grid: the controller pane and the track list keep their sizes.
  afx_msg void OnWindowPosChanging(WINDOWPOS* wp);
  afx_msg void OnSetFocus(CWnd* old);

 public:
  bool IsTrackListShown() const;
  // The controller pane's three combos in the tool bar.
  CControllerTypeComboBox& GetKindCombo() { return m_kindCombo; }
  CControllerComboBox& GetNumberCombo() { return m_numberCombo; }
  CControllerChannelComboBox& GetChannelCombo() { return m_channelCombo; }
  bool IsControllerPaneOpen() const;

 private:
  BOOL CreateZoomControls();
  BOOL CreateControllerCombos();
  CSplitterWnd m_outer;
  std::unique_ptr<CSplitterWndEx> m_pInner;
  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
  std::vector<std::unique_ptr<CChkBit>> m_buttons;
  std::unique_ptr<CZoomFader> m_vertFader;
  std::unique_ptr<CZoomFader> m_horzFader;
  CBaseDocument* m_pBaseDocument = nullptr;
  CControllerTypeComboBox m_kindCombo;
  CControllerComboBox m_numberCombo{nullptr, nullptr};
  CControllerChannelComboBox m_channelCombo;
};

class CPianoRollViewMDIFrame : public CPianoRollHost<CLockingChildFrame> {
  DECLARE_DYNCREATE(CPianoRollViewMDIFrame)
 public:
  CPianoRollViewMDIFrame();
  ~CPianoRollViewMDIFrame() override;
  void OnFloatRequest(const RECT& rect) override { SwitchHost(GUID_FloatingFrame, rect); }

 protected:
  afx_msg void OnUpdateAlwaysEnabled(CCmdUI* ui) { ui->Enable(TRUE); }
  DECLARE_MESSAGE_MAP()
};

// The floating kind: the same but for the controller pane's switch, which only the MDI kind has.
class CPianoRollViewFloatingFrame : public CPianoRollHost<CFloatingFrame> {
  DECLARE_DYNCREATE(CPianoRollViewFloatingFrame)
 public:
  CPianoRollViewFloatingFrame();
  ~CPianoRollViewFloatingFrame() override;
  void OnDockRequest() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

class CPianoRollViewFactory final : public CFixedViewFactory {
 public:
  CPianoRollViewFactory();
  // The floating kind has a frame of its own.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
};

// The piano roll's tool bar 198 with bitmap 828, its keys and menus; once.
void RegisterPianoRollResources();
CPianoRollViewFactory& GetPianoRollViewFactory();
