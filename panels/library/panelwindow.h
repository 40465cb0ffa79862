// The window a panel is shown in: its class, creation, coordinates (panel = client + scroll),
// painting, resizing, scrolling, the snap grid and what it exchanges with the panel header.
// Messages go to the run-mode or the edit-mode dispatcher by the panel's edit-mode flag, read
// for every message.
#pragma once

#include <memory>

#include "platform/win/types.h"

class CPanel;
class CPanelEditLayer;
class CPanelUndoAction;
class CPanelUndoHistory;
class CWidget;
class CWidgetCtlFactory;
class CWnd;

// The edit commands of the panel window (its context menu and any sender of WM_COMMAND), and the
// first of the insert commands (plus the control kind).
enum : UINT {
  kPanelEditProperties = 10000,
  kPanelEditGroup,
  kPanelEditRadioGroup,
  kPanelEditToFront,
  kPanelEditToBack,
  kPanelEditForeBitmap,
  kPanelEditBackBitmap,
  kPanelEditForeColor,
  kPanelEditBackColor,
  kPanelEditNothing,
  kPanelEditDelete,
  kPanelEditCut,
  kPanelEditCopy,
  kPanelEditPaste,
  kPanelEditUndo,
  kPanelEditRedo,
  kPanelEditHistory,
  kPanelEditInsertFirst = 10020,
};

class PanelWindow {
 public:
  static constexpr const char* kClassName = "KorvantaConsoluxPanel";
  // Once per process (the library's start-up); whether the class is there. (RegisterClass is
  // the window layer's macro.)
  static BOOL RegisterPanelClass();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  explicit PanelWindow(CPanel* panel);
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
  ~PanelWindow();

  // A visible child with both scroll bars at the rectangle (64 x 64 at the origin without one);
  // null when the window could not be made.
  HWND Create(HWND parent, int controlId, const RECT* rect);
  HWND GetHwnd() const { return m_hWnd; }
  CWnd* GetCWnd() const { return m_pWnd; }
  int GetControlId() const { return m_controlId; }
  CPanel* GetPanel() const { return m_pPanel; }

  void GetScrollPos(int* x, int* y) const;
  POINT ClientToPanel(POINT client) const;
  RECT PanelToClient(RECT panel) const;
  POINT PanelToScreen(POINT panel) const;
  void PrepareDC(HDC dc) const;

  void SnapToGrid(int* x, int* y) const;
  void SetSnap(BOOL on) { m_snap = on ? 1 : 0; }
  BOOL GetSnap() const { return m_snap; }
  void GetGrid(int* x, int* y) const;
  // Each spacing at least 1.
  void SetGrid(int x, int y);

  // The 88-byte panel header: snap and grid at 0x38..0x40, the screen size at 0x44/0x48, the
  // text cell at 0x4C/0x50; then the host stores its frame state into the panel.
  void FillSettings(BYTE* header) const;
  void ApplySettings(const BYTE* header);

  void UpdateVScrollBar(HWND hwnd);
  void UpdateHScrollBar(HWND hwnd);
  void OnVScroll(HWND hwnd, HWND bar, int code, int thumb);
  void OnHScroll(HWND hwnd, HWND bar, int code, int thumb);

  // Taken only while no widget holds the mouse; with a window that window takes the capture.
  // Run mode: the mouse and the keys play the widgets. Positions in client coordinates.
  void OnRunLButtonDown(HWND hwnd, int doubleClick, int x, int y, int keys);
  void OnRunMouseMove(HWND hwnd, int x, int y, int keys);
  void OnRunLButtonUp(HWND hwnd, int x, int y, int keys);
  void OnRunRButtonUp(HWND hwnd, int x, int y, int keys);
  void OnRunCancelMode(HWND hwnd);
  // FALSE when the key goes on to the default handling.
  BOOL OnRunKey(HWND hwnd, UINT key, int down);
  void OnRunChar(HWND hwnd, UINT character);

