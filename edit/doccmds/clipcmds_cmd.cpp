#include "edit/doccmds/clipcmds.h"

#include "app/document/korvantadoc.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "edit/standin.h"

std::string CCmdBounceToClips::GetName() { return kv::undo::ResourceName(33492, "In Clip(s) abmischen"); }

BOOL CCmdBounceToClips::Run(CSelection*) { return kv::edit::StandInDialog(GetName()); }

CLoopChange::CLoopChange(CStream* stream, int loopOn, double pitch, std::string name)
    : m_pStream(stream), m_newLoop(loopOn), m_newPitch(pitch), m_name(std::move(name)) {}

BOOL CLoopChange::Apply(int loopOn, double pitch) {
  if (m_pStream == nullptr) return FALSE;
  if (m_pStream->GetLoopRemix() == nullptr) m_pStream->CreateLoopRemix();
  CStreamLoopRemix* remix = m_pStream->GetLoopRemix();
  if (remix == nullptr) return FALSE;
  remix->SetLoopEnabled(loopOn);
  remix->SetFinePitch(pitch);
  return TRUE;
}

BOOL CLoopChange::Do() {
  if (m_pStream == nullptr) return FALSE;
  const CStreamLoopRemix* remix = m_pStream->GetLoopRemix();
  m_oldLoop = remix != nullptr ? remix->IsLoopEnabled() : 0;
  m_oldPitch = remix != nullptr ? remix->GetFinePitch() : 1.0;
  if (!Apply(m_newLoop, m_newPitch)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CLoopChange::Undo() {
  if (m_state != kDone || !Apply(m_oldLoop, m_oldPitch)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CLoopChange::Redo() {
  if (m_state != kUndone || !Apply(m_newLoop, m_newPitch)) return FALSE;
  m_state = kDone;
  return TRUE;
}

namespace kv::clips {
namespace {
BOOL File(CLoopChange* change, CKorvantaDoc* document) {
  if (!change->Do() || document == nullptr || !document->GetUndoHistory().Add(change)) {
    delete change;
    return FALSE;
  }
  document->SetModifiedFlag(TRUE);
  return TRUE;
}
}  // namespace

double GetGroovePitch(CStream* stream) {
  const CStreamLoopRemix* remix = stream != nullptr ? stream->GetLoopRemix() : nullptr;
  return remix != nullptr ? remix->GetFinePitch() : 1.0;
}

BOOL SetClipLooping(CStream* stream, BOOL on, CKorvantaDoc* document) {
  if (stream == nullptr) return FALSE;
  return File(new CLoopChange(stream, on ? 1 : 0, GetGroovePitch(stream),
                              kv::undo::ResourceName(33608, "Groove-Clip-Schleifenfunktion")),
              document);
}

BOOL TransposeGrooveClip(CStream* stream, double pitch, CKorvantaDoc* document) {
  if (stream == nullptr) return FALSE;
  const CStreamLoopRemix* remix = stream->GetLoopRemix();
  return File(new CLoopChange(stream, remix != nullptr ? remix->IsLoopEnabled() : 0, pitch,
                              kv::undo::ResourceName(33612, "Groove-Clip-Tonhöhe")),
              document);
}
}  // namespace kv::clips
