// The mouse tools of the note grid. The view hands them its mouse, Shift, Ctrl and timer input;
// each finished gesture is one entry of the undo history. Button up with the flags kCancel
// (Escape, lost capture, tool change) ends a gesture without a change, with kDelete (Delete
// pressed during it) it removes what was dragged.
#pragma once

#include <functional>
#include <memory>

#include "core/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/wnd.h"

class CPianoRollView;
class CStream;
class CTrack;
class CWnd;

// A client device context that draws inverted with a black pen and no fill: drawn twice, a
// figure is gone again.
class CInvertedDrawing {
 public:
  CInvertedDrawing(CWnd* wnd, int penStyle, int penWidth);
  ~CInvertedDrawing();
  CInvertedDrawing(const CInvertedDrawing&) = delete;
  CInvertedDrawing& operator=(const CInvertedDrawing&) = delete;
  CClientDC dc;

 private:
  CPen m_pen;
  CPen* m_pOldPen = nullptr;
  CGdiObject* m_pOldBrush = nullptr;
  int m_nOldRop = 0;
};

class CNoteTool {
 public:
  enum Kind { kSelect = 5, kDraw = 6, kErase = 7, kScrub = 8, kLine = 9 };
  static constexpr UINT kCancel = 0xFFFE;
  static constexpr UINT kDelete = 0xFFFF;
  static bool Cancels(UINT flags) { return flags == kCancel || flags == kDelete; }

  CNoteTool(int kind, HCURSOR cursor);
  virtual ~CNoteTool();
  CNoteTool(const CNoteTool&) = delete;
  CNoteTool& operator=(const CNoteTool&) = delete;
  int GetKind() const { return m_nKind; }
  HCURSOR GetCursor() const { return m_hCursor; }
  void SetCursor() const;

  virtual void OnLButtonDown(CPianoRollView*, UINT, CPoint) {}
  virtual void OnRButtonDown(CPianoRollView*, UINT, CPoint) {}
  virtual void OnLButtonDblClk(CPianoRollView*, UINT, CPoint) {}
  virtual void OnMouseMove(CPianoRollView*, UINT, CPoint) { SetCursor(); }
  virtual void OnLButtonUp(CPianoRollView* view, UINT, CPoint) { ReleaseCaptureOf(view); }
  virtual void OnCancelMode(CPianoRollView* view) { ReleaseCaptureOf(view); }
  virtual void OnControlKey(CPianoRollView*, BOOL) {}
  virtual void OnShiftKey(CPianoRollView*, BOOL) {}
  virtual void OnTimer(CPianoRollView*, UINT_PTR) {}

  // The tool of a kind (Select for an unknown one).
  static std::unique_ptr<CNoteTool> Create(int kind);
  // Sends a note through the track's port and channel (velocity 0: its note off).
  static void Preview(CTrack* track, const CEvent& note);

 protected:
  static bool HasCapture(CPianoRollView* view);
  static void ReleaseCaptureOf(CPianoRollView* view);
  static void ShowWarning(UINT id);

 private:
  int m_nKind;
  HCURSOR m_hCursor;
};

// Inserts notes and changes the time, key or length of one note by dragging. The dragged note
// is an image moved over the saved screen, so the grid is not repainted while it moves.
class CNoteToolDraw : public CNoteTool {
 public:
  CNoteToolDraw();
  ~CNoteToolDraw() override;
  void OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnCancelMode(CPianoRollView* view) override { OnLButtonUp(view, kCancel, CPoint(0, 0)); }

  bool IsMovingTime() const { return m_bMoveTime; }
  bool IsMovingPitch() const { return m_bMovePitch; }
  bool IsDraggingLength() const { return m_bLength; }
  bool IsHidingSource() const { return m_bHideSource; }
  CRect GetSpriteRect() const { return CRect(m_nSpriteX, m_nSpriteY, m_nSpriteX + m_nSpriteW, m_nSpriteY + m_nSpriteH); }

 private:
  void MoveDrag(CPianoRollView* view, CPoint point);
  void LengthDrag(CPianoRollView* view, CPoint point);
  // The time at which the moved note would land for the point.
  int DropTime(CPianoRollView* view, int x) const;
  int DropKey(CPianoRollView* view, int y) const;
  void CommitLength(CPianoRollView* view, UINT flags);
  void CommitMove(CPianoRollView* view, UINT flags, CPoint point);
  CTrack* Track(CPianoRollView* view) const;
  // The sprite: grab what is under it, draw it, remove it, move it without flicker.
  void GrabAndDraw(CPianoRollView* view);
  void RemoveSprite(CPianoRollView* view);
  void MoveSprite(CPianoRollView* view, int x, int y);
  void FreeBitmaps();
  // Scrolls one line when the point left the client area; the point is clamped into it.
  bool AutoScroll(CPianoRollView* view, CPoint& point);

