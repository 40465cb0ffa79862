// The two steps of an audio import that the track list commands provide: a new audio track with
// the clip (InsertAudioTrack) and a clip added to an existing track (AddAudioClip). Both put
// their undo actions into the caller's composite.
//
// The steps are the track list commands' (edit/doccmds/tracklist.h); tests may install others
// (InstallAudioImportSteps).
#pragma once

#include <functional>

#include "core/xtime.h"
#include "platform/win/types.h"

class CAudEvent;
class CKorvantaDoc;
class CStream;
class CTrack;
class CUndoComposite;

// Inserts an audio track at index (the tracks from there on move one down) named `name`, with
// the port, volume and pan, holding one clip of the audio at the time. 1 on success; 0 without a
// composite or document, or after a failure, when the composite has been rolled back
// (CUndoComposite::UndoAndClear); the caller keeps the composite.
BOOL InsertAudioTrack(CKorvantaDoc* document, CUndoComposite* composite, int index, const char* name, int port,
                      double volume, double pan, CAudEvent* audio, const CXTime& time);

// Adds a clip named `name` with the audio at the time to the existing track; the clip goes to
// *clip. 1 on success; on failure the composite is rolled back and deleted, warning 17146 shown,
// and 0 returned.
BOOL AddAudioClip(CStream** clip, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                  const CXTime& time);

namespace kv::app {

struct AudioImportSteps {
  std::function<BOOL(CKorvantaDoc*, CUndoComposite*, int, const char*, int, double, double, CAudEvent*, const CXTime&)>
      insertAudioTrack;
  std::function<BOOL(CStream**, CTrack*, CUndoComposite*, const char*, CAudEvent*, const CXTime&)> addAudioClip;
};

// Empty members keep the built-in step. Installing an empty set puts both back.
void InstallAudioImportSteps(AudioImportSteps steps);

}  // namespace kv::app
