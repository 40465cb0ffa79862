// CMFC_Knob2 (window class "CC:MFC_Knob2"): the console's rotary knob over a bitmap face. A press
// near the centre drags vertically with the pointer held in place (confined to a one-pixel
// column and put back after each step, 200 pixels sweeping the range); elsewhere the pointer's
// angle sets the value, and the ends lock so that a drag across the dead gap at the bottom
// cannot jump from one end to the other. Notifications as the vertical faders'. The face, its
// mask and the cursors are shared by every knob. UI thread only.
#pragma once

#include "app/controls/panfaders.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CMFC_Knob2 : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:MFC_Knob2";
  CMFC_Knob2();
  ~CMFC_Knob2() override;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);

  virtual void Setup(float minimum, float maximum, float value, DWORD ignored1, float lowerLimit, float upperLimit, int radius,
                     DWORD ignored2, DWORD ignored3, DWORD ignored4, int styleWord, COLORREF faceColour, COLORREF pointerColour);
  virtual BOOL GetRightClickPoint(POINT* p);
  virtual void SetDefault(float v);
  virtual float GetDefault() { return m_fDefault; }
  virtual void SetMin(float v);
  virtual float GetMin() { return m_fMin; }
  virtual void SetMax(float v);
  virtual float GetMax() { return m_fMax; }
  virtual void SetLowerLimit(float v) { m_fLowerLimit = v; }
  virtual float GetLowerLimit() { return m_fLowerLimit; }
  virtual void SetUpperLimit(float v) { m_fUpperLimit = v; }
  virtual float GetUpperLimit() { return m_fUpperLimit; }
  virtual void SetValue(float v, BOOL notify);
  virtual float GetValue() { return m_fValue; }
  virtual void SetRadius(int r) { m_nRadius = r; }
  virtual int GetRadius() { return m_nRadius; }
  virtual void SetText(const CString&) {}
  virtual CString GetText() { return CString(); }
  virtual void SetColor(COLORREF c);
  virtual COLORREF GetColor() { return m_crPointer; }
  virtual void SetFaceColor(COLORREF c) { m_crFace = c; }
  virtual COLORREF GetFaceColor() { return m_crFace; }
  virtual UINT GetMouseFlags() { return m_nMouseFlags; }
  virtual void SetPalette(HPALETTE p) { m_hPalette = p; }
  virtual HPALETTE GetPalette() { return m_hPalette; }
  virtual void SetFramed(BOOL framed);
  virtual BOOL GetFramed() { return m_bFramed; }
  virtual BOOL TrackVertical(POINT point, BOOL noClamp);
  virtual BOOL TrackAngle(POINT point, BOOL noClamp);
  virtual BOOL UpdatePointer();

  // Angle of a client point, clockwise from straight down: down 0, left pi/2, up pi, right 3pi/2.
  double AngleOf(POINT point) const;
  POINT GetPointerEnd() const { return m_ptPointer; }
  BOOL IsVerticalDrag() const;

  float m_fMin = 0.0f;
  float m_fMax = 1.0f;
  float m_fLowerLimit = 0.0f;
  float m_fUpperLimit = 1.0f;
  float m_fValue = 0.0f;
  float m_fDefault = 0.0f;
  double m_dGap = 0.4;
  int m_nRadius = 10;
  COLORREF m_crPointer = 0xFFFFFF;
  POINT m_ptCentre{0, 0};
  BOOL m_bLockedMin = FALSE;
  BOOL m_bLockedMax = FALSE;
  float m_fValueAtPress = 0.0f;
  BOOL m_bDragging = FALSE;
  int m_nStyleWord = 1;
  COLORREF m_crFace;
  BOOL m_bSizePending = TRUE;
  POINT m_ptRightClick{-1, -1};
  POINT m_ptPointer{-1, -1};
  BOOL m_bHasFocus = FALSE;
  UINT m_nMouseFlags = 0;
  HPALETTE m_hPalette = nullptr;
  BOOL m_bFramed = FALSE;

 protected:
  void Measure();
  void Post(UINT code);
  void Send(UINT code);
  void EndVerticalDrag();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg void OnDestroy();
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()
};

// CMFC_HorzFader: the horizontal send fader, a pan fader drawn as a lit bar with a small tinted
// thumb over a background chosen by its caption ("horus": chorus, "ever": reverb, else plain).
class CMFC_HorzFader : public CMFC_PanFader2 {
 public:
  CMFC_HorzFader();
  ~CMFC_HorzFader() override;
  void SetColor(COLORREF c) override;
  // 0 plain, 1 reverb, 2 chorus: the background the caption chooses.
  int BackgroundKind() const;

  CBitmap* m_pHorzThumb = nullptr;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// CMFC_LEDIndicator: a small round lamp, lit or dark, drawn over what lies behind it when
// transparent.
class CMFC_LEDIndicator : public CWnd {
 public:
  CMFC_LEDIndicator();
  void Setup(BOOL lit, COLORREF on, COLORREF off, BOOL transparent, COLORREF background);
  void SetLit(BOOL lit);
  BOOL IsLit() const { return m_bLit; }

  COLORREF m_crOn = 255;
  COLORREF m_crOff = 60;
  BOOL m_bLit = FALSE;
  BOOL m_bTransparent = TRUE;
  COLORREF m_crBackground;
  HPALETTE m_hPalette = nullptr;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};
