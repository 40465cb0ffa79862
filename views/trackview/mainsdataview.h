// The bus data pane: the right pane of the track view's bottom row. One row per bus strip of the
// bus strips pane, in which the bus's envelopes (envelope streams of the hidden bus track whose
// parameter container is the bus) are drawn over time at the time ruler's zoom and origin, each
// from a cache of its nodes kept by row key.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "app/selection/shapecache.h"
#include "views/trackview/busenvelopes.h"
#include "platform/ui/docview.h"

class CKorvantaDoc;
class CMainsView;
class CStream;
class CTVStripBase;
class CXTimeRulerView;

class CMainsDataView : public CView {
  DECLARE_DYNCREATE(CMainsDataView)
 public:
  static constexpr int kNoKey = -1;

  // The row key of a strip: 0x4000 + bus index for a main bus strip, 0x4100 + bus index for an
  // aux bus strip, -1 otherwise.
  static int StripKey(CTVStripBase* strip);
  static int KeyToBusIndex(int key);
  // The parameter container of a strip (E_FAIL for other kinds) and the key of a stream's.
  static HRESULT StripContainer(CTVStripBase* strip, GUID* kind, DWORD* number);
  static int StreamKey(CStream* stream);
  // A main key gives its bus index; an aux key follows the main strips.
  int KeyToRow(int key) const;

  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

  // Every stream of the hidden bus track whose container is the row's strip; FALSE without one.
  BOOL GetRowStreams(int row, std::vector<CStream*>* out);
  // The shown strip-state record under y, rows of 18 pixels counted on below the last one.
  virtual int YToStripIndex(int y);
  // Sets the shown flag of every envelope of the hidden bus track; hiding deselects their nodes.
  void ShowAllBusEnvelopes(BOOL show);
  // Marks every cache of the rows from that row on for rebuilding at the next painting.
  void ClearCaches(int fromRow = 0);
  // The caches of one stream are dropped.
  void DropCaches(CStream* stream);
  std::list<CShapeCache>* RowCaches(int key);

  // Collaborators, found through the frame unless set.
  void SetStripsPane(CMainsView* pane) { m_pStrips = pane; }
  void SetRuler(CXTimeRulerView* ruler) { m_pRuler = ruler; }
  CMainsView* StripsPane() const;
  CXTimeRulerView* Ruler() const;
  CKorvantaDoc* Document() const;
  LONGLONG m_tOrigin = 0;

 private:
  void DrawRow(CDC* dc, const RECT& row, int key);

  std::map<int, std::list<CShapeCache>> m_caches;
  std::map<const CShapeCache*, kv::trackview::BusNodeIndex> m_indexes;
  CMainsView* m_pStrips = nullptr;
  CXTimeRulerView* m_pRuler = nullptr;
};
