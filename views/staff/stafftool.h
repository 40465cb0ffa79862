// The staff view's mouse tools. The window hands the tool its messages; the
// tool works on the page (CStaffView) and reaches the window only through the
// page's tool hooks, so that the editing runs without a screen too. Every
// finished gesture is one undo entry (an erase drag one per removed item).
#pragma once

#include "app/bars/notetool.h"
#include "core/event.h"
#include "views/staff/staffview.h"

class CTrkEvtSelection;

class CStaffTool : public kv::noteview::CTool {
 public:
  // Synthetic button-up flags: cancel the current action, delete what is being
  // dragged.
  static constexpr UINT kCancel = 0xFFFE, kDelete = 0xFFFF;
  static constexpr UINT kTimerDrag = 1;
  using CTool::CTool;

  // The window forms find the page and call the view forms.
  void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
  void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
  void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
  void OnCancelMode(CWnd* window) override;
  void OnControlKey(CWnd* window, BOOL down) override;
  void OnTimer(CWnd* window, UINT_PTR id) override;
  // The page of a staff window (set by the window layer).
  static inline CStaffView* (*pageOf)(CWnd*) = nullptr;

  virtual bool UsesPalette() const { return false; }
  virtual bool IsSelectTool() const { return false; }
  virtual bool IsScrubTool() const { return false; }
  // The tool's command id (32810 select, 32814 draw, 32813 erase, 32812 scrub).
  virtual UINT GetCommandId() const = 0;
  // While the page holds the capture the pointer is handled again, so feedback
  // follows changed settings.
  virtual void Refresh(CStaffView* view);
  virtual void ToggleChromatic() {}
  virtual void ClearChromatic() {}
  virtual void SetChromatic() {}

  virtual void OnLButtonDown(CStaffView* view, UINT flags, int x, int y) = 0;
  virtual void OnMouseMove(CStaffView* view, UINT flags, int x, int y) = 0;
  virtual void OnLButtonUp(CStaffView* view, UINT flags, int x, int y) = 0;
  virtual void OnCancelMode(CStaffView* view) { OnLButtonUp(view, kCancel, 0, 0); }
  virtual void OnControlKey(CStaffView*, bool) {}
  virtual void OnTimer(CStaffView*, UINT_PTR) {}

  // The tool of a command; null for another id.
  static std::unique_ptr<CStaffTool> Create(UINT command);
  // The read-out for a hit: time, staff, pitch for a note head, tied head or
  // free position, else the time.
  static void ShowHitInfo(CStaffView* view, int code, const StaffHit& hit);
  static bool IsItem(int code);
  // The row of an item (a pitch, or one of the mark rows).
  static int RowOf(CStaffView* view, int code, const StaffHit& hit);
};

class CStaffToolSelect final : public CStaffTool {
 public:
  CStaffToolSelect();
  bool IsSelectTool() const override { return true; }
  UINT GetCommandId() const override { return 32810; }
  void ToggleChromatic() override { chromatic = !chromatic; }
  void ClearChromatic() override { chromatic = false; }
  void SetChromatic() override { chromatic = true; }
  using CStaffTool::OnControlKey;
  using CStaffTool::OnLButtonDown;
  using CStaffTool::OnLButtonUp;
  using CStaffTool::OnMouseMove;
  using CStaffTool::OnTimer;
  void OnLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
  void OnMouseMove(CStaffView* view, UINT flags, int x, int y) override;
  void OnLButtonUp(CStaffView* view, UINT flags, int x, int y) override;
  void OnControlKey(CStaffView* view, bool down) override;
  void OnTimer(CStaffView* view, UINT_PTR id) override;

  // The extent of the selected events on the shown tracks.
  static StaffSelectionExtent ComputeExtent(CStaffView* view);

  struct Position {
    TIME time = 0;
    int trackRow = 0;
    int staff = 0;
    int row = 0;
    int step = 0;
  };
  int mode = 0;  // 0 idle, 1 pressed on an item, 2 dragging, 3 empty space pressed
  bool chromatic = false;
  int pressedCode = 0;
  StaffHit pressedHit;
  Position anchor, current;
  bool dropAllowed = false;
  StaffSelectionExtent extent;
  bool wasSelected = false;
  TIME grabOffset = -1;

