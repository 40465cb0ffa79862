// The repairs the open dispatcher makes after a reader filled a sequence: looped tracks of a work
// file written out as copies, old audio levels moved from the track into the clips, the automation
// document of a format without automation emptied, the timebase made 960, track numbers without
// gaps, clips sorted and their time form refreshed, and the patches of a playing project sent.
#pragma once

#include "base/collections.h"

class CSeq;
class CTrack;

// Repeats the first clip of each track of the table as often as its count asks (9999: to the end
// of the song, taken to be at least 250 measures). Sets *loopsNotExpanded when a count reaches
// beyond the song; status 0 when a copy cannot be made.
void ExpandWorkFileLoops(CSeq* seq, CDict<CTrack*, int>* table, int* status, int* loopsNotExpanded);
// Moves each track's volume and velocity offset into the velocities of its audio events and sets
// the volume of those tracks to unity. Without an audio bridge there is nothing to convert.
void ConvertLegacyAudioLevels(CSeq* seq, int* status);
// One audio event's new velocity (7 bits) from its velocity e (7 bits), the track volume v
// (0..127) and the track's velocity offset o.
int LegacyLevelToVelocity(int e, int v, int o);
// Empties the automation document; false (status 1) when it cannot be had or refuses.
bool ResetAutomationDocument(CSeq* seq, int* status);
// The fix-ups after a load whose status is 12 or more; workFileRevision 0 for formats other than
// the work file.
void RunPostLoadFixUps(CSeq* seq, int* status, int workFileRevision);
