// Undoable marker edits: adding, replacing and removing one marker of a sequence as one step of
// its document's undo history. Each tells the document's views (hint 1) after every change.
#pragma once

#include "core/markermap.h"

class CSeq;
class CUndoAction;

class CAddMarker {
 public:
  // Non-zero on success; nothing changes on failure.
  static int AddUndoable(CSeq* seq, const Marker& marker, int flags);
};

class CModifyMarker {
 public:
  static int ModifyUndoable(CSeq* seq, int index, const Marker& marker, int flags);
  // The edit done now but kept out of the history, for a composite; null when it failed.
  static CUndoAction* ModifyForComposite(CSeq* seq, int index, const Marker& marker);
};

class CRemoveMarker {
 public:
  static int RemoveUndoable(CSeq* seq, int index);
  static CUndoAction* RemoveForComposite(CSeq* seq, int index);
};
