// The horizontal value slider of the strips: a label on the left, a framed bar filled with a
// colour gradient up to the value (style 0 from the left edge, style 2 from the centre), and the
// value's text over the bar. Dragging moves the value by the horizontal distance from the press
// point while the pointer stays hidden at that point; keys step it; Enter or F2 types it in.
//
// The pointer is hidden once when tracking starts and shown again whenever tracking ends (button
// release, Esc, a capture the strip lost, the control's destruction): hiding and showing are
// counted by the window layer, so a missed release would leave it hidden for good.
// User-interface thread only.
#pragma once

#include "views/trackview/controls/tvcontrol.h"

class CTVHorizGradient : public CTVControl {
 public:
  static constexpr double kDragScale = 255.0;

  CTVHorizGradient(CTVControlSite* site, int style);
  ~CTVHorizGradient() override;

  virtual void SetControlSize(int width, int height, BOOL redraw);
  virtual BOOL HitTestXY(int x, int y);
  virtual double GetDragDelta(const POINT* point);
  virtual CString FormatValue(double value);
  // True when a value was entered.
  virtual BOOL EditValue();

  void Draw(CDC* dc) override;
  void SetPosition(const POINT* point, BOOL redraw) override;
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  void OnRButtonDown(UINT flags, const POINT* point) override;
  void OnRButtonUp(UINT, const POINT*) override {}
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  void OnMouseMove(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) override;
  // Also ends the touch and shows the pointer again when tracking stops without a release.
  void EndTracking() override;

  void SetGradientColors(COLORREF base, double darken);
  int GetStyle() const { return m_nStyle; }
  COLORREF GetDarkColor() const { return m_crDark; }
  COLORREF GetBaseColor() const { return m_crBase; }
  const RECT& GetLabelRect() const { return m_rcLabel; }
  const RECT& GetValueRect() const { return m_rcValue; }
  // Whether this control holds the pointer hidden.
  BOOL IsHidingCursor() const;

 protected:
  void Layout();
  // The edit rectangle of the in-place entries: the control grown by 2 pixels up and down.
  RECT EditRect() const;
  // Runs the site's in-place editor over the edit rectangle; false while tracking.
  BOOL EditInPlace(CProperty* property);
  void HideCursorWhileTracking();
  void ShowCursorAgain();

  RECT m_rcLabel{0, 0, 0, 0};
  RECT m_rcValue{0, 0, 0, 0};
  RECT m_rcSwatch{0, 0, 0, 0};
  COLORREF m_crDark = 0;
  COLORREF m_crBase = 0;
  int m_nStyle;
};

// Rounded half away from zero.
int RoundHalfAway(double value);
