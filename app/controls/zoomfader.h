// CZoomFader (window class "CC:ZoomFader"): a slim bar control showing a value as a filled bar in
// a sunken track, with optional minus and plus buttons at its ends, on a linear or logarithmic
// scale. In popup mode (every creator's) a press opens a large zoomed fader (or a jog fader) beside
// it that the user drags until the release; the end buttons step the value with auto-repeat. All
// notifications go to the owner window as WM_COMMAND (id, code in the high word, the window in
// lParam): 0x8000 released or popup closed, 0x8001 value changed, 0x8002 press and left steps,
// 0x8003 right release, 0x8004 right steps, 0x8005 mouse moved, 0x8006 cancelled, 0x0204 right
// press. The zoomed popup draws the markings (CMarkings). UI thread only.
#pragma once

#include "app/controls/faders.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/wnd.h"

class CZoomedFader;
class CJogFader;

class CZoomFader : public CWnd, public CMarkings {
 public:
  static constexpr const char* kClassName = "CC:ZoomFader";
  static constexpr UINT kNotifyDragEnd = 0x8000;
  static constexpr UINT kNotifyChanged = 0x8001;
  static constexpr UINT kNotifyDragBegin = 0x8002;
  static constexpr UINT kNotifyRightUp = 0x8003;
  static constexpr UINT kNotifyRightStep = 0x8004;
  static constexpr UINT kNotifyMouseMove = 0x8005;
  static constexpr UINT kNotifyCancel = 0x8006;
  static constexpr UINT kPopupId = 1;

  CZoomFader(float minimum, float maximum, float lowerLimit, float upperLimit, float value, float defaultValue, BOOL logarithmic,
             int orientation, const CString& text, const CString& secondText, BOOL popupMode, int popupHint, COLORREF barColour,
             BOOL bipolar, BOOL axisSwap, BOOL endButtons, BOOL toolTips, float step, int popupPlacement, BOOL focusAfterRelease,
             COLORREF textColour, BOOL showLabel);
  ~CZoomFader() override;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
  // Stores the value, limited to the scale's minimum and maximum; with a window, notify posts
  // 0x8001 to the owner.
  void SetPos(float value, BOOL notify);
  float GetPos() const { return m_fValue; }
  void SetBarColor(COLORREF c);
  void SetTextColor(COLORREF c);
  void SetCursors(LPCSTR shiftName, LPCSTR ctrlName);
  // The cursor of the drag area, a cursor resource by name; the sizing arrow stays when there is
  // none of that name.
  void SetMoveCursor(LPCSTR name);
  // The zoom scale's two markings: "Out" at the minimum and "In" at the maximum.
  void AddZoomMarkings();
  static constexpr UINT kOutText = 18216;
  static constexpr UINT kInText = 18215;

  // The value's place on the scale (0 at the minimum, 1 at the maximum) and the value of a place.
  double Fraction(float value) const;
  float ValueOfFraction(double f) const;
  // Whether the drag axis (and the popup's track) is vertical.
  BOOL IsDragVertical() const;
  // Where the popup opens for this control's screen rectangle.
  CRect PopupRect(const CRect& control) const;
  CWnd* GetPopup() const;
  // The end-button zone of a client point: 1 plus, -1 minus, 0 none.
  int ZoneAt(CPoint point) const;

  float m_fMin;
  float m_fMax;
  float m_fLowerLimit;
  float m_fUpperLimit;
  float m_fDefault;
  float m_fValue;
  float m_fSaved;
  float m_fLogFactor = 1.0f;
  float m_fFractionAtPress = 0.0f;
  BOOL m_bLog;
  int m_nOrientation;
  CString m_strText;
  CString m_strText2;
  BOOL m_bPopupMode;
  BOOL m_bJogMode = FALSE;
  BOOL m_bDragging = FALSE;
  CPoint m_ptPress{0, 0};
  BOOL m_bAxisSwap;
  BOOL m_bEndButtons;
  BOOL m_bPlusPressed = FALSE;
  BOOL m_bMinusPressed = FALSE;
  HPALETTE m_hPalette = nullptr;
  HCURSOR m_hMoveCursor;
  HCURSOR m_hCtrlCursor = nullptr;
  HCURSOR m_hShiftCursor = nullptr;
  BOOL m_bSizePending = TRUE;
  CZoomedFader* m_pZoomed = nullptr;
  CJogFader* m_pJog = nullptr;
  BOOL m_bToolTips;
  float m_fStep;
  int m_nPlacement;
  int m_nPopupHint;
  COLORREF m_crBar;
  COLORREF m_crText;
  BOOL m_bBipolar;
  CToolTipCtrl* m_pToolTip = nullptr;
  int m_nThickness = 0;
  int m_nLength = 0;
  int m_nMargin = 1;
  BOOL m_bFocusAfterRelease;
  BOOL m_bShowLabel;
  CPoint m_ptLabel{0, 0};

  // Tests: how many zoom faders share the label font.
  static int InstancesForTesting();

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The tool tip asks for the text (TTN_NEEDTEXTA).
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void Post(UINT code);
  void PostToParent(UINT code);
  void Measure();
  void Step(BOOL rightButton, CPoint point);
  void Cancel(BOOL always);
  void ClosePopup();
  void LeftRelease();
  void RightRelease();
  void MouseMoved(const CPoint* point, UINT flags);
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnCancelMode();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()
};
