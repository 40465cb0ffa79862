// Widget touches recorded while the transport plays: one record per touch with the events the
// touched widgets' actions sent to their tracks, kept in a chain (newest first) that all panels
// share until the transport stops and the host writes it into the project.
#pragma once

#include <vector>

#include "core/event.h"
#include "core/xtime.h"

class CAction;
class CSeq;

struct WidgetTouchEvent {
  CAction* action;  // not owned
  int trackIndex;
  CEvent event;     // with its time
};

struct WidgetTouchRecord {
  WidgetTouchRecord* next = nullptr;  // the next older record
  TIME start = 0x7FFFFFFF;
  TIME end = 0x7FFFFFFF;
  std::vector<WidgetTouchEvent> events;

  // False only when the event cannot be kept.
  bool AddEvent(CAction* action, int trackIndex, const CEvent& event);
  // Writes the events into the sequence's tracks: within [start, end] each track's old events
  // that one of the recorded actions matches go (one walk per track and action), the recorded
  // ones come in their recorded order. A track that no longer exists (or has no clip) is
  // skipped. False when an event could not be inserted.
  bool Commit(CSeq* seq);
};

// Deletes every record of the chain.
void FreeWidgetTouchChain(WidgetTouchRecord* head);
// At transport stop: every panel ends its touch, and the first hands the whole chain to its host.
void FlushAllWidgetTouches();