  bool m_bMoveTime = false;
  bool m_bMovePitch = false;
  bool m_bLength = false;
  CEvent m_preview;
  CEvent m_working;
  CEvent m_initial;
  CStream* m_pStream = nullptr;
  int m_nIndex = -1;
  TIME m_savedStart = 0;
  TIME m_savedLength = 0;
  CXTime m_savedStartX;
  CXTime m_savedLengthX;
  bool m_bHideSource = false;
  int m_nTimeOffset = 0;
  int m_nGrabX = 0;
  int m_nGrabY = 0;
  int m_nSpriteX = 0;
  int m_nSpriteY = 0;
  int m_nSpriteW = 0;
  int m_nSpriteH = 0;
  int m_nSnapOffset = 0;
  // The note's absolute time at button down and its time relative to its clip.
  int m_nNoteTime = 0;
  int m_nRelativeTime = 0;
  bool m_bSprite = false;
  CBitmap m_background;
  CBitmap m_image;
  CBitmap m_work;
};

// The Line command's tool: exactly the Draw tool.
class CNoteToolLine : public CNoteTool {
 public:
  CNoteToolLine();
  void OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) override { m_draw.OnLButtonDown(view, flags, point); }
  void OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) override { m_draw.OnMouseMove(view, flags, point); }
  void OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) override { m_draw.OnLButtonUp(view, flags, point); }
  void OnCancelMode(CPianoRollView* view) override { m_draw.OnCancelMode(view); }

 private:
  CNoteToolDraw m_draw;
};

// Removes every note the pointer passes over with the button held, each as its own step.
class CNoteToolErase : public CNoteTool {
 public:
  CNoteToolErase();
  void OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) override;
};

// Sounds the notes under a vertical line that follows the pointer.
class CNoteToolScrub : public CNoteTool {
 public:
  static constexpr int kNoLine = static_cast<int>(0x80000000u);
  CNoteToolScrub();
  void OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnCancelMode(CPianoRollView* view) override { OnLButtonUp(view, kCancel, CPoint(0, 0)); }
  int GetLineX() const { return m_nLineX; }

 private:
  void MoveLine(CPianoRollView* view, int from, int to);
  int m_nLineX = kNoLine;
};

// Selects notes by click and rubber band, drags the selection as one move or copy, and in the
// view's zoom mode turns the band into a zoom lasso.
class CNoteToolSelect : public CNoteTool {
 public:
  enum State { kIdle = 0, kPending = 1, kDragging = 2, kBand = 3 };
  static constexpr UINT_PTR kDragTimer = 1;
  static constexpr UINT kDragDelayMs = 300;
  static constexpr int kThreshold = 3;

  CNoteToolSelect();
  ~CNoteToolSelect() override;
  void OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnRButtonDown(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) override;
  void OnCancelMode(CPianoRollView* view) override { OnLButtonUp(view, kCancel, CPoint(0, 0)); }
  void OnControlKey(CPianoRollView* view, BOOL down) override;
  void OnShiftKey(CPianoRollView* view, BOOL down) override;
  void OnTimer(CPianoRollView* view, UINT_PTR id) override;

  int GetState() const { return m_nState; }
  const CRect& GetRect() const { return m_rect; }
  bool AllowsTime() const { return m_bAllowTime; }
  bool AllowsPitch() const { return m_bAllowPitch; }
  // Selects the notes the normalised band encloses (copy: toggles the selected ones off); true
  // when any changed.
  static bool SelectInBand(CPianoRollView* view, const CRect& band, bool toggle);

  // The drop and the deletion during a drag; the edit commands' own unless tests replace them.
  using DropFn = std::function<BOOL(CPianoRollView* view, LONGLONG timeShift, int keyShift, int flags)>;
  using DeleteFn = std::function<BOOL(CPianoRollView* view)>;
  static DropFn s_drop;
  static DeleteFn s_delete;

 private:
  void DrawRubberBand(CPianoRollView* view, const CRect& rect) const;
  void DrawDragOutline(CPianoRollView* view, const CRect& rect) const;
  void ShowDragPosition(CPianoRollView* view, CPoint point) const;
  void Drop(CPianoRollView* view, CPoint point, bool copy);
  void ZoomLasso(CPianoRollView* view, const CRect& band, int keyLow, int keyHigh, int t1, int t2);
  void DragCursor(bool copy);
  // Auto-scroll: the point clamped into the client area and the box moved by the scroll.
  bool AutoScroll(CPianoRollView* view, CPoint& point);

  int m_nState = kIdle;
  CRect m_rect;
  int m_nGrabX = 0;
  int m_nGrabY = 0;
  int m_nOriginX = 0;
  int m_nOriginY = 0;
  int m_nSnapOffset = 0;
  HCURSOR m_hMove = nullptr;
  HCURSOR m_hCopy = nullptr;
  HCURSOR m_hLasso = nullptr;
  bool m_bWasSelected = false;
  bool m_bAllowTime = true;
  bool m_bAllowPitch = true;
  bool m_bDrawn = false;
  CStream* m_pHitStream = nullptr;
  int m_nHitIndex = -1;
};
