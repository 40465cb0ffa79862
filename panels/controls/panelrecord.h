// A widget's entry in panel data: the class id and length header, the 196-byte record, the
// texts, and for a cluster its children. Reading is bounded by each entry's own length and by a
// fixed nesting depth.
#pragma once

class CFile;
class CPanel;
class CWidget;
class CWCluster;

constexpr int kMaxClusterDepth = 64;

// 1 on success, 0 when the file fails.
int WriteWidgetEntry(CFile* file, CWidget* widget);
// The widget read into the parent (null for a damaged entry, which leaves nothing behind). A
// cluster whose child fails keeps the children read so far and is returned with *ok set to 0.
CWidget* ReadWidgetEntry(CFile* file, CPanel* panel, CWCluster* parent, int* ok);
// A copy of a cluster (or a widget) into the target: a cluster's children in reverse order.
CWidget* CloneWidget(CWidget* widget, CWCluster* target);
