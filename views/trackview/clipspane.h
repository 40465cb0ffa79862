// What the track view's own classes ask of the clips pane (which lives in views/clips and is
// linked by the program): its row records for the wave scale and the wave-zoom drag, and the clip
// members of the track view's automation.
#pragma once

#include <string>
#include <vector>

#include "base/collections.h"
#include "platform/ui/geometry.h"
#include "platform/win/types.h"
#include "views/trackview/toolview.h"

class CWnd;

// One shown audio row of the clips pane (20 bytes): its vertical waveform zoom (1.0 fills the
// row), its channels (0 none, 1 mono, 2 stereo), its top and height in pane coordinates.
struct ClipsRowRecord {
  DWORD word = 0;
  float zoom = 1.0f;
  int channels = 0;
  int top = 0;
  int height = 0;
};
static_assert(sizeof(ClipsRowRecord) == 20);

class IClipsPane {
 public:
  virtual ~IClipsPane() = default;
  virtual void GetRowRecords(std::vector<ClipsRowRecord>* rows) = 0;
  // The wave zoom of the row under start moves by the vertical movement from previous to point:
  // 0.42333335 per pixel upward, within 1.0..128.0.
  virtual void AdjustWaveZoom(CPoint start, CPoint previous, CPoint point) = 0;
  // The row at a y of the pane, and the track index of a row (-1 for none).
  virtual int RowAtY(int y) = 0;
  virtual int TrackOfRow(int row) = 0;
  virtual void GetRowRectangle(int row, RECT* out) = 0;

  // What the frame's automation forwards: select the clip at an index of the track with the key
  // (add: keep what is selected), deselect it, deselect every clip; repaint; the clip dump.
  virtual BOOL AutomationSelectClip(int /*key*/, long /*index*/, BOOL /*add*/) { return FALSE; }
  virtual BOOL AutomationUnselectClip(int /*key*/, long /*index*/) { return FALSE; }
  virtual void AutomationUnselectAllClips() {}
  virtual void AutomationRefreshClips() {}
  virtual std::string AutomationClipsDump() { return {}; }
  // The pulse markers of extract timing's audition, from (sample position, level) pairs.
  virtual void ShowPulseMarkers(const KVArray<LONG>& /*pairs*/) {}
  virtual void ClearPulseMarkers() {}

  // The time ruler's presses, moves and releases for the pane's mouse tools (in id order); the
  // press answers TRUE when a tool took it, busy whether a tool holds the button.
  virtual BOOL RulerPress(CWnd* /*ruler*/, UINT /*flags*/, CPoint /*point*/) { return FALSE; }
  virtual BOOL RulerBusy() { return FALSE; }
  virtual void RulerMove(CWnd* /*ruler*/, UINT /*flags*/, CPoint /*point*/) {}
  virtual void RulerUp(CWnd* /*ruler*/, UINT /*flags*/, CPoint /*point*/) {}

  // What the split and zoom tools hand over at their release: the range they dragged (times in
  // UTicks, y in client coordinates) and the row pressed. The split cuts the clips of the rows
  // in the range at its ends; the zoom zooms to it (a click steps, out with alt); the wave zoom
  // makes the dragged height of a channel (1 upper, 2 lower, 3 whole row) fill it.
  virtual void SplitRange(const ToolViewRange& /*range*/, int /*pressRow*/) {}
  virtual void ZoomToRange(const ToolViewRange& /*range*/, int /*pressRow*/, CPoint /*point*/, BOOL /*alt*/) {}
  virtual void ZoomWaveToRange(const ToolViewRange& /*range*/, int /*pressRow*/, int /*channelMode*/) {}
  // Every envelope of every track shown or hidden, and the pane drawn again.
  virtual void ShowAllEnvelopes(BOOL /*show*/) {}
  // The vertical extent around the channel's centre line out to the point, within the channel.
  virtual void GetChannelRange(ToolViewRange* /*range*/, int /*pressRow*/, CPoint /*point*/, int /*channelMode*/) {}
};
