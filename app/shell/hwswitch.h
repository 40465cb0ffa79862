// Which open project owns the MIDI and audio hardware. Activating another project window moves
// the hardware to it once that window has stayed active for 3 seconds, never during playback and
// never while the user is in the middle of something (Ctrl held, a mouse capture, a disabled main
// window, the hardware given up to another program): then it tries again every second.
//
// Driven by the main window's timers: timer 1 is its 500 ms frame timer, timer 2 the switch delay.
// User-interface thread only.
#pragma once

#include <functional>

#include "platform/ui/docview.h"

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kHardwareSwitchTimer = 2;
constexpr UINT kHardwareSwitchDelayMs = 3000;
constexpr UINT kHardwareSwitchRetryMs = 1000;

// What the switch asks of the application. Unset members keep their defaults.
struct HardwareSwitchHooks {
  // Default: the application's transport flag.
  std::function<bool()> isPlaying;
  // Default: the main window (owner of timer 2).
  std::function<HWND()> mainWindow;
  // Default: the main frame's active document.
  std::function<CDocument*()> activeDocument;
  // Whether the document's sequence is the transport's active sequence. Default: false.
  std::function<bool(CDocument*)> isTransportSequence;
  // Default: false.
  std::function<bool()> inHardwareRelease;
  // The old owner lets go: its console strips' hardware links close and its MIDI remote-control
  // host is unregistered. Default: nothing.
  std::function<void(CDocument*)> detachOwner;
  // The new owner's MIDI remote-control host is registered. Default: nothing.
  std::function<void(CDocument*)> attachOwner;
  // The new owner takes the hardware: its sequence becomes the transport's, hint 27, the echo
  // track, the automatically sent system-exclusive banks, the patch caches, the SoundFont banks
  // and the hardware-mixer console. Default: nothing.
  std::function<void(CDocument*)> takeHardware;
  // The main frame's message line; an empty text clears it. Default: the main frame's.
  std::function<void(const CString&)> setMessageText;
  // Acknowledges a pending audio dropout in the status bar. Default: nothing.
  std::function<void()> acknowledgeDropout;
  // Releases the document's SoundFont banks when they are the loaded ones; the result is handed
  // back by OnHardwareDocClosing. Default: 0.
  std::function<int(CDocument*)> releaseSoundFonts;
};

// Installs the hooks (defaults for every unset member) and forgets owner and pending document.
void SetHardwareSwitchHooks(HardwareSwitchHooks hooks);

// The main frame's timer handler hands every timer id here.
void OnHardwareTimerEvent(UINT_PTR event);
// Moves the hardware to `document` at once (nothing while playing).
void SetActiveHardwareDoc(CDocument* document);
// A project document closes: owner and pending document let go of it.
int OnHardwareDocClosing(CDocument* document);

CDocument* GetHardwareOwnerDoc();
CDocument* GetPendingHardwareDoc();
