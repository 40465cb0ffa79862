// The clips pane's trim tool and fade tool. Trimming shows the clip as it will be through the
// pane's edit preview and changes the document only on release, with one trim action; the fade
// tool changes the clip's fade lengths live and records one fade action on release.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "views/clips/clipsview.h"
#include "views/trackview/mousetool.h"

class CClipsView;
class CStream;

// The cursors of both tools, drawn and registered once.
void RegisterClipToolCursors();

// What both tools share: the owning pane, Escape ending the gesture, the pane's capture.
class CClipPaneTool : public CMouseTool {
 public:
  CClipPaneTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane)
      : CMouseTool(id, nullptr, doc, toolView), m_pView(pane) {}
  BOOL OnKeyDown(CWnd* view, UINT key, UINT repeat, UINT flags) override;

 protected:
  bool HasCapture() const;
  void ReleaseCapture() const;
  CClipsView* m_pView;
};

class CCropTool : public CClipPaneTool {
 public:
  enum Mode { kNone = 0, kTrimStart = 1, kTrimEnd = 2, kSlip = 3, kSlideStart = 4, kSlideEnd = 5 };
  CCropTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane);
  ~CCropTool() override;

  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  void OnCancelMode(CWnd* view) override;
  // A stream left the project: a gesture on it ends.
  void OnStreamRemoved(CStream* stream);

  // The zones of the clip under a point.
  struct Zones {
    CStream* clip = nullptr;
    CRect start, end, middle;
    bool hasStart = false, hasEnd = false;
    bool startFade = false, endFade = false;
    bool startHold = false, endHold = false;
  };
  Zones FindZones(int x, int y);
  int GetMode() const { return m_nMode; }
  CStream* GetNeighbour() const { return m_pNeighbour; }

 private:
  HCURSOR EdgeCursor(bool start, bool fade, bool hold) const;
  void Step(int x);
  void Crossfade();
  void RestoreNeighbour();
  void Redraw(int x);
  bool ShiftAlt() const;

  int m_nMode = kNone;
  int m_bNotMoved = 0;
  HCURSOR m_hStart, m_hEnd, m_hStartHold, m_hEndHold, m_hStartNoHold, m_hEndNoHold, m_hMiddle;
  CStream* m_pStream = nullptr;
  CXTime m_pendingStart, m_pendingOffset, m_pendingLength;
  LONG m_pendingIn = 0, m_pendingOut = 0;
  int m_pressX = 0;
  LONGLONG m_edgeTime = 0;
  LONGLONG m_pressOrigin = 0;
  int m_lastX = 0;
  int m_bHold = 0;
  LONG m_pressIn = 0, m_pressOut = 0;
  LONG m_neighbourIn = 0, m_neighbourOut = 0;
  CStream* m_pNeighbour = nullptr;
};

// Registers menu 878, the curve menus of a fade-in, a fade-out and a crossfade, once.
void RegisterFadeCurveMenu();
// Shows a pop-up of the pane at a screen point and answers the chosen command (0: none), through
// the runner the tests put in (CFadeTool::SetPopupRunner) when there is one.
UINT RunPanePopup(CMenu* popup, int x, int y);

class CFadeTool : public CClipPaneTool {
 public:
  // Shows a curve popup at a screen point and answers the chosen command (0: none); tests put
  // their own in, nullptr puts back the window layer's menu loop.
  using PopupRunner = UINT (*)(CMenu* popup, int x, int y);
  static void SetPopupRunner(PopupRunner runner);

  CFadeTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane);
  ~CFadeTool() override;

  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnContextMenu(CWnd* view, int screenX, int screenY) override;
  void OnCancelMode(CWnd* view) override;
  void OnStreamRemoved(CStream* stream);
  // The curve commands of menu 878 (33717 to 33731); FALSE for another id.
  BOOL OnCurveCommand(UINT id);

  struct Handles {
    CStream* clip = nullptr;
    CRect in, out;
    bool hasIn = false, hasOut = false;
  };
  Handles FindHandles(int x, int y);
  int GetMode() const { return m_nMode; }
  // The command the last curve menu checked (0 before any).
  UINT GetCheckedCommand() const { return m_nChecked; }

 private:
  // The curve menu with the item checked; TRUE when shown.
  BOOL ShowCurveMenu(int position, UINT checked, int x, int y);
  void PutBackPressFades();
  int m_nMode = 0;
  HCURSOR m_hOut, m_hIn;
  CStream* m_pClip = nullptr;
  CStream* m_pSecond = nullptr;
  LONG m_pressOut = 0, m_pressIn = 0;
  int m_bNotMoved = 0;
  int m_pressX = 0;
  UINT m_nChecked = 0;
};
