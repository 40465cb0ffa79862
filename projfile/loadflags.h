// The state of the load in progress, shared by the open dispatcher, the readers and the post-load
// fix-ups. Process-wide and unlocked: one load at a time, on the user-interface thread. Each flag
// is 0 at the start of a load and -1 at its end.
#pragma once

#include "base/collections.h"

class CSeq;
class CTrack;

namespace kv::projfile {

// What the work file readers of one load share; all of it is reset before each open, so one file
// never reads differently because another was opened before it.
struct WorkLoadState {
  int versionMajor = 0;  // from the version text; 0 without one (an older file)
  int versionMinor = 0;
  int versionBuild = 0;
  int keySignature = 0;  // sharps above 0, flats below; given to every meter of the first form
  // The codes of Wave, Lyric, Text and MCI command events in event streams of the second form
  // (0xFF: none).
  unsigned char textEventCodes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The temporary sequence whose one track holds the clip gain envelopes of the audio envelope
  // record until the work-file conversion moves them to their clips (the sequence's
  // m_audEventStreams names them by audio event); null when there are none.
  CSeq* envelopeHolder = nullptr;
};

struct LoadState {
  int videoMissing = 0;      // the work file reader found external video missing
  int loopsNotExpanded = 0;  // the loop expansion could not repeat a track as often as asked
  int levelsConverted = 0;   // the file's audio levels need no conversion
  int workFileRevision = 0;  // the work file's revision record; 0 for other formats
  const char* workFilePath = nullptr;
  CDict<CTrack*, int>* loopTable = nullptr;  // track to repeat count (work files only)
  bool inBundle = false;  // a bundle's nested load is running
  WorkLoadState work;
};

LoadState& CurrentLoad();

}  // namespace kv::projfile
