// The envelope tool of the track view's time panes: automation envelope nodes hit-tested against
// the pane's shape caches, selected by click and lasso, dragged in time and value with the value
// tip under the pointer, and the node and segment menus with their structural edits. Every edit
// is one step of the document's undo history.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/selection/selection.h"
#include "app/selection/shapecache.h"
#include "automation/automation.h"
#include "platform/ui/gdi.h"
#include "views/trackview/mousetool.h"

class CEditNodeDlg;
class CEvent;
class CMenu;
class CSeq;
class CView;
class CStream;
class CTrack;
class CUndoComposite;
class CUndoShapeEdit;
class CWnd;

// The small popup that shows the value under the pointer, in the tool-tip colours.
class EnvelopeValueTip {
 public:
  EnvelopeValueTip() = default;
  ~EnvelopeValueTip();
  EnvelopeValueTip(const EnvelopeValueTip&) = delete;
  EnvelopeValueTip& operator=(const EnvelopeValueTip&) = delete;

  // Shows the tip at the client point of the view (screen coordinates are taken), or hides it.
  void Show(CWnd* view, BOOL show);
  void SetTip(CPoint client, const std::string& text);
  void GetRect(RECT* out) const;
  BOOL IsShown() const { return m_bShown; }
  const std::string& GetText() const { return m_text; }
  HWND GetWindow() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
  CPoint m_at{0, 0};
  std::string m_text;
  RECT m_rect{0, 0, 0, 0};
  BOOL m_bShown = FALSE;
};

