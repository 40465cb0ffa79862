// The Record command and recording passes: the streams the engines recorded become named clips
// on the record targets, and all of a recording enters the history as one step "Aufnehmen".
#pragma once

#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;
class CSeq;
class CTrack;

// One replaced range: a track index and a range in UTicks.
struct ReplacedRange {
  int track = 0;
  LONGLONG start = 0;
  LONGLONG end = 0;
};
// The largest tick as UTicks: the end of a range whose MIDI pass is still open.
inline constexpr LONGLONG kOpenRangeEnd = static_cast<LONGLONG>(0x7FFFFFFF) << 16;

// The document's replaced-range list, sorted by start (equal starts keep arrival order).
std::vector<ReplacedRange>& ReplacedRanges(CKorvantaDoc* doc);
void AddReplacedRange(CKorvantaDoc* doc, const ReplacedRange& range);
// The document's take counter.
int& TakeCounter(CKorvantaDoc* doc);

BOOL IsRecordTarget(CTrack* track);
BOOL HasArmedAudioInput(CSeq* seq);
void SetReplaceMute(CTrack* track, BOOL on);

void OnRecord();
BOOL CanRecord();
void StartRecordingPass();
void StopRecordingPass(CSeq* seq, BOOL stop);
void AfterTransportStop(CKorvantaDoc* doc, BOOL startFailed);

namespace kv::transport {
// Tests: the next allocation of the result composite fails.
void FailNextResultAllocation();
}  // namespace kv::transport
