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

class CDocSelection;
class CKorvantaDoc;
class CTrkEvtSelection;
class CSeq;
class CSplitterWndEx;

// A pane that takes the ruler's left time as its time origin (the panes below the ruler).
class CRulerFollower {
 public:
  virtual void SetTimeOrigin(LONGLONG origin) = 0;

 protected:
  ~CRulerFollower() = default;
};

// What the ruler asks of the frame it sits in: the clips pane's current mouse tool, the frame's
// now-time options and status bar, and the tracks a time selection takes. The track view frame
// provides it; without one the ruler works alone.
class CRulerSite {
 public:
  // Gives a press in the ruler to the clips pane's current tool when that tool is active; TRUE when
  // the tool then has a gesture in progress.
  virtual BOOL RulerPressToTool(CWnd* ruler, UINT flags, CPoint point) = 0;
  // Whether the current tool has a gesture in progress.
  virtual BOOL RulerToolBusy() = 0;
  virtual void RulerMoveToTool(CWnd* ruler, UINT flags, CPoint point) = 0;
  virtual void RulerUpToTool(CWnd* ruler, UINT flags, CPoint point) = 0;
  virtual BOOL GetSetNowOnLeftClick() = 0;
  virtual BOOL GetSetNowOnRightClick() = 0;
  virtual void ShowTimeInStatusBar(LONGLONG t) = 0;
  // The current track and the selected ones.
  virtual void GetSelectedTracks(std::vector<int>* tracks) = 0;
  // The view state before a zoom command, and the zoom and left time after every change.
  virtual void PushUndo() = 0;
  virtual void SetViewState(float zoom, LONGLONG left) = 0;
  // The zoom of the current view state (after an undo or redo of a view change).
  virtual float GetViewStateZoom() = 0;

 protected:
  ~CRulerSite() = default;
};

class CXTimeRulerView : public CView {
  DECLARE_DYNCREATE(CXTimeRulerView)
 public:
  static constexpr UINT kIdZoomIn = 32940;
  static constexpr UINT kIdZoomOut = 32941;
  // The frame's horizontal zoom fader, a child of the splitter.
  static constexpr UINT kIdZoomFader = 33125;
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
  // Takes the zoom of the frame's current view state.
  void RestoreZoom();
  void CenterTime(LONGLONG t);
  void SetNow(LONGLONG t);
  void ShowNow(LONGLONG t);
  void UpdateScrollBar();
  BOOL ScrollTime(int code, int pos, BOOL apply, LONGLONG* t);
  // Whether the horizontal part of a time pane's scroll code (its low byte, 0xFF for none) moves the
  // column. Only asks: the ruler moves the column when the splitter asks it in turn.
  bool ScrollsColumn(UINT code, UINT pos);
  void RebuildSamplesPerPixel();
  void InvalidateTimePanes();
  void InvalidateBelowFlags();
  // The left time goes out to the panes of the ruler's column.
  void SyncPanes();
  // The one way the column's left time moves: the ruler, the scroll bar and every pane below.
  void MoveLeftTime(LONGLONG left);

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

  // ---- interaction ----
  enum DragState : int {
    kIdle = 0,
    kSelecting = 1,
    kMarkerPressed = 2,
    kMarkerDragging = 3,
    kLoopPressed = 4,
    kLoopDragging = 5,
    kPunchPressed = 6,
    kPunchDragging = 7,
  };
  static constexpr UINT kIdSnap = 32816;
  static constexpr UINT kIdFormatMeasures = 32831;
  static constexpr UINT kIdFormatSmpte = 32832;
  static constexpr UINT kIdFormatSamples = 32833;
  static constexpr UINT kIdViewOptions = 32791;
  static constexpr UINT kIdContextMenu = 160;
  // The frame's side, found up the parents; null without one.
  CRulerSite* GetSite() const;
  BOOL HitMarker(CPoint point);
  BOOL HitLoop(CPoint point);
  BOOL HitPunch(CPoint point);
  void MoveMarkerTo(LONGLONG t);
  void CopyMarkerTo(LONGLONG t);
  void MoveLoopPoint(LONGLONG t);
  void MovePunchPoint(LONGLONG t);
  void SelectRange(LONGLONG from, LONGLONG thru);
  void SelectAround(int x);
  void CancelDrag();
  BOOL RunSnapDialog(const POINT* point);
  // The document's current selection (and its holder), or null.
  CTrkEvtSelection* CurrentSelection(CDocSelection** holder = nullptr) const;
  // The current selection's time range; false without a selection.
  bool SelectionRange(LONGLONG* from, LONGLONG* thru) const;
  // The snapped time of a pixel.
  LONGLONG SnappedTimeAt(int x);

  int m_nDragState = kIdle;
  CRect m_rcBand;
  int m_xDragLine = 0;
  int m_xPress = 0;
  int m_nDragMarker = -1;
  int m_nDragEnd = 0;
  HCURSOR m_hcurFlagRow = nullptr;
  HCURSOR m_hcurMarkerDrag = nullptr;
  HCURSOR m_hcurMarkerCopy = nullptr;
  HCURSOR m_hcurMarkerMove = nullptr;
  HCURSOR m_hcurCurrent = nullptr;
  // The system beep of a flag-row click with nothing to select. Tests replace it.
  static void (*s_beep)();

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
  // The horizontal scroll bar's range or position.
  void SetBar(SCROLLINFO* info);
  bool NowVisible() const;
  LONGLONG LineStep() const;
  // Inverts the now line at a time (nothing off screen).
  virtual void InvertNowLine(LONGLONG t);

  // The column's scroll bar: the splitter hands its messages to every pane of the column, and only
  // the ruler acts on them.
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnContextMenu(CWnd* wnd, CPoint screen);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnSnap();
  afx_msg void OnUpdateSnap(CCmdUI* ui);
  afx_msg void OnFormat(UINT id);
  afx_msg void OnUpdateFormat(CCmdUI* ui);
  afx_msg void OnViewOptions();
  void UpdateDragCursor(BOOL ctrl);
  void SetRulerCursor(HCURSOR cursor);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnZoomIn();
  afx_msg void OnZoomOut();
  afx_msg void OnUpdateZoomIn(CCmdUI* ui);
  afx_msg void OnUpdateZoomOut(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};