// The container kind of a clip's envelope.
KV_GUID(kEnvelopeClipContainer, 0x6FA5C1CC, 0x1C8D, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

// What a hit test found: the kind (0 none, 1 node, 2 shape segment or node without event, 3
// automation gap) and where.
struct EnvelopeHit {
  int kind = 0;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
  CShapeCache* cache = nullptr;
  CShapeCacheItem* node = nullptr;
  CShapeCacheItem* next = nullptr;
};

// The allowed range of a drag: times in samples, value shifts in display positions.
struct EnvelopeDragBounds {
  LONGLONG earliest = 0;
  LONGLONG latest = 0;
  LONGLONG minShift = 0;
  LONGLONG maxShift = 0;
  LONGLONG repaintStart = 0;
  LONGLONG repaintEnd = 0x7FFFFFFF;
  double maxValueShift = 0.0;
  double minValueShift = 0.0;
  int selected = 0;
};

class CEnvelopeTool : public CMouseTool, public IForEachTrack {
 public:
  enum DragMode { kIdle = 0, kPressed = 1, kDragging = 2, kLasso = 3 };
  enum HitKind { kNoHit = 0, kHitNode = 1, kHitSegment = 2, kHitGap = 3 };
  // Menu resources and commands.
  static constexpr UINT kSegmentMenu = 560;
  static constexpr UINT kNodeMenu = 561;
  static constexpr UINT kCmdJump = 33174;
  static constexpr UINT kCmdLinear = 33175;
  static constexpr UINT kCmdFast = 33243;
  static constexpr UINT kCmdSlow = 33244;
  static constexpr UINT kCmdAddNode = 33173;
  static constexpr UINT kCmdHide = 33561;
  static constexpr UINT kCmdAssign = 33609;
  static constexpr UINT kCmdRemoveEnvelope = 33206;
  static constexpr UINT kCmdDeleteAll = 33177;
  static constexpr UINT kCmdResetNode = 33246;
  static constexpr UINT kCmdRemoveNode = 33170;
  static constexpr UINT kCmdProperties = 33176;
  static constexpr UINT kTimerDrag = 1;

  CEnvelopeTool(CKorvantaDoc* document, CToolView* pane);
  ~CEnvelopeTool() override;

  BOOL OnKeyDown(CWnd* view, UINT key, UINT repeat, UINT flags) override;
  BOOL OnLButtonDblClk(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnRButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnSetCursor(CWnd* view) override;
  void OnCancelMode(CWnd* view) override;
  void OnTimer(CWnd* view, UINT_PTR id) override;
  void OnUpdate(CWnd* view, LPARAM hint, CObject* object) override;
  virtual void OnStreamRemoved(CWnd* view, CStream* stream);
  void OnMouseLeave();
  // Whether the tool's press timer (id 1 of its pane) is running.
  BOOL IsTimerSet() const { return m_bTimer; }

  int Visit(CSelection* selection, CTrack* track) override;

  // ---- hit testing and selection ----
  int HitTest(int x, int y, EnvelopeHit* out);
  int HitTestSegment(int x, int y, int row, CStream* stream, CShapeCache* cache, CShapeCacheItem* a,
                     CShapeCacheItem* b);
  void CollectEnvelopeStreams(CTrack* track, LONGLONG time, std::vector<CStream*>* out);
  // Selects (or deselects) the nodes with events within the border of the point in the row's
  // shown envelopes; TRUE when one changed.
  BOOL SelectNodesNear(int row, int x, int y, BOOL select);
  // The nodes inside the box (sample positions, display positions); TRUE when one changed.
  BOOL SelectNodesInBox(int row, LONGLONG from, LONGLONG to, double low, double high, BOOL select);
  void SetNodeSelected(CShapeCache* cache, CShapeCacheItem* node, BOOL select);
  void ClearNodeSelection();
  void SetCurrentEnvelope(int row, CShapeCache* cache);

  // ---- dragging ----
  void ComputeDragBounds(LONGLONG pressSample);
  void DragNodes(int scrollStep, int x, int y, CWnd* view);
  void BeginShapeEdit(CStream* stream);
  void CommitShapeEdit(CUndoComposite* composite, CStream* stream, BOOL withNodes);
  void CancelShapeEdit();
  void WriteBackNodes(CStream* stream, BOOL withNodes);
  void CommitDrag();

  // ---- menus and node edits ----
  void ShowSegmentMenu(CWnd* view, int x, int y, CTrack* track, CStream* stream, CShapeCacheItem* node,
                       CShapeCacheItem* next, BOOL offerAdd);
  void ShowNodeMenu(CWnd* view, int x, int y, CTrack* track, CStream* stream, CShapeCache* cache,
                    CShapeCacheItem* node, CShapeCacheItem* next);
  // The commands of the two menus on the given nodes (what the chosen item does).
  void RunSegmentCommand(UINT id, int x, int y, CStream* stream, CShapeCacheItem* node, CShapeCacheItem* next);
  void RunNodeCommand(UINT id, CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CShapeCacheItem* next);
  void ChangeCurve(CStream* stream, CShapeCacheItem* node, CShapeCacheItem* next, int curve);
  BOOL InsertNode(int x, int y, int row, CStream* stream, int shapeIndex, BOOL split, int curve,
                  CUndoComposite* undo);
  void InsertNodeCommand(int x, int y, CStream* stream, CShapeCacheItem* node, CShapeCacheItem* next, BOOL split);
  void RemoveNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* undo);
  void ResetNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* undo);
  void ResetNodeCommand(CStream* stream, CShapeCache* cache, CShapeCacheItem* node);
  void FillGap(CStream* stream, int index, CUndoComposite* undo);
  BOOL RemoveEnvelope(CStream* stream, CUndoComposite* undo);
  void DeleteAllNodes(CStream* stream, CUndoComposite* undo);
  void HideEnvelope(CStream* stream);
  void EditNodeProperties(CStream* stream, CShapeCache* cache, CShapeCacheItem* node);
  CUndoComposite* BeginEnvelopeEdit(UINT nameId, CStream* stream);
  void EndEnvelopeEdit(CUndoComposite* composite, CStream* stream);

  // ---- the value tip ----
  void SetValueTipStream(CStream* stream);
  std::string FormatValueTip(double position);
  // The parameter's default display position: (neutral - min) / (max - min); for an empty range
  // 101/127 for the volume kinds, else 0.5.
  static double DefaultPosition(const MP_PARAMINFO& info, const GUID& parameter);
  static bool IsVolumeParameter(const GUID& parameter);
  // The cache's parameter type, from the stream's connection where the cache holds none.
  static GUID ParameterOf(const CShapeCache* cache);

  // ---- state (read by the panes and tests) ----
  int GetDragMode() const { return m_nDragMode; }
  int GetCurrentRow() const { return m_nCurrentRow; }
  int GetHitBorder() const { return m_nHitBorder; }
  const EnvelopeDragBounds& GetDragBounds() const { return m_bounds; }
  const RECT& GetLassoRect() const { return m_rcLasso; }
  const EnvelopeValueTip& GetValueTip() const { return m_tip; }
  BOOL HasPendingEdit() const { return m_pPendingUndo != nullptr; }
  HCURSOR GetUpDownCursor() const { return m_hUpDown; }
  HCURSOR GetFourWayCursor() const { return m_hFourWay; }

  // The readings a test replaces: the keyboard's Shift during a drag, the "AutoFillAutomationGaps"
  // setting, whether the transport plays or records.
  static BOOL (*s_shiftDown)();
  static BOOL (*s_autoFillGaps)();
  // Tracks a menu and gives the chosen id (0: none); tests answer in its place.
  static UINT (*s_trackMenu)(CMenu* popup, CPoint screen, CWnd* owner);
  // Runs the node dialog; tests answer in its place.
  static INT_PTR (*s_runNodeDialog)(CEditNodeDlg& dialog);
  // The node dialog's OK: the node's value (0..1 display position) and time (UTicks) as given.
  void CommitNodeEdit(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, double position, LONGLONG time);

 private:
  CShapeCache* CurrentCache(int row, bool withConnection);
  // The selected nodes of the cache: the gesture's list for its cache, else found anew.
  std::vector<CShapeCacheItem*> SelectedNodes(CShapeCache* cache);
  BOOL SelectRowNodes(int row, const std::function<bool(const CShapeCacheItem&)>& takes, BOOL select);
  void ShowTipAt(int x, int y, double position);
  void DrawLassoFrame(CWnd* view, bool show);
  void SendValueAtNow(CStream* stream);
  void NotifyTrack(CStream* stream);
  CSeq* Seq() const;
  CView* PaneView() const;
  void ShowMenu(CWnd* view, UINT resource, int x, int y, CStream* stream, const std::function<void(CMenu*)>& prepare,
                const std::function<void(UINT)>& run);

  int m_nCurrentRow = -1;
  EnvelopeValueTip m_tip;
  int m_nGapIndex = -1;
  int m_nHitBorder = 3;
  int m_nDragMode = kIdle;
  RECT m_rcLasso{0, 0, 0, 0};
  LONGLONG m_llPressSample = 0;
  CPoint m_ptPress{0, 0};
  CShapeCacheItem* m_pAnchor = nullptr;
  LONGLONG m_llAnchorSample = 0;
  CUndoShapeEdit* m_pPendingUndo = nullptr;
  CStream* m_pPendingCopy = nullptr;
  CStream* m_pPendingStream = nullptr;
  HCURSOR m_hUpDown = nullptr;
  HCURSOR m_hFourWay = nullptr;
  BOOL m_bNodeWasSelected = FALSE;
  EnvelopeDragBounds m_bounds;
  CPoint m_ptLastDrag{0, 0};
  std::string m_tipName;
  BOOL m_bTipFixedText = FALSE;
  GUID m_tipParameter{};
  DWORD m_tipNumber = 0;
  GUID m_tipContainer{};
  MP_PARAMINFO m_tipInfo{};
  BOOL m_bTipInfo = FALSE;
  CStream* m_pTipStream = nullptr;
  BOOL m_bTimer = FALSE;
  BOOL m_bLassoDrawn = FALSE;
  CShapeCache* m_pDragCache = nullptr;
  std::vector<CShapeCacheItem*> m_dragNodes;
};

// The resources of the tool: its menus, cursors and undo texts. Registering twice changes nothing.
void RegisterEnvelopeToolResources();