  // Edit mode (positions in client coordinates): selecting, dragging to move, copy and resize,
  // inserting the pending kind, the context menu and the edit commands, each change one step
  // of the window's undo history.
  // The zone bits of a panel point on the widget: 1 left, 2 top, 4 right, 8 bottom edge, 16 the
  // body, 0 outside.
  static int GetHandleZone(CWidget* widget, int x, int y);
  void SetZoneCursor(int zone);
  int GetCursorZone() const { return m_zone; }
  void OnEditLButtonDown(HWND hwnd, int doubleClick, int x, int y, int keys);
  void OnEditMouseMove(HWND hwnd, int x, int y, int keys);
  void OnEditLButtonUp(HWND hwnd, int x, int y, int keys);
  void OnEditRButtonDown(HWND hwnd, int x, int y, int keys);
  void OnEditRButtonUp(HWND hwnd, int x, int y, int keys);
  void OnEditCancelMode(HWND hwnd);
  // FALSE when the key goes on to the default handling.
  BOOL OnEditKey(HWND hwnd, UINT key, int down);
  void OnEditCommand(HWND hwnd, UINT id);
  void ShowContextMenu(HWND hwnd, int x, int y);
  // The kind the next press inserts (-1: none).
  void SetPendingKind(int kind);
  int GetPendingKind() const { return m_pendingKind; }
  // A widget of the pending kind in the cluster at the panel point (a size of -1: the kind's
  // default); null without a pending kind or when it could not be made.
  CWidget* CreatePendingWidget(CWidget* cluster, int x, int y, int cx, int cy);
  // The history takes the action (null is ignored).
  void AddUndoAction(CPanelUndoAction* action);
  CPanelUndoHistory* GetUndoHistory();
  void GetDragDelta(int* dx, int* dy, int* dw, int* dh) const;
  BOOL IsDragging() const { return m_dragging ? TRUE : FALSE; }

  // The panel keeps both references, so a widget that goes away leaves neither behind.
  void CaptureWidget(CWidget* widget, HWND hwnd);
  CWidget* GetCapturedWidget() const;
  void ReleaseWidget(CWidget* widget);
  void SetFocusedWidget(CWidget* widget);
  CWidget* GetFocusedWidget() const;

 private:
  LRESULT RunProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Paint, size and scroll, the same in both modes; false for any other message.
  bool CommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint(HWND hwnd);
  void OnSize(HWND hwnd);
  void UpdateBar(HWND hwnd, bool vertical);
  void Scroll(HWND hwnd, bool vertical, int code, int thumb);
  // The panel knows the offset too (its controls place the pointer with it).
  void StoreScroll(int x, int y);
  CWidget* RunTarget(int x, int y) const;
  void RedrawWidget(HWND hwnd, CWidget* widget) const;
  // Brackets a touch of the widget: the library's press state, which also lets the panel's
  // actions run code outside the panel.
  void BeginTouch(CWidget* widget);
  void EndTouch();

  // Edit mode.
  void DrawSelectionOutlines(HDC dc) const;
  void InvalidateOutlines(HWND hwnd) const;
  void SetDragDelta(HWND hwnd, int dx, int dy, int dw, int dh);
  void EndPress();
  bool IsRootWidget(const CWidget* widget) const;
  // The left press of a pending insert: the widget made at the point with its undo step.
  void InsertPending(HWND hwnd, int x, int y);
  // A move or resize of the selection by the delta as one undo step.
  void ApplyEdit(int dx, int dy, int dw, int dh, bool keepChildren);
  void PickColour(HWND hwnd, bool foreground);

  CPanel* m_pPanel;
  std::unique_ptr<CPanelEditLayer> m_pEditLayer;
  std::unique_ptr<CPanelUndoHistory> m_pHistory;
  int m_zone = 0;
  int m_originX = -1;
  int m_originY = -1;
  int m_moveX = 0;
  int m_moveY = 0;
  int m_sizeX = 0;
  int m_sizeY = 0;
  bool m_dragging = false;
  int m_pendingKind = -1;
  CWidgetCtlFactory* m_pPendingFactory = nullptr;
  HWND m_hWnd = nullptr;
  CWnd* m_pWnd = nullptr;
  int m_controlId = 0;
  HCURSOR m_moveCursor = nullptr;
  HCURSOR m_copyCursor = nullptr;
  int m_snap = 0;
  int m_gridX = 5;
  int m_gridY = 5;
  int m_scrollX = 0;
  int m_scrollY = 0;
};
