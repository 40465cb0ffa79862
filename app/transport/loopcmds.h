// The main frame's loop, marker and audio-engine commands: loop switches, the loop range from
// the selection, the loop and auto-shuttle dialog, jumps to the neighbouring markers and the
// audio-engine switch. They act on the current sequence: the transport's while it plays, else the
// active document's.
#pragma once

#include <functional>

#include "platform/ui/cmdtarget.h"
#include "platform/win/types.h"

class CSeq;
class CSeqShuttleProps;
class CKorvantaDoc;
class IAudFilterGraph;
class CAudEngineDocument;

namespace kv::transportcmd {

// What the commands ask of the main frame. Defaults: nothing is acknowledged, no status text.
struct FrameHooks {
  std::function<void()> acknowledgeDropout;
  std::function<void(LPCSTR text)> setStatusText;
  // Stops a playing transport (the application's Stop).
  std::function<void()> stopTransport;
};
FrameHooks& Hooks();

// The transport's active sequence while playing, else the active document's.
CSeq* CurrentSeq();

// The engine's audio document of a sequence, or null.
CAudEngineDocument* EngineDocument(CSeq* seq);

// Sets the sequence's loop and shuttle settings, stopping and restarting a playing transport
// around it unless the change cannot reach the audio side.
void ApplyShuttleProps(CSeq* seq, const CSeqShuttleProps& props);

// Marker jumps; nothing without a marker to go to.
void OnPrevMarker();
void OnNextMarker();
BOOL CanJumpToMarker();

void OnLoopToggle();
void OnLoopFromSelection();
BOOL CanEditLoop();
BOOL IsLoopOn();

// The values the loop and auto-shuttle dialog edits; times in ticks.
struct AutoShuttleValues {
  BOOL rewindOnStop = FALSE;
  BOOL stopAtEnd = FALSE;
  BOOL endlessLoop = FALSE;
  int startTicks = 0;
  int endTicks = 0;
};
// Runs the dialog on the values; TRUE on OK. Tests install their own.
using AutoShuttleDialog = std::function<BOOL(CSeq* seq, AutoShuttleValues* values)>;
void InstallAutoShuttleDialog(AutoShuttleDialog dialog);
void OnLoopAutoShuttle(CKorvantaDoc* doc);
BOOL CanLoopAutoShuttle(CKorvantaDoc* doc);

// The audio engine on or off; a run stops at the transport's next poll.
void OnAudioEngine();
// Its steps on a graph: invalidated; a running one counts a starve, a stopped one acknowledges
// the count (setStarved 1 or 0); the active document hears hints 28 and 29 around it.
void SwitchAudioEngine(IAudFilterGraph* graph, const std::function<void(int starved)>& setStarved, CKorvantaDoc* active);
BOOL CanSwitchAudioEngine();
// The idle reconnection while stopped: a disconnected graph is handed its document and connected,
// unless the audio hardware is released, the document has a starve not yet acknowledged or a
// transport edit guard is open. The active project hears hints 28 and 29 around it. TRUE when
// it tried.
BOOL ReconnectAudioGraph(CKorvantaDoc* active, IAudFilterGraph* graph, CAudEngineDocument* audio, BOOL hardwareReleased);
// Whether the active sequence's graph runs.
BOOL IsAudioRunning();

// The three tempo-factor commands: enabled on an internal clock without audio; checked at their
// index.
BOOL CanSetTempoFactor();
BOOL IsTempoFactor(int index);

// The MIDI outputs: every open device gets note-offs (with a strength), then the table of resets;
// the audio side is reset and soft synths end their playback. Cancelling the progress window ends
// the sending at once.
void OnPanic();

}  // namespace kv::transportcmd

namespace kv::transportcmd {

// The main frame's commands of this file by id: runs the command (CN_COMMAND) or fills its
// update (CN_UPDATE_COMMAND_UI); FALSE for an id that is not one of them.
BOOL RouteFrameCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

}  // namespace kv::transportcmd
