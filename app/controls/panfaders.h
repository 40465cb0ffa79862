// The pan faders of the console strips: a tinted thumb moving left and right over the shared pan
// background. CMFC_PanFader holds the value model, mouse, keys and the endless fine drag (a right
// press while the left button is held confines the pointer to a one-pixel band and puts it back
// after every step); CMFC_PanFader2 adds the default value of Shift-click and double-click. The
// notifications are those of the vertical faders. UI thread only.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CMFC_PanFader : public CWnd {
 public:
  CMFC_PanFader();
  ~CMFC_PanFader() override;

  void SetRange(float minimum, float maximum, float value, float lowerLimit, float upperLimit, DWORD ignored, COLORREF colour,
                const CString& caption);
  float GetValue() const { return m_fValue; }
  float GetMin() const { return m_fMin; }
  float GetMax() const { return m_fMax; }
  void SetValue(float value, BOOL notify);
  void SetMax(float v);
  void SetMin(float v);
  virtual void SetColor(COLORREF c);
  void SetPalette(HPALETTE p) { m_hPalette = p; }
  BOOL GetRightClickPoint(POINT* p) const;
  // Whether a fine drag of any pan fader is under way.
  static BOOL IsFineDragging();

  int m_nPos = 50;
  int m_nTravelLeft = 11;
  int m_nTravelRight = 47;
  int m_nGrabOffset = 0;
  int m_nAnchorX = 0;
  float m_fMin = 0.0f;
  float m_fMax = 1.0f;
  float m_fLowerLimit = 0.0f;
  float m_fUpperLimit = 1.0f;
  float m_fValue = 0.5f;
  float m_fFineStep = 0.01f;
  BOOL m_bDragging = FALSE;
  POINT m_ptRightClick{0, 0};
  BOOL m_bRightClicked = FALSE;
  UINT m_nMouseFlags = 0;
  COLORREF m_crThumb = 0xFF000000;
  HPALETTE m_hPalette = nullptr;
  BOOL m_bHasFocus = FALSE;
  CString m_strCaption;
  BOOL m_bFramed = FALSE;
  CBitmap* m_pThumb = nullptr;

 protected:
  float ValueFromPos(int pos, BOOL noClamp) const;
  int PosFromValue(float value) const;
  int ClampToTravel(int pos) const;
  BOOL HitsThumb(CPoint point) const { return point.x >= m_nPos - 10 && point.x <= m_nPos + 10; }
  void Send(UINT code);
  void Post(UINT code);
  // The tinted thumb of `kind` for the thumb colour, through a client DC with the palette.
  CBitmap* TakeThumb(int kind);
  // Frees the pointer and ends a fine drag (release, cancel, lost capture, destruction).
  void EndFineDrag();

  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()

 private:
  BOOL m_bFine = FALSE;
};

class CMFC_PanFader2 : public CMFC_PanFader {
 public:
  CMFC_PanFader2() : m_fDefault(m_fMin) {}
  void SetDefault(float v);
  float GetDefault() const { return m_fDefault; }

  float m_fDefault;
  BOOL m_bThumbHit = FALSE;

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};
