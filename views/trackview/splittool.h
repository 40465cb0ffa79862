// The split and zoom tools of the clips pane: both drag a time range over rows with the pane's
// XOR feedback and hand it to the pane at the release, which cuts the clips at the range's ends
// or zooms to it (with Shift on an audio clip: the waveform's height).
#pragma once

#include "views/trackview/mousetool.h"

// "SCISSORS", drawn and registered once.
void RegisterSplitToolCursor();

class CSplitTool : public CMouseTool {
 public:
  CSplitTool(CToolView* pane, CKorvantaDoc* doc);

  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnSetCursor(CWnd*) override { return SetOwnCursorWhenActive(); }

 private:
  // The pane's range rebuilt from the press to the point, snapped, end widened.
  const ToolViewRange& Track(int x, int y);
  int m_nPressRowY = 0;
};

class CZoomTool : public CMouseTool {
 public:
  CZoomTool(CToolView* pane, CKorvantaDoc* doc);
  ~CZoomTool() override;

  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  void OnCancelMode(CWnd* view) override;

  // 0 none; for a Shift press on an audio clip 1 the upper channel of a stereo clip, 2 the
  // lower, 3 the whole row.
  int m_nChannelMode = 0;
  HCURSOR m_hMagnify;
  HCURSOR m_hLasso;

 private:
  // Whether the channel's extent stands in for the rows.
  bool ByChannel() const { return m_nShift != 0 && m_nChannelMode != 0; }
  // 0 idle, 1 a press taken without a range (no track), 2 a range under way.
  int m_nGesture = 0;
  int m_nPressRowY = 0;
};

namespace kv::trackview {
// The range from the press to a point: the start row stays under the press while the rows
// scroll; start before end and the smaller y first.
ToolViewRange RangeFromPoint(CToolView* pane, const ToolViewHit& press, int pressRowY, int x, int y);
// Under 2 pixels from the press x the range is a single point.
void ApplyClickRule(ToolViewRange* range, const ToolViewHit& press, int x);
}  // namespace kv::trackview
