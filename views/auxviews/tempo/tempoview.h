// The tempo graph: the tempo map as a step curve over the time ruler's scale, with its own linear
// tempo scale (hundredths of BPM per pixel row), and the tempo scale pane to its left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "edit/commands/docautomation.h"
#include "platform/ui/docview.h"

class CSeq;
class CTool;
class CTempoLabelView;
class CTimeRulerView;
class CKorvantaDoc;

namespace kv::tempoview {
constexpr std::int32_t kTopTempo = 25000;
constexpr std::int32_t kLowestGridTempo = 800;
constexpr int kDefaultUnits = 64;
// The vertical step of the graph and the scale: the new top tempo for a scroll code, with page
// the visible tempo span. False when the top would not change.
bool VScrollStep(UINT code, int pos, int page, std::int32_t& top);
// Zoom in and out from a units-per-pixel value (Shift: the far end).
int ZoomInUnits(int units, bool shift);
int ZoomOutUnits(int units, bool shift);
}  // namespace kv::tempoview

class CTempoView : public CView, public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CTempoView)
 public:
  struct ZoomStep {
    std::int32_t top;
    int units;
  };

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  void OnDraw(CDC* dc) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  CTempoView();
  ~CTempoView() override;

  // The panes beside the graph; found in the splitter at initial update.
  void SetPanes(CTimeRulerView* ruler, CTempoLabelView* scale);
  CTimeRulerView* GetRuler() const { return m_pRuler; }
  CSeq* GetSeq() const;
  CKorvantaDoc* GetKorvantaDoc() const;

  int XOfTick(int tick) const;
  int TickOfX(int x) const;
  int YOfTempo(std::int32_t tempo) const { return (m_nTopTempo - tempo) / m_nUnits; }
  std::int32_t TempoOfY(int y) const { return m_nTopTempo - m_nUnits * y; }
  int LeftTick() const { return m_nLeftTick; }
  int RightTick() const;
  std::int32_t GetTopTempo() const { return m_nTopTempo; }
  int GetUnitsPerPixel() const { return m_nUnits; }
  int ClientHeight() const;
  int Page() const { return ClientHeight() * m_nUnits; }

  // The shared vertical step on a top tempo (the graph's or the scale's).
  BOOL VScrollTempo(UINT code, int pos, BOOL doScroll, std::int32_t& top);
  // Refused (FALSE) outside 1 to 100; keeps the tempo at the middle row.
  BOOL SetVerticalZoom(float units);
  void ZoomIn(bool shift);
  void ZoomOut(bool shift);
  void SetTopFromCenter(std::int32_t tempo);
  void ZoomToTempoRange(std::int32_t viewTop, std::int32_t viewBottom, std::int32_t rangeTop, std::int32_t rangeBottom);
  void UndoZoom();
  const std::vector<ZoomStep>& GetZoomHistory() const { return m_history; }
  // Restoring stored units (clamped to the scale's range).
  void SetUnitsPerPixel(int units);
  void SetTopTempo(std::int32_t top);
  // Inverting: drawn twice it leaves nothing.
  void DrawNowLine(CDC* dc, int tick);
  void SetNowTick(int tick) { m_nNowTick = tick; }

  // Tools: 5 select, 6 draw, 7 erase, 8 line; an unknown number selects 5.
  void SetTool(int number);
  int GetTool() const;
  CTool* GetCurrentTool() const { return m_pTool.get(); }
  // The zoom tool mode: the select tool's lasso zooms.
  void SetZoomTool(bool on);
  bool IsZoomToolOn() const { return m_bZoomTool; }
  int GetLassoMode() const { return m_nLassoMode; }
  void SetLassoMode(int mode) { m_nLassoMode = mode; }
  CRect& Lasso() { return m_lasso; }
  // Inverting, so drawn twice it is gone.
  void DrawLasso();
  // While the select tool drags, the range it shows instead of the document's.
  void SetDragRange(bool dragging, int from = 0, int to = 0);
  bool IsDragging() const { return m_bDragging; }
  bool IsZKeyHeld() const { return m_bZHeld; }
  // The time and tempo under the mouse in the corner pane above the scale.
  void ShowCursorTimeTempo(int tick, std::int32_t tempo);
  // The same text for the mouse's place now, without the cache.
  std::string GetTimeTempoDisplay();
  // The frame's zoom fader beside the graph (33124 vertical, 33125 horizontal), or null.
  class CZoomFader* GetFader(UINT id) const;

  int GetAutomationKind() const override { return kTempo; }
  // 0 the horizontal fader, 1 the vertical.
  kv::docauto::IZoomControl* GetZoomControl(int which) override;
  std::string GetReadout() override { return GetTimeTempoDisplay(); }
  void UpdateVScrollBar();
  void RedrawGraphAndScale();
  int GetNowTick() const { return m_nNowTick; }

 protected:
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
  afx_msg void OnToolCommand(UINT id);
  afx_msg void OnUpdateToolCommand(CCmdUI* ui);
  afx_msg void OnZoomTool();
  afx_msg void OnUpdateZoomTool(CCmdUI* ui);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnZoomIn();
  afx_msg void OnZoomOut();
  afx_msg void OnUpdateZoomIn(CCmdUI* ui);
  afx_msg void OnUpdateZoomOut(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void PushHistory();
  void AfterVerticalChange();
  CTimeRulerView* m_pRuler = nullptr;
  CTempoLabelView* m_pScale = nullptr;
  int m_nLeftTick = 0;
  int m_nNowTick = 0;
  std::int32_t m_nTopTempo = kv::tempoview::kTopTempo;
  int m_nUnits = kv::tempoview::kDefaultUnits;
  std::vector<ZoomStep> m_history;
  std::unique_ptr<CTool> m_pTool;
  std::unique_ptr<kv::docauto::IZoomControl> m_zooms[2];
  bool m_bZoomTool = false;
  int m_nSavedTool = 5;
  bool m_bLeftDown = false;
  bool m_bZHeld = false;
  int m_nLassoMode = 0;
  CRect m_lasso;
  bool m_bDragging = false;
  int m_nDragFrom = 0;
  int m_nDragTo = 0;
};

class CTempoLabelView : public CView {
  DECLARE_DYNCREATE(CTempoLabelView)
 public:
  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  void SetGraph(CTempoView* graph) { m_pGraph = graph; }
  void SetTopTempo(std::int32_t top) { m_nTopTempo = top; }
  std::int32_t GetTopTempo() const { return m_nTopTempo; }

 protected:
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  CTempoView* m_pGraph = nullptr;
  std::int32_t m_nTopTempo = kv::tempoview::kTopTempo;
};
