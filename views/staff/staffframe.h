// The staff view in its window: the page's window (a document view with both scroll bars), its
// frame with the tool bar and size fader, and the factory that opens it under command 32875.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/bars/barcommon.h"
#include "app/framework/commandids.h"
#include "edit/commands/docautomation.h"
#include "app/views/emptyviewframe.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/timeprops.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/docview.h"
#include "views/staff/staffruler.h"
#include "views/staff/staffview.h"

class CZoomFader;
class CStaffWnd;

KV_GUID(CLSID_StaffView, 0x1365EEE0, 0x934C, 0x11D1, 0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xB6, 0x2E, 0x51);
// Layouts of older files store the view under this class id, without first staff and point size.
KV_GUID(CLSID_StaffViewOlder, 0x474F3600, 0x58DB, 0x11D0, 0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE);

namespace kv::staffview {
constexpr UINT kToolBar = 386;
constexpr UINT kBitmap = 832;
constexpr UINT kSizeFader = 33129;
constexpr UINT kSnapDisplay = 1646;
constexpr UINT kPreviousTracks = 33314, kNextTracks = 33315;
constexpr UINT kSmaller = 33018, kLarger = 33019;
// The ruler takes its strip below the tool bar as the frame lays out its bars.
constexpr UINT kRulerId = 0xE860;
constexpr UINT kResolutionCombo = 1647;
constexpr UINT kNoteToolBar = 388, kNoteBitmap = 833;
constexpr UINT kPreviewBar = 501;
constexpr UINT kDurationEdit = 1648, kNoteInfo = 1649;
// Messages between the staff views, posted.
constexpr UINT kMsgPlayPosition = 0x80C8, kMsgPedalDisplay = 0x80CA, kMsgResolution = 0x80CB, kMsgDurationFill = 0x80CC,
               kMsgDurationTrim = 0x80CD;
void RegisterStaffViewResources();
// Posts the message to the view of every staff frame but `skip`, floating frames included (they
// would keep a stale page after a shared setting changed).
void BroadcastToStaffViews(HWND skip, UINT message, WPARAM wParam, LPARAM lParam);
// Every staff window alive, in the order they were made.
const std::vector<CStaffWnd*>& LiveStaffWindows();
}  // namespace kv::staffview

// The resolution combo: its items are pictures of a quarter, eighth, sixteenth and thirty-second
// note (item data 377..380, the texts "Note04".."Note32" are never drawn).
class CResolutionComboBox : public CComboBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  static constexpr int kItemWidth = 20, kItemHeight = 22;
};

class CStaffViewMDIFrame;

// The duration of new notes on the note tool bar: Esc leaves it with the old text, Enter, Tab,
// space, Up and Down (and Left or Right at the text's edge) leave it taking the text over.
class CDurationEdit : public CPropEditCtrl {
 public:
  explicit CDurationEdit(CProperty* duration) : CPropEditCtrl(duration, TRUE) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool m_leaving = false;
  bool m_commit = false;

 private:
  void Leave(bool commit);
};

