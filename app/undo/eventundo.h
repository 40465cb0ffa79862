// Undo actions for single events of a stream: inserting, removing and changing one event. The
// factories make the change and file the action in the owning document's history; the Create
// factories return the done action for a composite instead.
#pragma once

#include <string>
#include <vector>

#include "app/undo/command.h"
#include "app/undo/undoaction.h"
#include "core/event.h"
#include "core/xtime.h"

class CSelection;
class CKorvantaDoc;
class CStream;
class CView;

namespace kv::undo {
// The start, start offset and length of every stream sharing a stream's events (linked clips),
// taken when an action is made and put back when it is undone.
class LinkedBounds {
 public:
  void Take(CStream* stream);
  void Restore() const;

 private:
  struct Bounds {
    CStream* stream;
    CXTime start;
    CXTime offset;
    CXTime length;
  };
  std::vector<Bounds> m_bounds;
};
// Hint 14 for the track of every stream sharing the stream's events in its sequence; a stream
// linked to another of its sequence sends to all views.
void SendLinkedTrackHints(CStream* stream, CView* sender);
}  // namespace kv::undo

class CInsertEvent : public CUndoAction {
 public:
  // The event's time is relative to the stream start; before the start, the stream starts
  // earlier and keeps its other events where they are.
  static BOOL InsertUndoable(CStream* stream, int index, const CEvent& event, CView* sender);
  CInsertEvent(CStream* stream, int index, const CEvent& event);
  std::string GetName() override;
  BOOL Do(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;
  int GetIndex() const { return m_index; }

 private:
  BOOL Insert(CView* sender);
  CStream* m_pStream;
  int m_index;
  CEvent m_event;
  LONGLONG m_distance = 0;
  kv::undo::LinkedBounds m_bounds;
  BOOL m_bHints = TRUE;
};

// Removing an event. The last event of a MIDI or audio clip takes the whole clip with it, as a
// command on a snapshot, so that undo brings the clip back with its envelopes.
class CRemoveEvent : public CCommand {
 public:
  static BOOL RemoveUndoable(CStream* stream, int index, CSelection* selection);
  static CRemoveEvent* Create(CStream* stream, int index, CSelection* selection, BOOL removeEmptyClip, BOOL hints);
  CRemoveEvent(CStream* stream, int index, BOOL removeEmptyClip, BOOL hints)
      : m_pStream(stream), m_index(index), m_bRemoveEmptyClip(removeEmptyClip), m_bHints(hints) {}
  std::string GetName() override;
  UINT GetCommandId() override { return 0; }
  BOOL Execute(CSelection* selection) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL UsesCommandPath() const { return m_bCommandPath; }

 private:
  // Removes the event at the index, keeping a copy for undo.
  BOOL RemoveDirect();
  CStream* m_pStream;
  int m_index;
  CEvent m_event;
  BOOL m_bRemoveEmptyClip;
  BOOL m_bHints;
  BOOL m_bCommandPath = FALSE;
  CStream* m_pWorking = nullptr;
  int m_workingContent = -1;
};

class CModifyEvent : public CUndoAction {
 public:
  // Replaces the event at the index by the new one in the target stream (the same stream or
  // another); a new time re-sorts it. The event's new index goes to newIndex when given.
  static BOOL ModifyUndoable(CStream* stream, int index, CStream* target, const CEvent& event, CView* sender,
                             int* newIndex = nullptr, const char* name = nullptr);
  static CModifyEvent* Create(CStream* stream, int index, CStream* target, const CEvent& event, CView* sender,
                              int* newIndex = nullptr, const char* name = nullptr);
  CModifyEvent(CStream* stream, int index, CStream* target, const CEvent& event, const char* name);
  std::string GetName() override;
  BOOL Do(CView* sender, int* newIndex);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  // Puts `to` in the place of the event at `at` in `from`; the new index.
  int Replace(CStream* from, int at, CStream* to, const CEvent& event, bool inPlace);
  void Hints(CView* sender);
  CStream* m_pStream;
  int m_index;
  CStream* m_pTarget;
  CEvent m_old;
  CEvent m_new;
  std::string m_name;
  LONGLONG m_difference = 0;
  int m_targetIndex = -1;
  bool m_inPlace = false;
  kv::undo::LinkedBounds m_bounds;
};

// Moving a clip's anchor (snap offset: where its content starts relative to its visible start,
// in samples) with the content kept in place. Only clips whose times are kept in seconds have one.
class CModifySnapOffset : public CUndoAction {
 public:
  // The done action, or null without a clip or when the clip refuses the offset.
  static CModifySnapOffset* Create(CKorvantaDoc* document, CStream* stream, LONG offset, CView* sender);
  std::string GetName() override;
  BOOL Do(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CModifySnapOffset(CStream* stream, LONG offset) : m_pStream(stream), m_offset(offset) {}
  // Exchanges the clip's offset with the kept one.
  BOOL Exchange(CView* sender);
  CStream* m_pStream;
  LONG m_offset;
};
