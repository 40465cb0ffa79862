// What the audio commands give the application shell: the count of selected audio events and the
// message box of the audio engine's last error.
#pragma once

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CSelection;

// Counts the audio events (kind 4) the selection holds into count (may be null); nonzero when
// there is at least one.
BOOL CountSelectedAudioEvents(CSelection* selection, int* count);

// Shows the audio engine's last error (taken with AudGetLastError) in a message box. The statuses
// 0 (success) and 4 (aborted by the user) are silent. When the engine has no error of its own,
// `fallback` is shown instead (kAudOk: nothing).
void ReportAudError(AudStatus fallback = kAudOk);

// The text of an engine status.
const char* AudStatusText(AudStatus status);
