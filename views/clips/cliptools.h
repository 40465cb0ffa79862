// The clips pane's trim tool and fade tool. Trimming shows the clip as it will be through the
// pane's edit preview and changes the document only on release, with one trim action; the fade
// tool changes the clip's fade lengths live and records one fade action on release.
#pragma once

#include "platform/ui/gdi.h"
#include "views/clips/clipsview.h"
#include "views/trackview/mousetool.h"

class CClipsView;
class CStream;

// The cursors of both tools, drawn and registered once.
void RegisterClipToolCursors();

class CCropTool : public CMouseTool {
 public:
  enum Mode { kNone = 0, kTrimStart = 1, kTrimEnd = 2, kSlip = 3, kSlideStart = 4, kSlideEnd = 5 };
  CCropTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane);
  ~CCropTool() override;

  BOOL OnKeyDown(CWnd* view, UINT key, UINT repeat, UINT flags) override;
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
  CClipsView* m_pView;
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
