// The track view frame's splitter: three rows (header and ruler; tracks and clips; buses) and two
// columns. Its rows share the height so that one row (the elastic row) takes up the rest: the bus
// row while the bar above it is dragged, the track row when the frame is resized. The bar between
// the two columns can hold the wave scale.
#pragma once

#include <memory>
#include <vector>

#include "app/shell/splitterex.h"

class CTrackScale;
class CView;

class CTrackFrameSplitterWnd : public CSplitterWndEx {
  DECLARE_DYNAMIC(CTrackFrameSplitterWnd)
 public:
  static constexpr int kScaleBar = 27;
  static constexpr int kPlainBar = 6;

  CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* clickHook);
  ~CTrackFrameSplitterWnd() override;

  struct Share {
    int min = 0;
    int ideal = 0;
    int cur = 0;
  };
  // The share-out of an available size over entries {min, ideal, cur}: entry e takes the rest;
  // bar is the size of the bar after every entry but the last, border the system's border width.
  static void ShareOut(std::vector<Share>& entries, int available, int bar, int e, int border);

  void RecalcLayout() override;
  // The track row takes up the change; with fixBusRow the bus row keeps its present height.
  void RecalcLayoutKeepingBusRow(BOOL fixBusRow);
  // Stores n when it is a row; returns the previous elastic row.
  int SetElasticRow(int n);
  int GetElasticRow() const { return m_nElasticRow; }
  // 1 shows the wave scale in a 27-pixel bar, 0 hides it and narrows the bar to 6 pixels.
  void HideWaveScale(BOOL show);
  BOOL IsScaleShown() const { return m_bScaleShown; }
  int GetWaveScaleUnit() const;
  void SetWaveScaleUnit(int unit);
  CView* GetClipsPane() const;
  BOOL AttachClipsPane();
  // The scale's rectangle, or only a row's band of it (row >= 0).
  void RedrawScaleRow(int row);
  CTrackScale* GetWaveScale() const { return m_pScale.get(); }
  BOOL IsScaleDragging() const { return m_bDragging; }
  // Whether a splitter point lies on a shown scale beside an audio track.
  BOOL HitsScale(CPoint p) const;

  int GetRowCur(int row) const { return rowInfo_[static_cast<size_t>(row)].cur; }
  int GetRowIdeal(int row) const { return rowInfo_[static_cast<size_t>(row)].ideal; }
  int GetColumnCur(int col) const { return colInfo_[static_cast<size_t>(col)].cur; }

  static HCURSOR ScaleCursor();

 protected:
  // The layout tabs' notifications and the buttons' and faders' commands go on to the frame (a
  // child window's owner is its parent, this splitter).
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
  afx_msg void OnRButtonDown(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CTrackScale> m_pScale;
  BOOL m_bDragging = FALSE;
  BOOL m_bScaleShown = FALSE;
  int m_nElasticRow = 2;
};
