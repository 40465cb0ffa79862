// The track view's time ruler: the pane above the clips pane and the bus data pane. It owns the
// horizontal coordinate system of its column: the time at the left edge, the zoom in pixels per
// quarter note, the conversions between UTicks, ticks, samples and pixels, horizontal scrolling,
// the now line it follows, and the track view's snap grid.
#pragma once

#include <string>
#include <vector>

#include "app/ruler/snapgrid.h"
#include "core/xtime.h"
#include "platform/ui/docview.h"

class CKorvantaDoc;
class CSeq;
class CSplitterWndEx;

// A pane that takes the ruler's left time as its time origin (the panes below the ruler).
class CRulerFollower {
 public:
  virtual void SetTimeOrigin(LONGLONG origin) = 0;

 protected:
  ~CRulerFollower() = default;
};

class CXTimeRulerView : public CView {
  DECLARE_DYNCREATE(CXTimeRulerView)
 public:
  static constexpr UINT kIdZoomIn = 32940;
  static constexpr UINT kIdZoomOut = 32941;
  static constexpr float kMinZoom = 1.0f;
  // Pixels per UTick at zoom 1, as a single-precision constant (1 / 62,914,560).
  static constexpr float kPixelsPerUTickAtOne = 1.5894573e-08f;

  CXTimeRulerView();
  ~CXTimeRulerView() override;

  CKorvantaDoc* GetKorvantaDoc() const;
  CSeq* GetSeq() const;
  CSnapGrid& GetSnapGrid() { return m_grid; }

  // ---- conversions (distances from the left edge) ----
  int TimeToX(LONGLONG distance) const;
  int TimeToXRounded(LONGLONG distance) const;
  LONGLONG TimeToPixel(LONGLONG t) const;
  LONGLONG XToTime(int x) const;
  int TicksToPixels(int ticks) const;
  int PixelsToTicks(int pixels) const;
  float SamplesPerPixelAt(LONGLONG t) const;

  float GetZoom() const { return m_fZoom; }
  float GetMaxZoom() const { return m_fMaxZoom; }
  LONGLONG GetLeftTime() const { return m_tLeft; }
  LONGLONG GetNowTime() const { return m_tNow; }
  int ClientWidth() const;
  const std::vector<float>& GetSamplesPerPixelTable() const { return m_samplesPerPixel; }

  void SetZoom(float zoom);
  void SetVisibleRange(LONGLONG start, LONGLONG end);
  void CenterTime(LONGLONG t);
  void SetNow(LONGLONG t);
  void ShowNow(LONGLONG t);
  void UpdateScrollBar();
  BOOL ScrollTime(int code, int pos, BOOL apply, LONGLONG* t);
  void RebuildSamplesPerPixel();
  void InvalidateTimePanes();
  void InvalidateBelowFlags();
  // The left time goes out to the panes of the ruler's column.
  void SyncPanes();

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  void OnDraw(CDC* dc) override;

  // ---- drawing ----
  // The height of one of the ruler's two rows (flag row, scale row).
  static int LineHeight();
  void DrawMeasures(CDC* dc, const CRect& clip);
  void DrawSamples(CDC* dc, const CRect& clip);
  void DrawSmpte(CDC* dc, const CRect& clip);
  void DrawSelectionBand(CDC* dc);
  void DrawOutline(CDC* dc);
  void DrawMarkerFlags(CDC* dc, const CRect& clip);
  void DrawLoopAndPunchFlags(CDC* dc, const CRect& clip);
  void DrawNowLine(CDC* dc);
  // A flag at x in a colour: pennant to the right (or left), column, shadow line; label may be null.
  void DrawFlag(CDC* dc, int x, COLORREF colour, bool pointsLeft, const char* label, const CRect& textRect);
  // Inverted feedback of the mouse handling: the band between two x values, the line at x.
  void DrawDragBand(int x1, int x2, BOOL snap);
  void DrawDragLine(int x);
  // The label of a marker: its pitch name, a blank when it also has a name, then the name.
  static std::string MarkerLabel(const struct Marker& marker);
  // The ruler holds the mouse in the band-drag state (no band drawn then).
  BOOL m_bBandDragging = FALSE;

  // Whether Scroll Lock is toggled on; the follow scroll waits while it is. Tests replace it.
  static BOOL (*s_scrollLocked)();
  // Whether Shift is held for the zoom commands. Tests replace it.
  static BOOL (*s_shiftHeld)();

  CSnapGrid m_grid{FALSE, FALSE};
  LONGLONG m_tLeft = 0;
  LONGLONG m_tNow = 0;
  int m_nMoveMode = 1;
  BOOL m_bSettingNow = FALSE;
  int m_nLineStepFactor = 1;
  float m_fLeftMargin = 0.1f;
  float m_fRightMargin = 0.1f;
  float m_fZoom = 10.0f;
  float m_fMaxZoom = 3200000.0f;
  std::vector<float> m_samplesPerPixel;
  double m_dPixelsPerUTick = 0.0;
  int m_nDisplayFormat = 0;

 protected:
  CSplitterWndEx* GetSplitter() const;
  void RecalcScale();
  // Scrolls the contents from the old left time to the new one.
  void ScrollContents(LONGLONG oldLeft, LONGLONG newLeft);
  bool NowVisible() const;
  LONGLONG LineStep() const;
  // Inverts the now line at a time (nothing off screen).
  virtual void InvertNowLine(LONGLONG t);

  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnZoomIn();
  afx_msg void OnZoomOut();
  afx_msg void OnUpdateZoomIn(CCmdUI* ui);
  afx_msg void OnUpdateZoomOut(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};
