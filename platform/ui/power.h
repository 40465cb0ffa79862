// Suspend and resume of the machine as WM_POWERBROADCAST, told by the login manager on the
// system bus (its PrepareForSleep signal).
//
// StartPowerNotifications, called on a UI thread, makes that thread the receiver: a small thread
// of its own holds the bus connection (the UI thread never waits on the bus) and posts what it
// hears to a hidden window of the UI thread, whose handler sends the messages to every top-level
// window of that thread:
// - the machine is about to sleep: PBT_APMQUERYSUSPEND to every window, then, unless one of them
//   answered BROADCAST_QUERY_DENY, PBT_APMSUSPEND to every window;
// - it woke: PBT_APMRESUMESUSPEND when the suspend notice went out and nobody refused it, else
//   PBT_APMRESUMECRITICAL (the machine slept without the windows' consent).
//
// While listening the process holds a "delay" inhibitor lock for sleep, so the suspend waits
// until the windows have had their say; it is given back once they accepted, and taken again
// after the resume. A refusal keeps the lock, and that is all it does: a delay lock cannot veto
// a suspend, the login manager waits for it only until it is given back or its own delay limit
// (InhibitDelayMaxSec, a few seconds) runs out, and then suspends all the same.
//
// Without a system bus or login manager (containers, CI) the source stays off without a word.
// DBUS_SYSTEM_BUS_ADDRESS names another bus.
#pragma once

#include "platform/ui/wndapi.h"

namespace kv::ui {

enum class PowerNotifications {
  kOff,        // not started, stopped, or no bus or login manager to listen to
  kStarting,   // connecting
  kListening,  // PrepareForSleep is heard
};

// who and why name the inhibitor lock (shown by the login manager's lists). False when already
// started or the hidden window cannot be made; true does not mean a bus was found.
bool StartPowerNotifications(const char* who, const char* why);
// Ends the bus thread (giving back the lock) and destroys the hidden window; on the thread that
// started it.
void StopPowerNotifications();

PowerNotifications PowerNotificationState();
// Whether the inhibitor lock is held now.
bool PowerInhibitorHeld();

}  // namespace kv::ui