// The window of a staff page: the page (CStaffView) drawn, scrolled and sized here, its hints
// taken from the document.
class CStaffWnd : public CView, public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CStaffWnd)
 public:
  CStaffWnd();
  ~CStaffWnd() override;
  CStaffView& Page() { return m_page; }
  CStaffViewMDIFrame* GetStaffFrame() const;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  // Activated in a frame outside the project's MDI area, the project's own frame comes forward.
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  // The tracks selected in the track view become the shown ones.
  virtual void ShowTrackViewSelection();
  // The music font at a new size; the page laid out again.
  void SetPointSize(int size);
  // The note information for a point of the view (over the ruler: its time alone).
  void ShowPointerInfo(CPoint point, bool overRuler);
  // Automation: the size fader as the zoom, the note information at the pointer as the readout.
  int GetAutomationKind() const override { return kStaff; }
  kv::docauto::IZoomControl* GetZoomControl(int which) override;
  std::string GetReadout() override;
  // The duration field and the snap pane, written when what they show changed.
  void SetDurationField(int ticks);
  void SetSnapPane(int ticks);
  // The page laid out again after the shared resolution or a duration setting changed.
  void OnResolutionChanged();
  void OnDurationSettingChanged();
  // Ends the drag that holds the mouse, the view's own or the ruler's: flags 0xFFFE cancel it,
  // 0xFFFF delete what it took.
  void CancelToolAction(UINT flags);
  // The snap dialog on the view's snap value, at a screen point or centred on the view; after
  // OK snapping is on, at most a quarter note wide. False on Cancel.
  bool RunSnapDialog(const POINT* at);
  // A lyric or an expression mark typed in place (the tools' text entry).
  bool EditText(const RECT& box, bool expression, CString* text, UINT* endKey);
  static constexpr UINT kTextEntryId = 1650;
  // The view's context menu off an event (menu 613): the MIDI effects, the format, the tablature
  // entries and the edit transforms.
  CMenu* GetContextMenu();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnSmaller();
  afx_msg void OnLarger();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  // The mouse, the timer and Ctrl go to the current tool.
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnCancelMode();
  afx_msg void OnSelectTool();
  afx_msg void OnDrawTool();
  afx_msg void OnEraseTool();
  afx_msg void OnScrubTool();
  afx_msg void OnPalette(UINT id);
  afx_msg void OnDurationSwitch(UINT id);
  afx_msg void OnSnap();
  afx_msg void OnSnapProperties();
  // The shown tracks chosen in the track-picking dialog.
  afx_msg void OnPickTracks();
  afx_msg void OnUpdateStaffCommand(CCmdUI* ui);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg void OnFormat();
  afx_msg void OnPrintCommand();
  afx_msg void OnFilePrintPreview();
  afx_msg void OnPrintConfig();
  afx_msg void OnUpdatePrint(CCmdUI* ui);
  afx_msg void OnTablature();
  afx_msg void OnUpdateTablature(CCmdUI* ui);
  afx_msg LRESULT OnStaffMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnResolutionMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnDurationMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Wire();
  void WireTools();
  void RemakeFonts();
  // Time, staff and pitch (-1 none) under a point of the view.
  void PointerInfo(CPoint point, bool overRuler, TIME* time, int* staff, int* pitch);
  // The draw tool's note over a kept column of the screen; the column given back.
  void ShowNoteFeedback(const RECT& column, int staff, int x, int step, int value32);
  void HideNoteFeedback();
  CStaffView m_page;
  CMenu m_contextMenu;
  HDC m_noteDC = nullptr;
  HBITMAP m_noteBitmap = nullptr;
  HGDIOBJ m_noteOldBitmap = nullptr;
  RECT m_noteColumn{};
  std::unique_ptr<kv::docauto::IZoomControl> m_sizeZoom;
};

class CStaffViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CStaffViewMDIFrame)
 public:
  CStaffViewMDIFrame();
  ~CStaffViewMDIFrame() override;
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  void OnFloatRequest(const RECT& rect) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CStaffWnd* GetStaffWnd() const;
  CToolBar& GetToolBar() { return m_toolBar; }
  CZoomFader* GetSizeFader() const { return m_sizeFader.get(); }
  CStaffTimeRulerWnd& GetRuler() { return m_ruler; }
  CResolutionComboBox& GetResolutionCombo() { return m_resolution; }
  // The combo shows the view's resolution.
  void SyncResolution();
  CToolBar& GetNoteToolBar() { return m_noteBar; }
  CDurationEdit& GetDurationEdit() { return m_durationEdit; }
  CStatic& GetSnapDisplay() { return m_snapDisplay; }
  CStatic& GetNoteInfoDisplay() { return m_noteInfo; }
  const CPropDur& GetDurationValue() const { return m_duration; }
  // The duration value and its field's text.
  void SetDuration(int ticks);
  void SetSnapText(const char* text);
  void SetNoteInfoText(const char* text);
  // The frame's caption from GetTitle.
  void UpdateTitle();
  // The note bar docked to the right of the main bar, or at the start of a new row when the
  // frame is too narrow for both (done once the frame is made).
  void DockNoteBar();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPreviousTracks();
  afx_msg void OnNextTracks();
  afx_msg void OnResolutionChosen();
  afx_msg void OnResolutionCloseUp();
  afx_msg void OnDurationFocus();
  afx_msg void OnDurationFocusLost();
  afx_msg void OnToolDropDown(NMHDR* header, LRESULT* result);
  // A right click on the snap button: the snap dialog at the button's lower left corner.
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CNonFloatingToolBar m_toolBar;
  std::unique_ptr<CZoomFader> m_sizeFader;
  CStaffTimeRulerWnd m_ruler;
  CResolutionComboBox m_resolution;
  CNonFloatingToolBar m_noteBar;
  CPropDur m_duration;
  CDurationEdit m_durationEdit{&m_duration};
  CStatic m_snapDisplay;
  CStatic m_noteInfo;
  HACCEL m_hAccel = nullptr;
  CStaffWnd* m_pStaff = nullptr;
};

class CStaffViewFactory final : public CFixedViewFactory {
 public:
  CStaffViewFactory();
  // The older view data too.
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;
  // No frame for a sequence with a meter the view cannot show (the warning is shown).
  CBaseAppView* CreateView(CBaseDocument* document, const GUID* frameKind) override;
};

CStaffViewFactory& GetStaffViewFactory();
