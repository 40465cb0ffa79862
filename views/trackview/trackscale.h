// The wave scale: an amplitude scale for every shown audio row of the clips pane, drawn in the bar
// between the track pane and the clips pane by the track view splitter, which owns it, gives it
// its rectangle and hands it the mouse presses that hit it. A vertical drag on a row changes the
// row's wave zoom as one view-undo step; a double-click resets it to 1.0.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

class CTrackFrameSplitterWnd;
class CView;
class CWnd;

class CTrackScale {
 public:
  enum Unit { kPercent = 0, kDecibel = 1, kZoomFactor = 2 };
  enum RowKindValue { kAudioRow = 0, kOtherRow = 1, kNoTrack = 2 };

  explicit CTrackScale(CTrackFrameSplitterWnd* splitter);
  virtual ~CTrackScale();
  CTrackScale(const CTrackScale&) = delete;
  CTrackScale& operator=(const CTrackScale&) = delete;

  void SetClipsPane(CView* pane) { m_pClips = pane; }
  CView* GetClipsPane() const { return m_pClips; }
  void Draw(CDC* dc);
  int RowKind(int y) const;
  void OnLButtonDown(UINT flags, int x, int y);
  void OnMouseMove(UINT flags, int x, int y);
  void OnLButtonUp(UINT flags, int x, int y);
  void OnLButtonDblClk(UINT flags, int x, int y);
  // The unit menu at a client point of the splitter; a chosen item sets the unit.
  void OnContextMenu(UINT flags, int x, int y);
  // The range of the percent scale (or dB) for the unit and the sequence's bit depth.
  void UpdateRange(int bitDepth);

  CView* m_pClips = nullptr;
  int m_nUnit = kPercent;
  float m_fMinimum = 0.0f;
  float m_fMaximum = 0.0f;
  CPoint m_ptDragStart{0, 0};
  CPoint m_ptDragLast{0, 0};
  CRect m_rect{0, 0, 0, 0};
  BOOL m_bDragging = FALSE;
  CTrackFrameSplitterWnd* m_pSplitter;

 private:
  int BitDepth() const;
  void DrawChannel(CDC* dc, int y0, float h, float zh, float zoom);
};
