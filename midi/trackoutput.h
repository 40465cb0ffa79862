// NotifyTrackOutput: has the MIDI engine re-send a track's mute state and offsets to the track's
// output. The play side does nothing yet; callers rely only on the call returning.
#pragma once

class CTrack;

void NotifyTrackOutput(CTrack* track);
