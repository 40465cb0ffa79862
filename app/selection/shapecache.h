// The envelope panes' prepared nodes of one envelope: its parameter identity and value range,
// the clip span it belongs to, the nodes with their selection marks, and the node selection
// carried across a rebuild of the list.
#pragma once

#include <list>
#include <vector>

#include "automation/automation.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CStream;

class CShapeCacheItem {
 public:
  CShapeCacheItem();
  // The drag-start value and time are not copied; MarkDragStart sets them.
  CShapeCacheItem(const CShapeCacheItem& other);
  CShapeCacheItem& operator=(const CShapeCacheItem& other);

  void Set(int kind, const CXTimeCache& time, double value, int eventIndex, bool raw);
  // Unless raw, a fader-taper item stores the fader position of the gain 2 x value.
  void SetValue(double value, bool raw);
  double ValueToPosition(double value) const;
  double PositionToValue(double position) const;
  void MarkDragStart();
  // The node's time as a sample position at its converter's rate.
  LONGLONG GetSamples() const { return m_time.GetValue().GetSamples(nullptr, 0); }

  double m_dragStartValue = 0.0;
  double m_value = 0.0;
  int m_kind = 1;
  int m_eventIndex = -1;
  int m_selected = 0;
  int m_inverted = 0;
  int m_taper = 0;
  CXTimeCache m_time;
  CXTime m_dragStartTime;
};

class CShapeCache {
 public:
  CShapeCache();

  void SetClipSpan(const GUID& containerGuid, const CXTime& spanStart, const CXTime& spanEnd);
  // Binds the cache to the stream: its connection's container and parameter identity (left as
  // they were where the stream has no connection) and its colour.
  void AttachStream(CStream* stream);
  bool IsPanLeftOnTop() const;
  double GetNeutralPosition() const;
  // The first node not before the sample position; null when none.
  CShapeCacheItem* FindNodeAtOrAfter(LONGLONG samples);
  // The node that starts the segment holding the position; null when no node lies after the
  // position or the first one already does.
  CShapeCacheItem* FindSegmentStart(LONGLONG samples);
  bool FindNext(const CShapeCacheItem& probe, CShapeCacheItem* out);
  bool FindPrevious(const CShapeCacheItem& probe, CShapeCacheItem* out);
  bool IsNextSelected(const CShapeCacheItem& probe);
  void MarkAllDragStart();
  void DeselectAll();
  // Remembers the selection and empties the list; Restore gives the selection back to nodes at
  // the same position with the same event index and kind.
  void Clear();
  void Restore();
  // Forgets the selection the last Clear remembered.
  void ForgetSavedSelection() { m_savedCount = 0; }

  DWORD m_owner = 0;
  int m_filled = 0;
  // Nonzero: the envelope's line is drawn 2 pixels wide.
  int m_highlight = 0;
  int m_color = -1;
  GUID m_paramType{};
  DWORD m_paramNumber = 0;
  GUID m_containerKind{};
  DWORD m_containerNumber = 0;
  GUID m_containerGuid{};
  CStream* m_pStream = nullptr;
  MP_PARAMINFO m_paramInfo{};
  CXTime m_spanStart;
  CXTime m_spanEnd;
  std::list<CShapeCacheItem> m_nodes;
  // Nodes a Clear took off the list, kept for the next build to reuse. The first m_savedCount
  // of them still carry the selection marks the Clear remembered: a Clear is one splice, not a
  // walk over every node, and a rebuild that reuses them reads the marks as it goes.
  std::list<CShapeCacheItem> m_spareNodes;
  size_t m_savedCount = 0;

 private:
  void RestoreSelection();
};
