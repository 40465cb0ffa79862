// The envelope panes' prepared nodes of one envelope: its parameter identity and value range,
// the clip span it belongs to, the nodes with their selection marks, and the node selection
// carried across a rebuild of the list.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "automation/automation.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CStream;

// A node's time. Set keeps the converter the node already has, as a CXTime assignment does: a
// rebuild that writes over its nodes takes no counted reference per node.
class CShapeCacheTime {
 public:
  void Set(const CXTime& value) noexcept { m_value = value; }
  const CXTime& GetValue() const noexcept { return m_value; }

 private:
  CXTime m_value{nullptr, XTimeUTicks{0}};
};

class CShapeCacheItem {
 public:
  void Set(int kind, const CXTimeCache& time, double value, int eventIndex, bool raw);
  // Unless raw, a fader-taper item stores the fader position of the gain 2 x value.
  void SetValue(double value, bool raw);
  double ValueToPosition(double value) const;
  double PositionToValue(double position) const;
  // The node's time as a sample position at its converter's rate.
  LONGLONG GetSamples() const { return m_time.GetValue().GetSamples(nullptr, 0); }

  double m_value = 0.0;
  int m_kind = 1;
  int m_eventIndex = -1;
  int m_selected = 0;
  int m_inverted = 0;
  int m_taper = 0;
  CShapeCacheTime m_time;
};

// A cache's nodes in one block, walked in order. The nodes a Clear takes off stay in the block
// behind the last one as spare nodes, in front of any older spare ones, for the next rebuild to
// write over in place: a long envelope's rebuild walks memory in order instead of chasing nodes.
class CShapeCacheNodes {
 public:
  using value_type = CShapeCacheItem;
  using iterator = std::vector<CShapeCacheItem>::iterator;
  using const_iterator = std::vector<CShapeCacheItem>::const_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  iterator begin() noexcept { return m_block.begin(); }
  iterator end() noexcept { return m_block.begin() + static_cast<std::ptrdiff_t>(m_size); }
  const_iterator begin() const noexcept { return m_block.begin(); }
  const_iterator end() const noexcept { return m_block.begin() + static_cast<std::ptrdiff_t>(m_size); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  CShapeCacheItem& front() { return m_block.front(); }
  const CShapeCacheItem& front() const { return m_block.front(); }
  CShapeCacheItem& back() { return m_block[m_size - 1]; }
  const CShapeCacheItem& back() const { return m_block[m_size - 1]; }

  // These leave the spare nodes as they are.
  void push_back(const CShapeCacheItem& item);
  CShapeCacheItem& emplace_back();
  void pop_back();
  void clear();

  size_t SpareCount() const noexcept { return m_block.size() - m_size; }
  // The spare nodes start where the nodes end.
  const_iterator SpareBegin() const noexcept { return end(); }
  // Every node becomes a spare one, in front of the older spare ones.
  void SpareAll() noexcept { m_size = 0; }
  // The first spare node, as it stands, becomes the last node; a new one where none is spare.
  CShapeCacheItem& TakeSpare();
  // The last node becomes the first spare one.
  void SpareLast() noexcept { --m_size; }
  void DropSpares();

 private:
  // The block with the nodes [from, to) left out and the item, if any, in their place, every node
  // copied anew: an assignment would keep the converter of the node it overwrites.
  void Replace(size_t from, size_t to, const CShapeCacheItem* item);

  std::vector<CShapeCacheItem> m_block;
  size_t m_size = 0;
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
  // Every node remembers its value and time for the gesture that starts.
  void MarkAllDragStart();
  struct DragStart {
    double value = 0.0;
    CXTime time{nullptr, XTimeUTicks{0}};
  };
  // The node's value and time at the last MarkAllDragStart; zero for a node not there then.
  const DragStart& DragStartOf(const CShapeCacheItem& node) const;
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
  CShapeCacheNodes m_nodes;
  // The first m_savedCount spare nodes still carry the selection marks the last Clear
  // remembered: a Clear spares every node at once, not a walk over them, and a rebuild that
  // writes over them reads the marks as it goes.
  size_t m_savedCount = 0;
  // By node position: the drag starts are kept apart, as they matter only while dragging.
  std::vector<DragStart> m_dragStarts;

 private:
  void RestoreSelection();
};
