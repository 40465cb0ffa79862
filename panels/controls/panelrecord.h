// A widget's entry in panel data: the class id and length header, the 196-byte record, the
// texts, and for a cluster its children. Reading is bounded by each entry's own length and by a
// fixed nesting depth.
#pragma once

#include <cstdint>

class CFile;
class CPanel;
class CWidget;
class CWCluster;

constexpr int kMaxClusterDepth = 64;

// 1 on success, 0 when the file fails.
int WriteWidgetEntry(CFile* file, CWidget* widget);
// The widget read into the parent (null for a damaged entry, which leaves nothing behind). A
// cluster whose child fails keeps the children read so far and is returned with *ok set to 0.
// The entry must lie within `limit` bytes from the position; `into` (the panel's root) is filled
// in place of a new widget and must be of the stored kind. Stored ids enter the load map (the
// first widget of an id keeps it); the undo copy context hands out the former ids.
CWidget* ReadWidgetEntry(CFile* file, CPanel* panel, CWCluster* parent, int* ok, std::uint64_t limit = UINT64_MAX,
                         CWidget* into = nullptr);
// While widgets are copied (a save set is active), only the set's members count for the links
// written; without one every widget is a member.
bool IsInSaveSet(CWidget* widget);
void AddToSaveSet(CWidget* widget);
// A copy of a cluster (or a widget) into the target: a cluster's children in reverse order.
CWidget* CloneWidget(CWidget* widget, CWCluster* target);
