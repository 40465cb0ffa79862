// The piano roll's track list: one owner-drawn row for each entry of the frame's track list, with
// its visible and editing boxes, number and name and its mute, solo and arm buttons, and an empty
// row at the end to drop on. A click makes the row's track current; a drag reorders the list.
#pragma once

#include <functional>

#include "platform/ui/afxlist.h"
#include "platform/ui/docview.h"

class CPianoRollViewFrame;
class CKorvantaDoc;

class CPianoRollTrackListBox : public CDragListBox {
 public:
  // What a point of a row falls on.
  enum Part { kNone, kVisibleBox, kEditBox, kMute, kSolo, kArm, kText };
  // u = (5 H) / 4; a row is 2u + 5 high.
  static int Unit();
  static int RowHeight() { return 2 * Unit() + 5; }
  static Part PartAt(const CRect& row, CPoint p);

  void SetFrame(CPianoRollViewFrame* frame) { m_pFrame = frame; }
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  void Dropped(int srcIndex, CPoint p) override;
  // Moves the row of the source onto the target row, as a drop there; false when nothing moves.
  bool MoveRow(int source, int target);
  // The click on a row's part; true when the part took it (else the list box's own handling runs).
  bool ClickRow(int row, Part part);
  // Whether the transport plays; tests replace it.
  static std::function<bool()> s_playing;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CPianoRollViewFrame* m_pFrame = nullptr;
};

class CPianoRollTrackListView : public CView {
  DECLARE_DYNCREATE(CPianoRollTrackListView)

 public:
  CPianoRollTrackListView();
  ~CPianoRollTrackListView() override;
  void SetFrame(CPianoRollViewFrame* frame);
  CPianoRollTrackListBox& GetListBox() { return m_list; }
  void Fill();
  void SelectCurrent();
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  // Commands 33350 (all), 33351 (none) and 33354 (invert); with editing, the edit-disabled set.
  void SetAllTracks(UINT command, bool editing);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSelChange();
  afx_msg void OnAllTracks();
  afx_msg void OnNoTracks();
  afx_msg void OnInvertTracks();
  DECLARE_MESSAGE_MAP()

 private:
  void AfterTracksChanged();

  CPianoRollViewFrame* m_pFrame = nullptr;
  CPianoRollTrackListBox m_list;
};
