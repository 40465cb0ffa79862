// What the transport commands tell their neighbours: the staff views of a start or stop, the play
// list, the console and track views, and the control-panel windows. A neighbour that does not
// listen answers as such.
#pragma once

#include "platform/win/types.h"

class CKorvantaDoc;

namespace kv::transportcmd {

// The message the views of the MDI child frames get: wParam 1 started, 0 stopped; lParam the now
// tick.
constexpr UINT kMsgTransportState = 0x8000 + 200;
void PostTransportState(int state, long nowTick);

// States: 0 whether the play list drives the transport, 1 started, 2 switched to its next song,
// 3 stopped by itself, 4 stopped by the user. Without a play list: 0.
int PlayListNotify(int state);
// The play list listens through this (set once its library is loaded).
void SetPlayListHandler(BOOL (*handler)(int state));

// The console views and the track view of a document hear that playback stopped.
void NotifyConsoleViewsStopped(CKorvantaDoc* doc);
void NotifyConsoleViewsStarted(CKorvantaDoc* doc);
// The console views listen through this (set once the view library is loaded).
void SetConsoleViewTransportHandler(void (*handler)(CKorvantaDoc*, BOOL playing));
void NotifyTrackViewStopped(CKorvantaDoc* doc);
void NotifyTrackViewStarted(CKorvantaDoc* doc);
// The track view's strip panes listen through these (set once the view library is loaded).
void SetTrackViewTransportHandlers(void (*started)(CKorvantaDoc*), void (*stopped)(CKorvantaDoc*));

// The control-panel windows refresh after a transport stop.
void RefreshPanelWindows();

}  // namespace kv::transportcmd
