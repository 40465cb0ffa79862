// The clip commands that the document runs on the selection: trimming made permanent,
// bouncing to clips, and the undoable groove-clip loop switch and pitch change.
#pragma once

#include <string>

#include "app/undo/command.h"
#include "app/undo/undoaction.h"

class CKorvantaDoc;
class CStream;

class CCmdApplyTrimming : public CCommand {
 public:
  UINT GetCommandId() override { return 33621; }
  std::string GetScriptName() override { return "EditApplyTrimming"; }
};

// Mixes the selection down into new clips; an undo action the handler runs itself.
class CCmdBounceToClips : public CUndoAction {
 public:
  std::string GetName() override;
  virtual BOOL Run(CSelection* selection);
  BOOL Undo() override { return FALSE; }
  BOOL Redo() override { return FALSE; }
};

// One clip's loop switch and pitch factor, before and after; undo and redo exchange them.
class CLoopChange : public CUndoAction {
 public:
  CLoopChange(CStream* stream, int loopOn, double pitch, std::string name);
  std::string GetName() override { return m_name; }
  BOOL Do();
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  BOOL Apply(int loopOn, double pitch);
  CStream* m_pStream;
  int m_newLoop;
  double m_newPitch;
  int m_oldLoop = 0;
  double m_oldPitch = 1.0;
  std::string m_name;
};

namespace kv::clips {
// Switches a clip's looping and files the change in the document's history.
BOOL SetClipLooping(CStream* stream, BOOL on, CKorvantaDoc* document);
// Sets a groove clip's pitch factor and files the change.
BOOL TransposeGrooveClip(CStream* stream, double pitch, CKorvantaDoc* document);
// The pitch factor of a clip's loop data (1 without).
double GetGroovePitch(CStream* stream);
}  // namespace kv::clips
