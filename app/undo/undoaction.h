// The base of everything the user can take back: a name, a state, and undo and redo.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win/types.h"

class CSelection;

namespace kv::undo {
// The text of string `id`, else the program's own.
std::string ResourceName(UINT id, const char* fallback);
// The script language's value as the edit framework hands it on; empty by default.
struct ScriptValue {
  bool empty = true;
};
}  // namespace kv::undo

class CUndoAction {
 public:
  enum State : std::int32_t { kNew = 0, kDone = 1, kUndone = 2 };

  CUndoAction() : m_created(static_cast<std::int32_t>(std::time(nullptr))) {}
  virtual ~CUndoAction() = default;
  CUndoAction(const CUndoAction&) = delete;
  CUndoAction& operator=(const CUndoAction&) = delete;

  virtual std::string GetName() = 0;
  virtual BOOL CanUndo() { return m_state == kDone ? TRUE : FALSE; }
  virtual BOOL CanRedo() { return m_state == kUndone ? TRUE : FALSE; }
  virtual kv::undo::ScriptValue ExecuteScript(CSelection* /*selection*/, int /*argc*/, const void* /*argv*/,
                                              void* /*context*/) {
    return {};
  }
  virtual BOOL Undo() = 0;
  virtual BOOL Redo() = 0;

  std::int32_t GetState() const { return m_state; }
  std::int32_t GetCreationTime() const { return m_created; }

 protected:
  std::int32_t m_created;
  std::int32_t m_state = kNew;
};
