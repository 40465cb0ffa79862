// The fade curve editor: a small graph of a curve's nodes that the user drags, adds to and
// removes from, and the dialog around it with the list of stock fade curves.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "audio/mix/audfx.h"
#include "base/growbuf.h"
#include "platform/ui/afxctl.h"

class CEnvelopeCtl : public CWnd {
 public:
  static constexpr int kPlotInset = 3;
  static constexpr int kHitSlack = 3;

  CEnvelopeCtl(int yMinimum, int yMaximum, BOOL mirror);
  ~CEnvelopeCtl() override;

  // Replaces the points by the engine's stock curve of the type, both axes from 0 to the y
  // maximum; nothing changes for a type the engine does not know.
  void LoadStockFade(int fadeType);
  // The x range from the first and last points; repaints the whole control.
  void RefreshRange();

  int GetPointCount() const { return m_points.GetLength(); }
  POINT GetPoint(int index) const;
  void SetPoints(const POINT* points, int count);

  // Value <-> client conversions over the plot rectangle (MulDiv rounds).
  POINT ToClient(POINT value) const;
  POINT ToValue(POINT client) const;
  RECT GetPlotRect() const { return m_plot; }
  int GetHoverSegment() const { return m_hoverSegment; }
  int GetHoverNode() const { return m_hoverNode; }
  bool IsDragging() const { return m_dragging; }
  // The curve (and with the mirror flag its mirror image first) in the client area.
  void Draw(HDC dc);

  CPointArray m_points;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  POINT& At(int index);
  void OnHover(POINT p);
  void OnPress(POINT p);
  void OnDragMove(POINT p);
  void OnRelease(POINT p);
  void EndDrag();
  void RepaintAround(int node);

  int m_yMin;
  int m_yMax;
  BOOL m_mirror;
  int m_xFirst = 0;
  int m_xLast = 1;
  HCURSOR m_pencil = nullptr;
  int m_hoverSegment = -1;
  int m_hoverNode = -1;
  POINT m_segmentLeft{};
  POINT m_segmentRight{};
  RECT m_plot{};
  bool m_dragging = false;
};

// The fade commands' gain segments of the curve: one per pair of neighbouring points (weight the
// x distance, gains the two y values over 10000), then the closing segment of weight 0.
std::vector<AudFadeParams> EnvelopeToFadeParams(const CEnvelopeCtl& control);

class CFadeEnvelopeDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 242;
  static constexpr int kNameComboId = 1044;
  static constexpr int kResetId = 1223;
  static constexpr int kFrameId = 1224;
  static constexpr UINT kCrossfadeCaptionId = 16865;
  static constexpr UINT kCrossfadeHelpId = 696;

  CFadeEnvelopeDlg(CEnvelopeCtl* control, int fadeType, BOOL crossfade, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;

  CEnvelopeCtl* m_pControl;
  int m_fadeType;
  BOOL m_bCrossfade;
  CComboBox m_combo;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ChooseSelected();
};