 private:
  void StartDrag(CStaffView* view, bool ctrl);
  void DrawOutline(CStaffView* view, bool show);
  // Selects the events inside the band (with Ctrl, selected ones inside leave the selection).
  bool SelectBand(CStaffView* view, CTrkEvtSelection* selection, bool ctrl);
  int m_anchorY = 0, m_currentY = 0, m_bandX = 0;
  RECT m_band{};
  bool m_bandShown = false;
  bool m_outlineShown = false;
  RECT m_outline{};
};

class CStaffToolDraw final : public CStaffTool {
 public:
  CStaffToolDraw();
  bool UsesPalette() const override { return true; }
  UINT GetCommandId() const override { return 32814; }
  void ToggleChromatic() override { chromatic = !chromatic; }
  void ClearChromatic() override { chromatic = false; }
  void SetChromatic() override { chromatic = true; }
  void Refresh(CStaffView* view) override;
  using CStaffTool::OnLButtonDown;
  using CStaffTool::OnLButtonUp;
  using CStaffTool::OnMouseMove;
  void OnLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
  void OnMouseMove(CStaffView* view, UINT flags, int x, int y) override;
  void OnLButtonUp(CStaffView* view, UINT flags, int x, int y) override;

  // Typed lyrics under the track's notes, or expression marks, from the position of a hit (its
  // item when it is a lyric or a mark) until a key ends the entry; each change one undo entry.
  static void EnterText(CStaffView* view, bool expression, const StaffHit& hit);

  // The process-wide templates of the inserted marks.
  static CEvent& ChordTemplate();
  static CEvent& LastPedal();

  bool chromatic = false;
  int pickedCode = 0;
  StaffHit pickedHit;
  BYTE pickedKind = 0;  // 0: the press inserts
  StaffHit feedbackHit;
  int feedbackCode = 0;
  BYTE feedbackKind = 0;
  bool moved = false;
  bool scrolled = false;

 private:
  void ShowFeedback(CStaffView* view, int code, const StaffHit& hit);
  void EraseFeedback(CStaffView* view);
  RECT m_feedback{};
  bool m_feedbackShown = false;
  // The feedback is a note drawn over a kept screen column (else an XOR frame).
  bool m_noteShown = false;
  CTrack* m_soundingTrack = nullptr;
  CEvent m_sounding;
};

class CStaffToolErase final : public CStaffTool {
 public:
  CStaffToolErase();
  UINT GetCommandId() const override { return 32813; }
  using CStaffTool::OnCancelMode;
  using CStaffTool::OnLButtonDown;
  using CStaffTool::OnLButtonUp;
  using CStaffTool::OnMouseMove;
  void OnLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
  void OnMouseMove(CStaffView* view, UINT flags, int x, int y) override;
  void OnLButtonUp(CStaffView*, UINT, int, int) override {}
  void OnCancelMode(CStaffView*) override {}
};

class CStaffToolScrub final : public CStaffTool {
 public:
  CStaffToolScrub();
  bool IsScrubTool() const override { return true; }
  UINT GetCommandId() const override { return 32812; }
  using CStaffTool::OnLButtonDown;
  using CStaffTool::OnLButtonUp;
  using CStaffTool::OnMouseMove;
  void OnLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
  void OnMouseMove(CStaffView* view, UINT flags, int x, int y) override;
  void OnLButtonUp(CStaffView* view, UINT flags, int x, int y) override;
  // One step of the scrub at client x (kNoX ends it).
  static void ScrubStep(CStaffView* view, int x, bool keepLine);
  // The same at a time (0x7FFFFFFF ends it): the notes whose sounding changed
  // are sent on or off.
  static void ScrubToTime(CStaffView* view, TIME time, int x, bool keepLine);
  // The project changed: a scrub in progress takes its notes again at its next step.
  static void ForgetNotes();
};
