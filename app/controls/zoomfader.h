// CZoomFader (window class "CC:ZoomFader"): a fader over a value range, linear or logarithmic,
// lying horizontally or vertically. It tells its parent through WM_COMMAND with its id and a
// notification code: a drag begins, the value changed, the drag ended.
#pragma once

#include "platform/ui/wnd.h"

class CZoomFader : public CWnd {
 public:
  static constexpr const char* kClassName = "CC:ZoomFader";
  static constexpr UINT kNotifyDragEnd = 0x8000;
  static constexpr UINT kNotifyChanged = 0x8001;
  static constexpr UINT kNotifyDragBegin = 0x8002;
  enum Orientation { kHorizontal, kVertical };

  CZoomFader(float minimum, float maximum, float initial, float reset, BOOL logarithmic, Orientation orientation);
  BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
  // Sets the value (kept within the range) and redraws; with notify the parent hears of it.
  void SetPos(float value, BOOL notify);
  float GetPos() const { return m_fValue; }

  // Read by the frames that own faders.
  float m_fValue;
  float m_fMin;
  float m_fMax;
  float m_fReset;
  BOOL m_bLog;
  Orientation m_nOrientation;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  DECLARE_MESSAGE_MAP()

 private:
  float Clamp(float value) const;
  // The value's place along the travel, 0 at the minimum and 1 at the maximum.
  double Fraction(float value) const;
  float ValueAt(CPoint point) const;
  // The travel in client pixels: its start (minimum end) and length.
  void Travel(int* start, int* length) const;
  // SetPos sends; a drag posts, so the parent acts after the input.
  void Notify(UINT code, BOOL post);
  void EndDrag();
  BOOL m_bDragging = FALSE;
};
