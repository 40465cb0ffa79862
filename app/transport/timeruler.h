// The measure ruler above the piano roll and the tempo view, in the top row of their splitter
// column: measure numbers, markers, the loop and punch ranges, the selected range and the now time.
// Markers and the loop and punch flags are dragged in its flag row (row 0); the scale row (row 1)
// moves the now time and selects ranges. Its geometry is in ticks of 960 per quarter note at a
// zoom of whole pixels per quarter note.
#pragma once

#include <string>

#include "app/ruler/flagdrops.h"
#include "app/ruler/snapgrid.h"
#include "platform/mfc/carray.h"
#include "platform/ui/docview.h"

class CKorvantaDoc;
class CSeq;
class CSplitterWndEx;
class CTrkEvtSelection;
class CDocSelection;

struct CZoomHistoryStep {
  int zoom;
  int left;
};
static_assert(sizeof(CZoomHistoryStep) == 8);

class CTimeRulerView : public CView {
  DECLARE_DYNCREATE(CTimeRulerView)
 public:
  static constexpr UINT kIdZoomIn = 32940;
  static constexpr UINT kIdZoomOut = 32941;
  static constexpr UINT kIdSnap = 32816;
  static constexpr UINT kIdZoomFader = 33125;
  static constexpr UINT kMenuId = kv::ruler::kTimeRulerMenu;
  // Screen colours of the flags.
  static constexpr int kColorMarkerNoPitch = 18;
  static constexpr int kColorMarkerPitch = 19;
  static constexpr int kColorLoop = 20;
  static constexpr int kColorPunch = 21;

  enum DragState : int {
    kIdle = 0,
    kSelecting = 1,
    kMarkerPressed = 2,
    kMarkerDragged = 3,
    kLoopPressed = 4,
    kLoopDragged = 5,
    kPunchPressed = 6,
    kPunchDragged = 7,
  };

  CTimeRulerView();
  ~CTimeRulerView() override;

  CKorvantaDoc* GetKorvantaDoc() const;
  CSeq* GetSeq() const;

  int TicksToPixels(int ticks) const;
  int PixelsToTicks(int pixels) const;
  int ClientWidth() const;
  int WidthInTicks() const { return PixelsToTicks(ClientWidth()); }
  // One text line of the program font: the height of each of the two rows.
  static int LineHeight();

  void SetZoom(int zoom);
  void ZoomToRange(int from, int to);
  void ZoomBack();
  void ScrollTo(int left);
  void CenterTime(int tick);
  int GetZoom() const { return m_nZoom; }
  int GetLeft() const { return m_nLeft; }
  int GetNowTick() const { return m_nNow; }
  const CArray<CZoomHistoryStep, const CZoomHistoryStep&>& GetZoomHistory() const { return m_history; }
  void UpdateScrollBar();

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  void OnDraw(CDC* dc) override;

  // Whether Scroll Lock is toggled on, and whether Shift is held. Tests replace them.
  static BOOL (*s_scrollLocked)();
  static BOOL (*s_shiftHeld)();

  CSnapGrid m_grid{FALSE, FALSE};
  int m_nLeft = 0;
  int m_nNow = 0;
  int m_nSnapDialogValue = 1;
  int m_nLineStep = 1;
  float m_fFollowMargin = 0.1f;
  float m_fFollowLead = 0.1f;
  int m_nZoom = 10;
  int m_nMaxZoom = 100;
  CArray<CZoomHistoryStep, const CZoomHistoryStep&> m_history;
  int m_nDragState = kIdle;
  int m_xAnchor = 0;
  int m_xCurrent = 0;
  int m_xFeedback = 0;
  int m_xPress = 0;
  int m_nMarker = -1;
  int m_nFlagEnd = 0;
  HCURSOR m_hcurTabletop = nullptr;
  HCURSOR m_hcurMarkerDrag = nullptr;
  HCURSOR m_hcurMarkerCopy = nullptr;
  HCURSOR m_hcurMarkerMove = nullptr;

  // Hit tests in the flag row at a pixel; the loop and punch tests set the flag end.
  int HitMarker(CPoint point) const;
  BOOL HitLoop(CPoint point);
  BOOL HitPunch(CPoint point);
  void CancelMode();
  // The snap grid's dialog with the ruler's snap-dialog option; OK switches snapping on.
  BOOL SnapProperties();

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnZoomIn();
  afx_msg void OnZoomOut();
  afx_msg void OnUpdateZoomIn(CCmdUI* ui);
  afx_msg void OnUpdateZoomOut(CCmdUI* ui);
  afx_msg void OnSnap();
  afx_msg void OnUpdateSnap(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CSplitterWndEx* GetSplitter() const;
  CTrkEvtSelection* CurrentSelection(CDocSelection** holder = nullptr) const;
  int SnapTick(int tick);
  int TickAt(int x) const { return m_nLeft + PixelsToTicks(x); }
  bool Visible(int tick) const { return m_nLeft <= tick && tick <= m_nLeft + WidthInTicks(); }
  void ScrollColumnTo(int left);
  void InvertNowLine(int tick);
  void InvertBand(int x1, int x2);
  void InvertFeedback(int x);
  void RedrawScaleRow();
  void ShowNowMoved(int tick);
  void PushHistory();
  void SelectRange(int from, int thru, bool hostTracks);
  void SelectSpanAround(int tick);
  void DrawScale(CDC* dc, const CRect& client);
  void DrawFlag(CDC* dc, int x, COLORREF colour);
  void DrawMarkers(CDC* dc, const CRect& client);
  void DrawLoopAndPunch(CDC* dc);
  void ApplyHostTracks(CTrkEvtSelection* selection);
};
