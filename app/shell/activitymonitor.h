// The MIDI activity monitor: a notification-area icon that lights while MIDI comes in or goes out.
// A thread of its own asks the engine every 20 ms; the icon itself changes on the user-interface
// thread, which also starts and stops the monitor. The choice is kept under the application key,
// sub-key "MIDI Activity Monitor": "Enabled" (default 1) and "Residue" (default 200 ms, how long
// activity stays visible).
#pragma once

#include <functional>

#include "platform/ui/shellapi.h"

// Icon resources of the activity states 0 (none), 1 (in), 2 (out) and 3 (both).
constexpr int kActivityIconIds[4] = {423, 425, 424, 426};
constexpr UINT kActivityTrayId = 1;
constexpr DWORD kActivityPollMs = 20;

struct ActivityMonitorHooks {
  // The engine's activity state for a residue time (any thread). Default: the MIDI engine's.
  std::function<int(int residue)> activityState;
  // The picture of a state 0..3; null falls back to a drawn one. Default: the icon resources.
  std::function<HICON(int state)> loadIcon;
};

// Installs the hooks for the next start (defaults for every unset member).
void SetActivityMonitorHooks(ActivityMonitorHooks hooks);

// At start-up: starts the monitor unless "Enabled" is 0.
void StartActivityMonitorAtStartup();
// Adds the icon and starts the thread; true when it runs (also when it ran already).
bool StartActivityMonitor();
// Ends the thread (waiting for it) and removes the icon.
void StopActivityMonitor();
bool IsActivityMonitorRunning();
// The MIDI activity command: stops a running monitor or starts a stopped one, and keeps the
// choice in "Enabled".
void ToggleMidiActivityMonitor();
// At exit.
void ExitActivityMonitor();

// The state the icon shows; -1 when the monitor does not run.
int ShownActivityState();
