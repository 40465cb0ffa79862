// The bus data pane: the right pane of the track view's bottom row. One row per bus strip of the
// bus strips pane, in which the bus's envelopes (envelope streams of the hidden bus track whose
// parameter container is the bus) are drawn over time at the time ruler's zoom and origin, each
// from a cache of its nodes kept by row key.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "app/selection/envelopemanager.h"
#include "app/selection/shapecache.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/mousetool.h"
#include "views/trackview/toolview.h"
#include "app/selection/selection.h"
#include "platform/ui/afxole.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"

class CKorvantaDoc;
class CMainsView;
class CStream;
class CTVStripBase;
class CXTimeRulerView;

class CMainsDataView : public CView, public CToolView, public IForEachStream {
  DECLARE_DYNCREATE(CMainsDataView)
 public:
  static constexpr int kNoKey = -1;
  static constexpr UINT kContextMenu = 855;
  static constexpr UINT kEnvelopesItem = 33456;
  static constexpr UINT kFirstEnvelopeId = 55296;
  static constexpr UINT kLastEnvelopeId = 55807;

  CMainsDataView();
  ~CMainsDataView() override;

  // The row key of a strip: 0x4000 + bus index for a main bus strip, 0x4100 + bus index for an
  // aux bus strip, -1 otherwise.
  static int StripKey(CTVStripBase* strip);
  static int KeyToBusIndex(int key);
  // The parameter container of a strip (E_FAIL for other kinds) and the key of a stream's.
  static HRESULT StripContainer(CTVStripBase* strip, GUID* kind, DWORD* number);
  static int StreamKey(CStream* stream);
  // A main key gives its bus index; an aux key follows the main strips.
  int KeyToRow(int key) const;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  BOOL OnScroll(UINT code, UINT position, BOOL doScroll = TRUE) override;

  // ---- the tool pane's operations ----
  CTrackViewFrame* GetFrame() override;
  void DeselectAll() override;
  void GetRowRect(int row, RECT* out) override;
  CTrack* GetTrackAt(int x, int y) override;
  CTrack* GetRowTrack(int row) override;
  CShapeCache* FindRowCache(int row, CStream* stream) override;
  bool GetRowCaches(int row, ShapeCacheList** caches, RECT* rect) override;
  void GetStreamRect(CStream* stream, RECT* out) override;
  LONGLONG XToSample(int x) override;
  int SampleToX(LONGLONG sample) override;
  int TicksToPixels(int ticks) override;
  int PixelsToTicks(int pixels) override;
  double YToValue(int row, int y) override;
  int ValueToY(int row, double value) override;
  int RowsHeight(int n) override;
  int YToRow(int y) override;
  int RowToY(int row) override { return RowsHeight(row); }
  int GetRowHeight(int) override { return 0; }
  int GetVisibleRowsBefore(int) override { return 0; }
  int GetShownRow(int position) override;
  int TrackIndexToRow(int) override { return -1; }
  int RowToTrackIndex(int) override { return -1; }
  void InvalidateRange(int row, LONGLONG start, LONGLONG end, const RECT* validate, const RECT* inflate) override;
  void InvalidateRow(int row, const RECT* validate) override;
  void ClearClipSelection() override {}
  void SetRangeSelecting() override { m_bRangeSelecting = TRUE; }
  void InvertRange(const ToolViewRange& range) override;
  void SnapToZeroCrossings(ToolViewRange*) override {}
  void GetChannelExtent(int, int) override {}
  const kv::trackview::BusNodeIndex* GetNodeIndex(const CShapeCache* cache) override;

  // ---- the envelope menu ----
  // The popup of menu 855 with its envelope submenu for the row under the client point; null
  // below the last row. The pane owns it until the next call.
  CMenu* BuildContextMenu(CPoint client);
  // Creates, shows or hides the envelope of a menu item; ids past the list do nothing.
  void OnEnvelopeCommand(UINT id);
  int GetContextKey() const { return m_nContextKey; }
  CMouseTool* GetTool() const { return m_pTool.get(); }
  // The clips pane's envelope command engages or releases this pane's tool with its own.
  void SetToolEngaged(BOOL engaged) {
    if (m_pTool != nullptr) m_pTool->m_bEngaged = engaged;
  }
  // The row count: the main and aux strips of the strips pane.
  int GetRowCount() const;

  // Every stream of the hidden bus track whose container is the row's strip; FALSE without one.
  BOOL GetRowStreams(int row, std::vector<CStream*>* out);
  // The shown strip-state record under y, rows of 18 pixels counted on below the last one.
  virtual int YToStripIndex(int y);
  // Repaints the envelopes of the hidden bus track that the document's selection holds.
  void InvalidateSelectedEnvelopes();
  // A selected stream's walk: the envelope area of a stream of the hidden bus track is repainted.
  int Visit(CSelection* selection, CStream* stream) override;
  // Sets the shown flag of every envelope of the hidden bus track; hiding deselects their nodes.
  void ShowAllBusEnvelopes(BOOL show);
  // Marks every cache of the rows from that row on for rebuilding at the next painting.
  void ClearCaches(int fromRow = 0);
  // The caches of one stream are dropped.
  void DropCaches(CStream* stream);
  std::list<CShapeCache>* RowCaches(int key);

  // Collaborators, found through the frame unless set.
  void SetStripsPane(CMainsView* pane) { m_pStrips = pane; }
  CMainsView* StripsPane() const;
  CXTimeRulerView* Ruler() const;
  CKorvantaDoc* Document() const;

 protected:
  // The frame's options to move the now time on a left or right click.
  virtual BOOL MovesNowOnClick(BOOL right);

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  // The tool or the mouse-move handler sets the cursor.
  afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnMouseLeave();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnContextMenu(CWnd* window, CPoint screen);
  afx_msg void OnEnvelopeUpdate(CCmdUI* cmd);
  DECLARE_MESSAGE_MAP()

 private:
  void DrawRow(CDC* dc, const RECT& row, int key);
  void DrawNowLine(CDC* dc, LONGLONG now);
  class CTVStateManager* Manager() const;
  class CTrkEvtSelection* Selection() const;
  int FirstShownRow() const;
  void InvalidateKeyRow(int key);
  void Recolour();

  std::map<int, std::list<CShapeCache>> m_caches;
  std::map<const CShapeCache*, kv::trackview::BusNodeIndex> m_indexes;
  CMainsView* m_pStrips = nullptr;
  std::unique_ptr<CMouseTool> m_pTool;
  std::unique_ptr<CEnvelopeManager> m_pEnvelopes;
  CMenu m_menu;
  CMenu m_envelopeMenu;
  CTrack* m_pContextTrack = nullptr;
  int m_nContextKey = kNoKey;
  std::atomic<int> m_nBusy{0};
  COleDropTarget m_dropTarget;
  // The settings "UseMinClipWidth" and "MinClipWidth" (ticks): a shorter stream is drawn so long.
  BOOL m_bUseMinClipWidth = FALSE;
  LONG m_nMinClipWidth = 1;
};
