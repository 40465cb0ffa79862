// What the audio commands share: the count of selected audio events in the selection's range, the
// message box of the audio engine's last error and the stretch of one audio event.
#pragma once

#include "app/selection/selection.h"
#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CSelection;
class CStream;

// Finds (and counts) the audio events of the selection whose samples reach into its range.
class CAudEventSniffer final : public IForEachEvent {
 public:
  explicit CAudEventSniffer(BOOL countAll) : m_bCountAll(countAll) {}
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // Walks the selection on the first call; whether something was found, the count into `count`.
  BOOL Sniff(CSelection* selection, int* count);

 private:
  BOOL m_bCountAll;
  BOOL m_bDone = FALSE;
  LONG m_from = 0;
  LONG m_thru = 0;
  int m_nCount = 0;
};

// With `count`, the number of selected audio events in the selection's range goes there; without,
// the selection's own test answers. Nonzero when there is at least one.
BOOL CountSelectedAudioEvents(CSelection* selection, int* count);

// Shows the audio engine's last error (taken with AudGetLastError) in a warning box; statuses 0
// and 4 are silent. When the engine has no error of its own, `fallback` is shown instead (kAudOk:
// nothing). Always 0.
int ReportAudError(AudStatus fallback = kAudOk);

// Stretches by `factor` (0.25..4.0) and shifts by `semitones` (-12..12) the part of the stream's
// audio event at the index that lies in the selection's range; the rest of the clip stays. Nonzero
// on success; on failure the event stays as it was.
int StretchAudioEvent(CStream* stream, int index, CSelection* selection, double factor, double semitones);
