#include "app/framework/tools/audioimportsteps.h"

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/undo/composite.h"
#include "app/undo/streamundo.h"
#include "audio/base/audevent.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/commdlg.h"

namespace {

kv::app::AudioImportSteps& Installed() {
  static kv::app::AudioImportSteps steps;
  return steps;
}

void WarnNoMemory() {
  CString text = LoadStringRing(nullptr, 17146);
  if (text.IsEmpty()) text = "Kein Arbeitsspeicher verfügbar.";
  if (CBaseApp* app = GetBaseApp()) app->ShowWarning(text, 0);
  else AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

BOOL FailAdd(CUndoComposite* composite) {
  if (composite != nullptr) {
    composite->UndoAndClear();
    delete composite;
  }
  WarnNoMemory();
  return FALSE;
}

BOOL BuiltInAddAudioClip(CStream** out, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                         const CXTime& time) {
  if (out != nullptr) *out = nullptr;
  if (track == nullptr || composite == nullptr || audio == nullptr) return FailAdd(composite);
  CSeq* seq = track->GetSeq();
  if (seq == nullptr || CKorvantaDoc::FromSeq(seq) == nullptr) return FailAdd(composite);
  CStream* stream = CStream::Create(track, 1, 0);
  if (stream == nullptr) return FailAdd(composite);
  CEvent event(*audio);
  if (event.GetAudEvent() == nullptr) {
    CStream::Destroy(stream);
    return FailAdd(composite);
  }
  // The clip starts at the time and its event at the clip's start.
  event.SetTimeUTicks(0);
  stream->SetStart(time);
  if (stream->InsertEventAt(0, &event) == 0) {
    CStream::Destroy(stream);
    return FailAdd(composite);
  }
  CXTime length(seq->GetTimeServer(), static_cast<TIME>(0));
  event.ComputeDuration(&length, 0);
  stream->SetLength(length);
  stream->SetName(name != nullptr ? name : "");
  auto* action = new CCreateStream(stream);
  if (!action->Do(nullptr) || !composite->Add(action)) {
    delete action;
    CStream::Destroy(stream);
    return FailAdd(composite);
  }
  if (out != nullptr) *out = stream;
  return TRUE;
}

}  // namespace

BOOL InsertAudioTrack(CKorvantaDoc* document, CUndoComposite* composite, int index, const char* name, int port,
                      double volume, double pan, CAudEvent* audio, const CXTime& time) {
  if (document == nullptr || composite == nullptr) return FALSE;
  if (Installed().insertAudioTrack)
    return Installed().insertAudioTrack(document, composite, index, name, port, volume, pan, audio, time);
  composite->UndoAndClear();
  return FALSE;
}

BOOL AddAudioClip(CStream** clip, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                  const CXTime& time) {
  if (Installed().addAudioClip) return Installed().addAudioClip(clip, track, composite, name, audio, time);
  return BuiltInAddAudioClip(clip, track, composite, name, audio, time);
}

void kv::app::InstallAudioImportSteps(AudioImportSteps steps) { Installed() = std::move(steps); }
