// The scrub tool of the clips pane and the time ruler: while the left button is held the engine
// plays short bursts around the pointer's position, only the track under the pointer is heard
// (on the ruler: every audio track of the track pane), and at the release the now time moves to
// where the engine's scrub ended. The project's video view follows the scrub.
#pragma once

#include <functional>

#include "views/trackview/mousetool.h"

class IVideoFollower;

class CScrubTool : public CMouseTool {
 public:
  // The scrub's own mute source among a strip's mute flags.
  static constexpr BYTE kScrubMute = 0x10;
  static constexpr UINT_PTR kTimerId = 3;
  static constexpr UINT kTimerPeriod = 50;

  CScrubTool(CToolView* pane, CKorvantaDoc* doc);
  ~CScrubTool() override;

  BOOL OnKeyDown(CWnd*, UINT, UINT, UINT) override { return FALSE; }
  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y) override;
  BOOL OnContextMenu(CWnd*, int, int) override { return FALSE; }
  BOOL OnSetCursor(CWnd*) override { return SetOwnCursorWhenActive(); }
  void OnCancelMode(CWnd* view) override;
  void OnTimer(CWnd* view, UINT_PTR id) override;

  // How a scrub finds the document's video view (tests put their own; by default the view registry).
  using VideoFinder = std::function<IVideoFollower*(CKorvantaDoc*)>;
  static void SetVideoFinder(VideoFinder finder);

  BOOL m_bOnRuler = FALSE;
  // The row the drag lets through; -1 none.
  int m_nAudibleRow = -1;
  // The document's video view while a scrub is under way, else null.
  IVideoFollower* m_pVideoView = nullptr;

 private:
  // Every track of the sequence gets the scrub mute, or loses it.
  void MuteAll(BOOL mute);
  void MuteRow(int row, BOOL mute);
  // The engine's position as a time of the sequence.
  CXTime EnginePosition() const;
  IVideoFollower* FindVideoView() const;
  CWnd* m_pTimerWnd = nullptr;
};
