// Services of the shell that the application start-up, the main frame and the main loop call:
// the local socket server, the MIDI activity monitor and the active-project hardware switch.
#pragma once

#include "platform/win/types.h"

class CKorvantaDoc;

// The local request socket of the running program; FALSE when it could not be started.
bool StartDdeServer();
void StopDdeServer();

// The MIDI activity monitor: started at start-up when enabled, stopped at exit.
void StartActivityMonitorAtStartup();
void StopActivityMonitor();
// The command that switches the monitor on or off.
void ToggleMidiActivityMonitor();

// The owner of the audio and MIDI hardware: switched at once, or by the frame's timers.
void SetActiveHardwareDoc(CKorvantaDoc* doc);
void OnHardwareTimerEvent(UINT timerId);
