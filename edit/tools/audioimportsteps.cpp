#include "edit/tools/audioimportsteps.h"

#include "edit/doccmds/tracklist.h"

namespace {

kv::app::AudioImportSteps& Installed() {
  static kv::app::AudioImportSteps steps;
  return steps;
}

}  // namespace

BOOL InsertAudioTrack(CKorvantaDoc* document, CUndoComposite* composite, int index, const char* name, int port,
                      double volume, double pan, CAudEvent* audio, const CXTime& time) {
  if (document == nullptr || composite == nullptr) return FALSE;
  if (Installed().insertAudioTrack)
    return Installed().insertAudioTrack(document, composite, index, name, port, volume, pan, audio, time);
  return kv::tracklist::InsertAudioTrack(document, composite, index, name, port, volume, pan, audio, time);
}

BOOL AddAudioClip(CStream** clip, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                  const CXTime& time) {
  if (Installed().addAudioClip) return Installed().addAudioClip(clip, track, composite, name, audio, time);
  return kv::tracklist::AddAudioClip(clip, track, composite, name, audio, time);
}

void kv::app::InstallAudioImportSteps(AudioImportSteps steps) { Installed() = std::move(steps); }
