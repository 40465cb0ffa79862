// The base of every strip of the track view: one row of the track pane (a track) or of the bus
// pane (a bus). It is a child window of its pane, the site of its windowless controls and the
// host of an optional level meter; it owns the header row (number area, drag area, name, size
// buttons), the size modes, the keyboard focus among its controls, the routing of the mouse to
// them, the strip and control menus, the tool tips and the saved strip state.
//
// Everything runs on the user-interface thread except UpdateMeter, which the pane calls on the
// scheduler thread under its strip lock: it only reads the meter flag and source and lets the
// meter read the levels and invalidate itself.
#pragma once

#include <vector>

#include "app/controls/meterctrl.h"
#include "app/framework/colormenu.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/wnd.h"
#include "views/trackview/controls/tvcontrol.h"
#include "views/trackview/controls/tvnamecontrol.h"
#include "views/trackview/controls/tvsizebutton.h"
#include "views/trackview/tvlayoutmgr.h"

class CFile;
class CMenu;
class CTVBaseView;
class CTVFXChainControl;
class IParamConnection;

// The tag of the saved strip state.
KV_GUID(GUID_TVStripState, 0xB45CF1C0, 0x7CB2, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
// The control GUIDs of the two size buttons.
KV_GUID(GUID_TVMinimizeButton, 0x340A03C8, 0x2C5A, 0x45CD, 0x8F, 0x70, 0x6F, 0x4B, 0xF6, 0xFF, 0x5A, 0xD8);
KV_GUID(GUID_TVMaximizeButton, 0xF4F81E46, 0xCA32, 0x4AF7, 0xB1, 0x06, 0xD5, 0x56, 0x50, 0x4B, 0xAF, 0x48);

enum StripKind : int { kStripAudioTrack = 0, kStripMidiTrack = 1, kStripAuxBus = 2, kStripMainBus = 3 };
enum StripSizeMode : int {
  kSizeMaximized = 0,
  kSizeMinimized = 1,
  kSizeRestored = 2,
  kSizeUser = 3,
  kSizeAutoGrown = 4
};
enum StripHitCode : int {
  kHitNone = 0,
  kHitDragArea = 1,
  kHitTopEdge = 2,
  kHitBottomEdge = 3,
  kHitNumberArea = 4,
  kHitNameSizer = 5,
  kHitNameText = 6
};

class CTVStripBase : public CWnd, public CTVControlSite, public CMeterCtrlHost {
 public:
  static constexpr int kHeaderHeight = 18;
  static constexpr int kGapX = 3;
  static constexpr int kGapY = 2;
  static constexpr int kEdgeBand = 3;
  static constexpr int kNumberAreaRight = 30;
  static constexpr int kStateVersion = 3;
  static constexpr UINT kStripMenu = 690;
  static constexpr UINT kControlMenu = 894;
  static constexpr UINT kFirstGangId = 40006;
  static constexpr UINT kLastGangId = 40032;
  static constexpr COLORREF kBackground = RGB(150, 151, 156);

  CTVStripBase(CTVBaseView* pane, void* context, CKorvantaDoc* document);
  ~CTVStripBase() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Creates the window as a child of the pane.
  BOOL CreateStrip(LPCSTR name, const RECT& rect, UINT id, BOOL visible = TRUE);

  // ---- CMeterCtrlHost ----
  void OnMeterRangeChanged() override;
  IVUMeter* GetVUMeter() override;

  // ---- strip operations ----
  virtual const SIZE* GetSize() { return &m_size; }
  virtual void SetSize(const SIZE* size, int mode);
  virtual void SetSizeUser(const SIZE* size) { SetSize(size, kSizeUser); }
  virtual void OnUpdate(int hint);
  virtual void SetMeterShown(BOOL shown, BOOL relayout);
  virtual void UpdateMeter();
  virtual void ResetMeter();
  virtual BOOL HasInputMeter() { return FALSE; }
  virtual BOOL IsInputMeterShown() { return FALSE; }
  virtual void SetMeterOptions(DWORD options);
  virtual void SetMeterRange(int db);
  virtual BOOL LoadState(CFile* file);
  virtual BOOL SaveState(CFile* file);
  virtual void SetFocusControlEx(CTVControl* control, BOOL ensureVisible);
  virtual void GetMeterRect(RECT* out);
  virtual int GetMeterHeight() { return m_nMeterHeight; }
  virtual BOOL OnStripKeyDown(UINT key, UINT repeat, UINT flags);
  virtual BOOL OnStripKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void Activate(BOOL active);
  virtual BOOL ShowEffectProperties() { return FALSE; }
  virtual void EnableDragHandle(BOOL on) { m_bDragHandle = on; }
  virtual void EnableNumberArea(BOOL on) { m_bNumberArea = on; }
  virtual CString* GetStripName(CString* out);
  virtual void OnNowChanged(const long* now);
  virtual HRESULT SetAllRecordEnabled(BOOL enabled);
  virtual void SetDropHighlight(BOOL on);
  virtual void SetNameWidth(int width);
  virtual void DrawHeaderExtras(CDC*) {}
  virtual void DrawHeader(CDC*) {}
  virtual int GetMinNameWidth();
  virtual int GetDefaultNameWidth();
  virtual BOOL CanDragStrip() { return TRUE; }
  virtual BOOL CanDragSelect() { return TRUE; }
  virtual HRESULT RegisterAutomation() { return S_OK; }
  // S_OK and the remote-control connection of the control's group, add-referenced; S_FALSE
  // without one; E_FAIL without control connection; E_UNEXPECTED without group or enumeration.
  virtual HRESULT FindRemoteConnection(CTVControl* control, IParamConnection** out);
  virtual StripHitCode HitTest(int x, int y);
  virtual void PrepareStripMenu(CMenu* menu, int x, int y);
  virtual BOOL OnStripMenuCommand(UINT id, int x, int y);
  virtual HRESULT ConnectMeter() { return S_OK; }
  virtual void OnLayoutDone() {}
  virtual CTVControl* GetNameControl() = 0;
  virtual int GetMaxNameWidth();
  virtual void DrawBackground(CDC* dc);
  virtual void OnControlMenuCommand(UINT id);
  virtual void PrepareControlMenu(CMenu* menu, CMenu* gangPopup);
  virtual BOOL BuildGangMenu(CMenu* popup, UINT firstId);
  virtual void DrawDropHighlight(CDC* dc, const RECT* rect);

  // ---- CTVControlSite ----
  void InvalidateStrip() override;
  BOOL IsTrackStrip() override { return FALSE; }
  BOOL IsCurrentTrack() override { return FALSE; }
  BOOL IsTrackSelected() override { return FALSE; }
  void GetNameText(CString& text) override;
  CToolTipCtrl* GetToolTipCtrl() override { return &m_toolTip; }
  // The strip's tip window, once the pointer came over it (nothing when it exists).
  void CreateToolTip();
  void ClientToScreen(POINT* point) override;
  void ScreenToClient(POINT* point) override;
  CWnd* GetStripWindow() override { return this; }
  // The base pass that every strip kind ends its own with.
  void LayoutControls() override;
  BOOL EditPropertyInPlace(CProperty* property, const RECT* rect, BOOL* changed) override;
  void InvalidateControl(CTVControl* control) override;
  void NotifyViews(int hint, int value) override;
  void SetDocumentModified() override;
  void RemoveControl(CTVControl* control) override;
  // The size buttons are members: they leave the list first and are never deleted.
  void DeleteAllControls() override;

  // ---- non-virtual ----
  void FocusFirstControl();
  void FocusLastControl();
  void FocusNextControl();
  void FocusPrevControl();
  BOOL FocusControlById(const GUID* parameterType, const GUID* controlGuid, int parameterNumber);
  void UpdateControlFocus(BOOL focused);
  BOOL CreateMeterWindow(int width);
  void SetMeterEnable(DWORD value);
  void SetMeterLocation(DWORD value);
  void ReleaseMeterSource();
  void Minimize();
  void Maximize();
  void Restore();
  const SIZE* GetRestoreSize();
  void SetRestoreSize(const SIZE* size);
  void SetShown(BOOL shown, BOOL relayout);
  const RECT* GetHeaderRect() const { return &m_rcHeader; }
  void UpdateUsedRect();
  // The control under the point becomes the focus control, or none.
  CTVControl* FocusControlAtPoint(int x, int y);

  CTVBaseView* GetPane() const { return m_pPane; }
  int GetDetailLevel() const;
  int GetKindOfStrip() const { return m_nKind; }
  int GetSizeMode() const { return m_nSizeMode; }
  void SetSizeMode(int mode) { m_nSizeMode = mode; }
  BOOL IsShown() const { return m_bShown; }
  BOOL IsAutoGrown() const { return m_bAutoGrown; }
  BOOL IsMeterShown() const { return m_bMeterShown; }
  DWORD GetMeterOptions() const { return m_dwMeterOptions; }
  DWORD GetMeterEnable() const { return m_dwMeterEnable; }
  DWORD GetMeterLocation() const { return m_dwMeterLocation; }
  int GetMeterRange() const { return m_nMeterRange; }
  double GetFactor() const { return m_dFactor; }
  void SetFactor(double factor) { m_dFactor = factor; }
  int GetNameWidth() const { return m_nNameWidth; }
  const RECT& GetStripRect() const { return m_rcStrip; }
  const RECT& GetUsedRect() const { return m_rcUsed; }
  CTVControl* GetHotControl() const { return m_pHot; }
  CTVLayoutMgr& GetLayoutMgr() { return m_layout; }
  CTVMinimizeButton& GetMinimizeButton() { return m_minimize; }
  CTVMaximizeButton& GetMaximizeButton() { return m_maximize; }
  CHorizontalMeterCtrl* GetMeter() const { return m_pMeter; }
  // The meter source; the strip kinds set it in ConnectMeter (the strip takes the reference).
  void SetMeterSource(IVUMeter* source);
  IVUMeter* GetMeterSource() const { return m_pMeterSource; }
  // Sets the strip and header rectangles as a WM_SIZE does, without a window.
  void SetStripRect(int cx, int cy);
  void SetKind(int kind) { m_nKind = kind; }

  // Tests: the mouse buttons as Activate(0) sees them (null: the real state).
  static void SetButtonProbeForTesting(BOOL (*probe)());

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  // A capture lost while a control tracks the mouse ends its tracking.
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnHideStrip() { SetShown(FALSE, TRUE); }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

  void SnapshotAutomation();
  void AddRemoteControl();
  void RemoveRemoteControl();
  // One body row: the controls that exist, from the cursor on, wrapping before `limit`.
  void FlowBodyRow(POINT* cursor, const std::vector<CTVControl*>& controls, int limit, int gapX = kGapX,
                   BOOL keepTogether = FALSE);
  // A tip tool of the strip's tip window for the control (text on demand).
  void AddControlTip(CTVControl* control);
  // The strip's effect bin joins the list with its identity and tip.
  void AddEffectBin(CTVFXChainControl* bin);
  // The name field moves to x 48 of the header and gets its tip.
  void PlaceNameField(CTVControl* name);
  // Opens the property view of the effect selected in the bin (kind: 0 a track's bin, 1 an aux
  // bus's, 2 a main bus's); FALSE only when the selection lies beyond the chain.
  BOOL ShowBinEffect(CTVFXChainControl* bin, int kind);
  // A 15 x 15 header icon at (x, header top + 2), only with the drag handle on; FALSE when not drawn.
  BOOL DrawIconAt(CDC* dc, HBITMAP icon, int x);
  // The class's header bitmap copied side by side along the header's width, 18 pixels high.
  void DrawHeaderTiles(CDC* dc);

  COurToolTipCtrl m_toolTip;
  CTVBaseView* m_pPane;
  CTVMinimizeButton m_minimize;
  CTVMaximizeButton m_maximize;
  RECT m_rcStrip{0, 0, 0, 0};
  RECT m_rcUsed{0, 0, 0, 0};
  SIZE m_restore{0, 0};
  SIZE m_size{0, kHeaderHeight};
  RECT m_rcHeader{0, 0, 0, 0};
  POINT m_ptPress{0, 0};
  CTVControl* m_pHot = nullptr;
  double m_dFactor = 1.0;
  BOOL m_bShown = TRUE;
  int m_nKind = kStripAudioTrack;
  int m_nSizeMode = kSizeMinimized;
  long m_nNow = 0;
  CHorizontalMeterCtrl* m_pMeter = nullptr;
  int m_nMeterRange = 60;
  IVUMeter* m_pMeterSource = nullptr;
  DWORD m_dwMeterLocation = 0;
  DWORD m_dwMeterEnable = 1;
  DWORD m_dwMeterOptions = 1;
  BOOL m_bMeterShown = TRUE;
  BOOL m_bDragHandle = TRUE;
  BOOL m_bNumberArea = TRUE;
  int m_nNameWidth = 0;
  int m_nMeterHeight = 12;
  CTVLayoutMgr m_layout;
  BOOL m_bDropHighlight = FALSE;
  BOOL m_bAutoGrown = FALSE;
  BOOL m_bLowColour = FALSE;
  CTVDropTarget* m_pDropTarget = nullptr;
};
