// The clips pane of the track view (row 1, column 1 of its frame): its rows follow the track
// strips, it keeps the current mouse tool and the zoom-key guard, changes a row's wave zoom by a
// drag on the wave scale, gives the wave scale its row records and runs the track view's options
// dialog. Drawing of clips and envelopes comes with the pane's own tools.
#pragma once

#include "platform/ui/docview.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/toolview.h"

class CMouseTool;
class CTVStateManager;
class CTrackViewOptionsDlg;

class CClipsView : public CView, public CToolView, public IClipsPane {
  DECLARE_DYNCREATE(CClipsView)
 public:
  static constexpr UINT kIdViewOptions = 32791;
  static constexpr float kWaveZoomPerPixel = 0.42333335f;
  static constexpr float kMinWaveZoom = 1.0f;
  static constexpr float kMaxWaveZoom = 128.0f;

  CClipsView();
  void OnDraw(CDC* dc) override;

  // ---- rows: one per track strip, in position order; hidden ones are 0 high ----
  CTrackViewFrame* GetFrame() override;
  void DeselectAll() override {}
  void GetRowRect(int row, RECT* out) override;
  CTrack* GetTrackAt(int x, int y) override;
  CShapeCache* FindRowCache(int, CStream*) override { return nullptr; }
  bool GetRowCaches(int, ShapeCacheList**, RECT*) override { return false; }
  void GetStreamRect(CStream*, RECT* out) override { *out = CRect(0, 0, 0, 0); }
  LONGLONG XToSample(int) override { return 0; }
  int SampleToX(LONGLONG) override { return 0; }
  int TicksToPixels(int ticks) override { return m_pRuler != nullptr ? m_pRuler->TicksToPixels(ticks) : 0; }
  int PixelsToTicks(int pixels) override { return m_pRuler != nullptr ? m_pRuler->PixelsToTicks(pixels) : 0; }
  double YToValue(int, int) override { return 0.0; }
  int ValueToY(int, double) override { return 0; }
  int RowsHeight(int n) override;
  int YToRow(int y) override;
  int RowToY(int row) override;
  int GetRowHeight(int row) override;
  int GetVisibleRowsBefore(int row) override;
  int GetShownRow(int position) override;
  int TrackIndexToRow(int index) override { return index; }
  int RowToTrackIndex(int row) override { return row; }
  void InvalidateRange(int, LONGLONG, LONGLONG, const RECT*, const RECT*) override {}
  void InvalidateRow(int row, const RECT* validate) override;
  void ClearClipSelection() override {}
  void SetRangeSelecting() override { m_bRangeSelecting = TRUE; }
  void InvertRange(const ToolViewRange&) override {}
  void SnapToZeroCrossings(ToolViewRange*) override {}
  void GetChannelExtent(int, int) override {}

  // ---- the wave scale's side ----
  void GetRowRecords(std::vector<ClipsRowRecord>* rows) override;
  void AdjustWaveZoom(CPoint start, CPoint previous, CPoint point) override;
  int RowAtY(int y) override { return YToRow(y); }
  int TrackOfRow(int row) override;
  void GetRowRectangle(int row, RECT* out) override { GetRowRect(row, out); }

  // Fills the dialog as the options command does, and stores an accepted one.
  void FillOptions(CTrackViewOptionsDlg* dialog);
  void StoreOptions(const CTrackViewOptionsDlg& dialog);

  CMouseTool* m_pCurrentTool = nullptr;
  // While set the Z key does not switch the zoom tool.
  BOOL m_bZoomKeyGuard = FALSE;
  // "Track View" settings of the pane.
  BOOL m_bDrawClipNames = TRUE;
  BOOL m_bDrawClipContents = TRUE;
  BOOL m_bAudioAsDb = FALSE;
  int m_nAudioViewer = -1;
  int m_nMidiViewer = -1;

 protected:
  afx_msg void OnViewOptions();
  DECLARE_MESSAGE_MAP()

 private:
  CTVStateManager* Manager();
};

// The track view frame makes its clips pane of this class.
void RegisterClipsPane();
