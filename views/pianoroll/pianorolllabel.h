// CPianoRollLabelView: the keyboard column left of the note grid. It shows a piano keyboard, or
// the current track's note names where its instrument names them, whose rows line up with the grid's, scrolls vertically with it (its scroll rule is the grid's
// too), auditions the key under the mouse and selects every note of the dragged pitch range.
#pragma once

#include <functional>

#include "platform/ui/docview.h"

class CEvent;
class CPianoRollView;
class CPianoRollViewFrame;
class CTrack;
class CTrkEvtSelection;

class CPianoRollLabelView : public CView {
  DECLARE_DYNCREATE(CPianoRollLabelView)

 public:
  CPianoRollLabelView();
  ~CPianoRollLabelView() override;

  // Tests work without windows: the frame and the grid are set directly.
  void Attach(CPianoRollViewFrame* frame, CPianoRollView* grid) {
    m_pFrame = frame;
    m_pGrid = grid;
  }
  void SetClientHeight(int height) { m_nClientHeight = height; }
  // The selection the gesture edits; the document's unless a test sets one.
  void SetSelection(CTrkEvtSelection* selection) { m_pSelection = selection; }
  // Sends an audition event through the track's port and channel; tests replace it.
  static std::function<void(CTrack*, const CEvent&)> s_preview;

  int RowHeight() const;
  int GetTopPitch() const { return m_nTopPitch; }
  void SetTopPitch(int pitch) { m_nTopPitch = pitch; }
  int PitchAtY(int y) const;
  // The shared vertical rule on the code's high byte; whether the top would change, and with
  // doScroll the change itself.
  static BOOL ScrollPitch(UINT scrollCode, UINT position, BOOL doScroll, int rows, int* topPitch);
  void UpdateVScrollBar();
  void HighlightRange(int a, int b);

  // The gesture, as the mouse handlers run it.
  void BeginAudition(int pitch);
  void MoveAudition(int pitch);
  void EndAudition(bool ctrl, bool shift);

  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CTrkEvtSelection* Selection() const;
  CTrack* CurrentTrack() const;
  int ClientHeight() const;
  void Send(int key, int velocity);
  void DrawNames(CDC* dc, int rows, int h);
  void InvalidateWithGrid(bool grid);

  CPianoRollViewFrame* m_pFrame = nullptr;
  CPianoRollView* m_pGrid = nullptr;
  CTrkEvtSelection* m_pSelection = nullptr;
  int m_nTopPitch = 72;
  int m_nClientHeight = -1;
  bool m_bAuditioning = false;
  int m_nStartPitch = -1;
  int m_nKey = -1;
};
