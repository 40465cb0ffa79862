// The tool bar of the application's frames and views: borderless buttons that rise under the
// mouse. With a common-controls library of 4.71 or later its flat style does the work; without
// one (as here) the bar draws the flat look itself.
#pragma once

#include <string>

#include <optional>
#include <utility>

#include "platform/ui/bars.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"

// The version of the common-controls library: E_INVALIDARG for a null out pointer, E_FAIL when
// there is no library.
HRESULT GetComCtlVersion(DWORD* major, DWORD* minor);
// Whether the library is older than 4.71 (or missing); once a newer one is seen, never again.
BOOL IsOldComCtl();
// Tests: the version GetComCtlVersion reports (none: no library), and a fresh probe.
void SetComCtlVersionForTesting(std::optional<std::pair<DWORD, DWORD>> version);

class CFlatBar : public CToolBar {
 public:
  CFlatBar();
  ~CFlatBar() override;

  void SetFlat(BOOL flat);
  BOOL IsFlat() const { return m_bFlat; }
  int GetHotIndex() const { return m_nHot; }
  COLORREF GetFaceColor() const { return m_clrFace; }
  COLORREF GetLightColor() const { return m_clrLight; }

  void RecalcImageOffset();
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The self-drawn look onto `dc` (client coordinates) within `update`.
  void PaintButtons(CDC* dc, const RECT& update);
  void DrawGripper(CDC* dc, const RECT& windowRect);

  static constexpr UINT kHotTimerMs = 250;

 private:
  bool SelfDraw() const;
  // The text of the button at `index` (empty when it has none).
  std::string ButtonText(int index) const;
  void ReadColors();
  void MakeTextFont();
  HIMAGELIST BuildImageList();
  void DrawSeparator(CDC* dc, const RECT& rect);
  void DrawDisabledImage(CDC* dc, const RECT& rect);
  bool IsDocked() const;
  bool IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0 || IsFloating(); }
  void OnMouseMove(POINT point);
  void OnHotTimer();

  BOOL m_bFlat = TRUE;
  int m_nImageX = 0;
  int m_nImageY = 0;
  COLORREF m_clrFace = 0;
  COLORREF m_clrHighlight = 0;
  COLORREF m_clrShadow = 0;
  COLORREF m_clrLight = 0;
  int m_nHot = -1;
  UINT_PTR m_nTimer = 1;
  HWND m_hParent = nullptr;
  CFont m_font;
};

// The command UI of the bar's buttons while it draws itself: state changes go to the styles.
class CFlatBarCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on = TRUE) override;
  void SetCheck(int check = 1) override;
};
