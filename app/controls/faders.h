// The vertical faders of the console. CMFC_Fader holds the value model, the mouse and keys and
// the notifications to the parent (WM_COMMAND: control id, code in the high word, the fader's
// window in lParam; codes are the causing message's number, 0x8000 a changed value) and paints
// nothing; CMFC_Fader2 adds the default value, the scale of markings (CMarkings) drawn once into
// the owner's background bitmap and the painting of the thumb. The thumb bitmap and the symbol
// font are shared by every fader of the process. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/carray.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

struct CMarking {
  CString text;
  float position = 0.0f;
  // 0 or 2: label in the scale font; 1: in the symbol font; otherwise a tick without label.
  UINT flags = 0;
};

class CMarkingArray : public CArray<CMarking, CMarking&> {
 public:
  void SetMarking(int i, const CString& text, float position, UINT flags);
};

class CMarkings : public CMarkingArray {
 public:
  CString m_strCaption;
};

namespace kv::ctl {
constexpr UINT kNotifyFocus = 0x0007;
constexpr UINT kNotifyKeyDown = 0x0100;
constexpr UINT kNotifyKeyUp = 0x0101;
constexpr UINT kNotifyDrag = 0x0200;
constexpr UINT kNotifyPress = 0x0201;
constexpr UINT kNotifyRelease = 0x0202;
constexpr UINT kNotifyDoubleClick = 0x0203;
constexpr UINT kNotifyRightPress = 0x0204;
constexpr UINT kNotifyChanged = 0x8000;
// The fader keys: plus and minus step 1.0, the brackets a tenth of the range. False for other keys.
bool FaderKeyValue(UINT key, float value, float minimum, float maximum, float* out);
// The keys the faders and the knob share: a step goes through `setValue` and then posts 0x8000,
// other keys go to the owner as WM_KEYDOWN; 0x0100 follows any key but Ctrl. A key release goes
// to the owner, then 0x0101.
void FaderKeyDown(CWnd* fader, UINT key, UINT repeat, UINT flags, float value, float minimum, float maximum,
                  const std::function<void(float)>& setValue);
void FaderKeyUp(CWnd* fader, UINT key, UINT repeat, UINT flags);
// Focus gained (0x0007 sent) or lost: the flag, and a repaint with erase.
void FaderFocus(CWnd* fader, BOOL* hasFocus, BOOL gained);
// The outline (left, top) -> (left, bottom - 1) -> (right - 1, bottom - 1) -> (right - 1, top) in
// the selected pen.
void DrawOutline(CDC* dc, const RECT& r);
// A thumb without its background: the mask AND-ed in at (x, y), the thumb OR-ed over it.
void DrawMaskedThumb(CDC* picture, CBitmap* mask, CBitmap* thumb, int x, int y, int width, int height);
// The palette selected for a paint, and the previous one back at the end.
class PaintPalette {
 public:
  PaintPalette(HDC dc, HPALETTE palette);
  ~PaintPalette();
  PaintPalette(const PaintPalette&) = delete;
  PaintPalette& operator=(const PaintPalette&) = delete;

 private:
  HDC m_dc;
  HPALETTE m_old = nullptr;
};
// A value clamped between two limits given in either order.
float ClampBetween(float v, float a, float b);
// The value of a thumb position on a travel whose `from` end shows the minimum and `to` end the
// maximum (clamped into the limits unless `noClamp`); an empty travel gives the minimum.
float TravelValue(int pos, int from, int to, float minimum, float maximum, float lowerLimit, float upperLimit, BOOL noClamp);
// The thumb position of a value, truncated or rounded; an empty range gives the `from` end.
int TravelPos(float value, int from, int to, float minimum, float maximum, bool round);
// The faders' range setters: a maximum not above the minimum becomes minimum + 1.0; a value that
// falls outside the new end becomes the middle of the range.
void SetFaderMax(float v, float& minimum, float& maximum, float& value);
void SetFaderMin(float v, float& minimum, float& maximum, float& value);
// A label for the symbol font: its byte 0xA5 is the infinity sign (U+221E), as the symbol face
// draws it; the other bytes stay.
std::string SymbolText(const CString& text);
// A colour of its own, not one of the two "no colour" values.
inline bool HasOwnColour(COLORREF c) { return c != 0x969696 && c != 0xFF000000; }
}  // namespace kv::ctl

class CMFC_Fader : public CWnd {
 public:
  CMFC_Fader() = default;

  void SetRange(float minimum, float maximum, float value, float lowerLimit, float upperLimit);
  float GetValue() const { return m_fValue; }
  void SetValue(float value, BOOL notify);
  float GetMax() const { return m_fMax; }
  void SetMax(float v);
  void SetMin(float v);
  void SetColor(COLORREF c);
  void SetPalette(HPALETTE p) { m_hPalette = p; }
  BOOL GetRightClickPoint(POINT* p) const;
  int GetThumbPos() const { return m_nPos; }

  int m_nPos = 50;
  int m_nTravelTop = 18;
  int m_nTravelBottom = 173;
  int m_nGrabOffset = 0;
  BOOL m_bHasFocus = FALSE;
  HPALETTE m_hPalette = nullptr;
  float m_fMin = 0.0f;
  float m_fMax = 1.0f;
  float m_fLowerLimit = 0.0f;
  float m_fUpperLimit = 1.0f;
  float m_fValue = 0.5f;
  float m_fFineDivisor = 4.0f;
  int m_nAnchorY = 0;
  BOOL m_bDragging = FALSE;
  POINT m_ptRightClick{-1, 0};
  UINT m_nMouseFlags = 0;
  COLORREF m_crLine = 0x000000C4;
  BOOL m_bFramed = FALSE;

 protected:
  // The value at a thumb position; clamped into the limits unless `noClamp`.
  float ValueFromPos(int pos, BOOL noClamp) const;
  int PosFromValueTrunc(float value) const;
  int PosFromValueRound(float value) const;
  int ClampToTravel(int pos) const;
  BOOL HitsThumb(CPoint point) const;
  void Send(UINT code);
  void Post(UINT code);

  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()
};

class CMFC_Fader2 : public CMFC_Fader, public CMarkings {
 public:
  CMFC_Fader2();
  ~CMFC_Fader2() override;

  void SetDefault(float v);
  float GetDefault() const { return m_fDefault; }
  float GetMin() const { return m_fMin; }

  float m_fDefault = 0.0f;
  BOOL m_bThumbHit = FALSE;
  CFont* m_pScaleFont = nullptr;
  LOGFONTA m_lfScale{};
  CFont* m_pSymbolFont = nullptr;
  CBitmap* m_pBackground = nullptr;
  BOOL m_bScaleDrawn = FALSE;

  // Tests: how many faders hold the shared thumb and symbol font.
  static int InstancesForTesting();

 protected:
  void DrawScale(CDC* dc, const CRect& client);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};
