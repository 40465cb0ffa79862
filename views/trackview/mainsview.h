// The bus strips pane: the left pane of the track view's bottom row. One strip per main bus and
// per aux bus of the project's audio engine, stacked at the pane's width; strips are reordered by
// dragging (one undo step), and the pane keeps its meter options, strip setting and strip order in
// its own view-state record behind the frame's.
//
// Threads: OnSchedule runs on the scheduler thread under the strip lock (see CTVBaseView);
// MoveStrip and strip creation hold the same lock; everything else runs on the user-interface
// thread.
#pragma once

#include <string>
#include <vector>

#include "app/undo/undoaction.h"
#include "views/trackview/tvbaseview.h"

class CTVBusStrip;

// The tag of the pane's view-state record, and of a record kind the pane skips by its length.
KV_GUID(GUID_BusViewState, 0x3A296F80, 0xE8AC, 0x11D4, 0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_BusViewForeign, 0x4B2C547C, 0xFF9B, 0x4CD6, 0xAA, 0xCD, 0xCF, 0xEA, 0x94, 0x24, 0x5A, 0xE3);

class CMainsView : public CTVBaseView {
  DECLARE_DYNCREATE(CMainsView)
 public:
  static constexpr int kViewStateVersion = 6;
  static constexpr int kDragDistance = 3;
  static constexpr UINT kIdRetryMeters = 4;
  static constexpr UINT kAuxNameString = 18223;
  static constexpr int kMainKey = 0x4000;
  static constexpr int kAuxKey = 0x4100;

  CMainsView();
  ~CMainsView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  void OnDraw(CDC* dc) override;
  BOOL OnScroll(UINT code, UINT position, BOOL doScroll = TRUE) override;
  BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE) override;

  // ---- strips ----
  // Every strip anew from the engine's buses, with the pending view state applied.
  void Rebuild(BOOL keep);
  CTVBusStrip* CreateMainStrip(int busIndex);
  CTVBusStrip* CreateAuxStrip(int busIndex);
  // Kinds 3 (main bus) and 4 (aux bus), in position order.
  void ListStrips(std::vector<CStripInfo>* list) const override;
  BOOL ListsKind(int kind) const override { return kind == 3 || kind == 4; }
  // A strip that hides or shows itself (its menu's hide item) is hidden or shown in the pane.
  void OnStripShownChanged(CTVStripBase* strip) override;
  int CountMainStrips() const;
  int CountAuxStrips() const;
  CTVBusStrip* FindStripByKey(int key) const;
  // The row under y from the top row on; rows of 18 pixels continue below the last one.
  int StripAtY(int y) const;
  int ShownIndexToStrip(int n) const;
  void ToggleStripShown(int shownPosition);
  // The strip at `from` goes to `to`; the ones between move one place toward `from`.
  void MoveStrip(int from, int to);

  // ---- layout and scrolling ----
  void LayoutStrips(BOOL repaint, int top, BOOL applyPendingTop, int updateNow) override;
  void UpdateScrollRange() override;
  void ScrollToRow(int row);
  void CenterActiveStrip() override;

  // ---- meters ----
  void EnableMeters(BOOL on) override;
  void ToggleAllMeters() override;

  // ---- view state ----
  // noStrips: the record lists no strips (the registry's copy). FALSE without a state manager.
  BOOL SaveViewState(CFile* file, BOOL noStrips);
  void SaveState(CFile* file) override { SaveViewState(file, FALSE); }
  // A record of the pane's tag becomes the pending state; the foreign kind is skipped; another
  // tag gives FALSE with its 16 bytes read.
  BOOL LoadViewState(CFile* file, int mode);
  void ReadScratchBlock(CFile* file, int mode) override { LoadViewState(file, mode); }
  void BuildStrips(CFile* file);
  CMemFile& GetPendingState() { return m_scratch; }

  // ---- strip drag ----
  BOOL BeginStripDrag(CTVStripBase* strip, POINT screenPoint) override;
  void TrackStripDrag() override;
  int GetDragState() const { return m_nDragState; }

  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnContextMenu(CWnd*, CPoint) {}
  afx_msg void OnSnapKey();
  afx_msg void OnGrowAll() { GrowAll(0.2); }
  afx_msg void OnShrinkAll() { ShrinkAll(0.2); }
  afx_msg void OnGrowCurrent() { ScaleActive(1.1f); }
  afx_msg void OnShrinkCurrent() { ScaleActive(0.9f); }

 protected:
  DECLARE_MESSAGE_MAP()

  CKorvantaDoc* Document() const;
  void ScaleActive(float factor);
  // A strip of that kind with a state appended; null when the state is refused.
  CTVBusStrip* AddBusStrip(int kind, int busIndex);
  void ShowDropMarker(int row);
  BOOL EndStripDrag(BOOL drop, CPoint point);
  CView* DataPane() const;

  int m_nDragState = 0;
  int m_nDragSource = -1;
  POINT m_ptDragStart{0, 0};
};

// Moving a bus strip to another place, as one step of the document's undo history.
class CCmdMoveStrip final : public CUndoAction {
 public:
  static constexpr UINT kNameString = 16547;
  CCmdMoveStrip(CMainsView* pane, int from, int to) : m_pPane(pane), m_nFrom(from), m_nTo(to) {}
  // Runs the move and files it; TRUE only when the history took it.
  static BOOL Create(CMainsView* pane, int from, int to);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CMainsView* m_pPane;
  int m_nFrom;
  int m_nTo;
};
