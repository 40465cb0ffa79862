// The automatic crossfade of a newly placed clip with the clips it overlaps, as an undo action.
// The crossfade work belongs with the clips pane's clip tools, which install it at program start
// (InstallWork); without it a run changes nothing and succeeds, so imports that ask for it go on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/undo/undoaction.h"

class CStream;
class CView;

class CCmdXFadeClip : public CUndoAction {
 public:
  // What one action keeps between its runs.
  class Work {
   public:
    virtual ~Work() = default;
    // The first run (with the sending view) or a redo: TRUE when done; a failed run has put
    // back what it changed.
    virtual BOOL Do(CView* sender) = 0;
    virtual BOOL Undo() = 0;
  };
  // Makes the work of one clip; null puts the default (no change) back.
  using WorkMaker = std::function<std::unique_ptr<Work>(CStream* clip)>;
  static void InstallWork(WorkMaker maker);

  explicit CCmdXFadeClip(CStream* clip);
  ~CCmdXFadeClip() override;
  std::string GetName() override;
  // Applies the crossfade; nonzero on success, and the action is then done.
  BOOL Run(CView* sender = nullptr);
  BOOL Undo() override;
  BOOL Redo() override;

  CStream* GetClip() const { return m_pClip; }

 private:
  CStream* m_pClip;
  std::unique_ptr<Work> m_work;
};
