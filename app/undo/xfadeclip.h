// The automatic crossfade of a newly placed clip as an undo action. The crossfade work belongs
// with the clips pane's clip tools, which install it (InstallWork); until then running it changes
// nothing and succeeds, so imports that ask for it go on.
#pragma once

#include <functional>
#include <string>

#include "app/undo/undoaction.h"

class CStream;

class CCmdXFadeClip : public CUndoAction {
 public:
  // The crossfade of one clip: done (TRUE) or failed; undo (FALSE) or redo (TRUE) of it.
  using Work = std::function<BOOL(CStream* clip, bool redo)>;
  // Null puts the default (no change) back.
  static void InstallWork(Work work);

  explicit CCmdXFadeClip(CStream* clip) : m_pClip(clip) {}
  std::string GetName() override { return "Automatische Überblendung"; }
  // Applies the crossfade; nonzero on success, and the action is then done.
  BOOL Run();
  BOOL Undo() override;
  BOOL Redo() override;

  CStream* GetClip() const { return m_pClip; }

 private:
  CStream* m_pClip;
};
