#include "views/trackview/envelopetool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/ruler/snapgrid.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/shapeundo.h"
#include "app/undo/undohistory.h"
#include "app/undo/undoaction.h"
#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "base/ui/drawhelpers.h"
#include "core/envconnection.h"
#include "core/envelope.h"
#include "core/event.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaparams.h"
#include "platform/ui/docview.h"
#include "platform/ui/splitter.h"
#include "platform/ui/wndapi.h"
#include "app/framework/appregkey.h"
#include "views/trackview/busenvelopes.h"

namespace {

// The container kind whose envelopes make no clip current.
KV_GUID(kTrackContainer, 0xB7BDD963, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
// The connection type whose object is the plug-in itself.
KV_GUID(kPluginConnection, 0xB7BDD946, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

constexpr double kUnityPosition = 101.0 / 127.0;
constexpr LONGLONG kFarTime = 0x7FFFFFFFFFFFFFFFLL;

BOOL ShiftKeyDown() { return (static_cast<USHORT>(::GetKeyState(VK_SHIFT)) & 0x8000u) != 0 ? TRUE : FALSE; }
BOOL AutoFillSetting() {
  CAppRegKey key("ToolView", FALSE);
  return key.GetDword("AutoFillAutomationGaps", 1) != 0 ? TRUE : FALSE;
}

// The stream's shape value a node stands for (a fader-taper node holds the fader position).
double ShapeValueOf(const CShapeCacheItem& node) {
  return node.m_taper == 1 ? std::min(FaderPosToGain(static_cast<float>(node.m_value)) / 2.0, 1.0) : node.m_value;
}
double PositionOf(const CShapeCacheItem& node) { return node.ValueToPosition(node.m_value); }

bool Within(int a, int b, int border) { return std::abs(a - b) <= border; }

CXTime SamplesAsTime(ITimeConvert* converter, LONGLONG samples, const CXTime& form) {
  CXTime t(form);
  if (t.GetConverter() == nullptr) t = CXTime(converter, XTimeUTicks{0});
  t.SetSamples(samples, 0);
  return t;
}

// The names the bus envelopes go by (as the buses pane's envelope menu gives them); empty for
// other parameters.
std::string BusParameterName(const GUID& container, const GUID& parameter) {
  const bool main = container == CONTAINER_MAIN, aux = container == CONTAINER_AUX;
  if (!main && !aux) return {};
  if (parameter == PARAMTYPE_GAIN)
    return main ? kv::undo::ResourceName(18263, "Gesamtlautstärke") : kv::undo::ResourceName(18350, "Aux-Return Master");
  if (parameter == PARAMTYPE_PAN)
    return main ? kv::undo::ResourceName(18264, "Gesamt-Balance")
                : kv::undo::ResourceName(18351, "Aux-Return Master Balance");
  return {};
}

LONGLONG RefTime(const CXTime& t) { return static_cast<LONGLONG>(std::llround(t.GetSeconds() * 1e7)); }

}  // namespace

GUID CEnvelopeTool::ParameterOf(const CShapeCache* cache) {
  if (cache == nullptr) return GUID{};
  if (cache->m_paramType != GUID{} || cache->m_pStream == nullptr) return cache->m_paramType;
  GUID type{};
  ULONG number = 0;
  CParamConnectionEnvelope* connection = cache->m_pStream->GetEnvelopeConnection();
  if (connection == nullptr || FAILED(connection->GetParameterAttributes(&type, &number))) return GUID{};
  return type;
}

BOOL (*CEnvelopeTool::s_shiftDown)() = ShiftKeyDown;
BOOL (*CEnvelopeTool::s_autoFillGaps)() = AutoFillSetting;

CEnvelopeTool::CEnvelopeTool(CKorvantaDoc* document, CToolView* pane)
    : CMouseTool(kEnvelope, (RegisterEnvelopeToolResources(), ::LoadCursor(nullptr, "ARROWENVELOPE")), document,
                 pane) {
  m_hUpDown = ::LoadCursor(nullptr, "PTRUPDOWN");
  m_hFourWay = ::LoadCursor(nullptr, "PTRFOURWAY");
  CAppRegKey key("ToolView", FALSE);
  m_nHitBorder = std::max<int>(1, static_cast<int>(key.GetDword("EnvelopeHitTestBorder", 3)));
}

CEnvelopeTool::~CEnvelopeTool() {
  if (m_pPendingUndo != nullptr) CancelShapeEdit();
}

CSeq* CEnvelopeTool::Seq() const { return m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr; }
CView* CEnvelopeTool::PaneView() const { return dynamic_cast<CView*>(m_pPane); }

// ---- hit testing ----

void CEnvelopeTool::CollectEnvelopeStreams(CTrack* track, LONGLONG, std::vector<CStream*>* out) {
  if (track == nullptr || out == nullptr) return;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    if (stream != nullptr && stream->GetContentType() == CStream::kContentEnvelope && stream->GetShown() != 0)
      out->push_back(stream);
  }
  // The track's streams hold its clips' envelopes too; the row's caches and the clips' rectangles
  // sort out those the point can hit.
}

int CEnvelopeTool::HitTestSegment(int x, int y, int row, CStream* stream, CShapeCache*, CShapeCacheItem* a,
                                  CShapeCacheItem* b) {
  if (stream == nullptr || stream->GetShown() == 0 || m_pPane->GetTrackAt(x, y) == nullptr || a == nullptr ||
      b == nullptr)
    return kNoHit;
  const int ax = m_pPane->SampleToX(a->GetSamples()), bx = m_pPane->SampleToX(b->GetSamples());
  if (x < ax || x > bx) return kNoHit;
  const bool shape = (a->m_kind == 2 || a->m_kind == 4) && (b->m_kind == 3 || b->m_kind == 4);
  if (!shape) return Within(y, m_pPane->ValueToY(row, PositionOf(*a)), m_nHitBorder) ? kHitGap : kNoHit;
  CEvent* event = a->m_eventIndex >= 0 && a->m_eventIndex < stream->GetEventCount() ? stream->GetChildAt(a->m_eventIndex)
                                                                                    : nullptr;
  const CShapeEvent* segment = event != nullptr ? event->GetShape() : nullptr;
  if (segment == nullptr) return kNoHit;
  const CXTime at = SamplesAsTime(stream->GetTimeConverter(), m_pPane->XToSample(x), segment->GetStart());
  double value = segment->GetStartValue();
  if (at.GetSamples(nullptr, 0) >= segment->GetStart().GetSamples(nullptr, 0)) {
    double v = 0.0;
    if (SUCCEEDED(segment->GetValueAt(&v, at))) value = v;
  }
  CShapeCacheItem probe(*a);
  probe.SetValue(value, false);
  return Within(y, m_pPane->ValueToY(row, PositionOf(probe)), m_nHitBorder) ? kHitSegment : kNoHit;
}

int CEnvelopeTool::HitTest(int x, int y, EnvelopeHit* out) {
  EnvelopeHit hit;
  if (out != nullptr) *out = hit;
  if (m_pPane == nullptr) return kNoHit;
  CTrack* track = m_pPane->GetTrackAt(x, y);
  if (track == nullptr) return kNoHit;
  const LONGLONG time = m_pPane->XToTime(x, FALSE);
  const int row = m_pPane->YToRow(y);
  std::vector<CStream*> streams;
  CollectEnvelopeStreams(track, time, &streams);
  const LONGLONG sample = m_pPane->XToSample(x);
  for (auto s = streams.rbegin(); s != streams.rend(); ++s) {
    CStream* stream = *s;
    CShapeCache* cache = m_pPane->FindRowCache(row, stream);
    if (cache == nullptr) continue;
    if (cache->m_containerKind == kEnvelopeClipContainer) {
      RECT r{};
      m_pPane->GetStreamRect(stream, &r);
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    }
    // The walk starts at the last node at or before the click: by the pane's index where it has one.
    auto it = cache->m_nodes.begin();
    if (const kv::trackview::BusNodeIndex* index = m_pPane->GetNodeIndex(cache)) {
      const auto after = std::upper_bound(index->samples.begin(), index->samples.end(), sample);
      if (after == index->samples.end() || after == index->samples.begin()) continue;
      it = index->nodes[static_cast<std::size_t>(after - index->samples.begin()) - 1];
    } else {
      while (it != cache->m_nodes.end() && it->GetSamples() <= sample) ++it;
      if (it == cache->m_nodes.end() || it == cache->m_nodes.begin()) continue;
      it = std::prev(it);
    }
    // Nodes at one position (a shape's end and the next one's start) are all visited.
    while (it != cache->m_nodes.begin() && std::prev(it)->GetSamples() == it->GetSamples()) --it;
    CShapeCacheItem* previous = nullptr;
    for (; it != cache->m_nodes.end(); ++it) {
      const int nodeX = m_pPane->SampleToX(it->GetSamples());
      const int nodeY = m_pPane->ValueToY(row, PositionOf(*it));
      const auto after = std::next(it);
      CShapeCacheItem* next = after != cache->m_nodes.end() ? &*after : nullptr;
      if (Within(x, nodeX, m_nHitBorder) && Within(y, nodeY, m_nHitBorder)) {
        hit = EnvelopeHit{it->m_eventIndex < 0 ? kHitSegment : kHitNode, track, stream, cache, &*it, next};
        if (out != nullptr) *out = hit;
        return hit.kind;
      }
      if (previous != nullptr) {
        const int kind = HitTestSegment(x, y, row, stream, cache, previous, &*it);
        if (kind != kNoHit) {
          hit = EnvelopeHit{kind, track, stream, cache, previous, &*it};
          if (out != nullptr) *out = hit;
          return kind;
        }
      }
      if (nodeX > x + m_nHitBorder) break;
      previous = &*it;
    }
  }
  return kNoHit;
}

// ---- selection ----

void CEnvelopeTool::SetNodeSelected(CShapeCache* cache, CShapeCacheItem* node, BOOL select) {
  if (cache == nullptr || node == nullptr) return;
  node->m_selected = select ? 1 : 0;
  CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr || node->m_eventIndex < 0 || cache->m_pStream == nullptr) return;
  if (select)
    selection->SelectEvent(cache->m_pStream, node->m_eventIndex);
  else
    selection->DeselectEvent(cache->m_pStream, node->m_eventIndex);
}

void CEnvelopeTool::ClearNodeSelection() {
  if (m_pPane != nullptr) m_pPane->DeselectAll();
  if (CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr) holder->NotifyChanged(nullptr);
}

// Selects or deselects the nodes with events of the row's shown envelopes that the test takes;
// TRUE when one changed.
BOOL CEnvelopeTool::SelectRowNodes(int row, const std::function<bool(const CShapeCacheItem&)>& takes, BOOL select) {
  ShapeCacheList* caches = nullptr;
  if (m_pPane == nullptr || !m_pPane->GetRowCaches(row, &caches, nullptr) || caches == nullptr) return FALSE;
  BOOL changed = FALSE;
  for (CShapeCache& cache : *caches) {
    if (cache.m_pStream == nullptr || cache.m_pStream->GetShown() == 0) continue;
    for (CShapeCacheItem& node : cache.m_nodes) {
      if (node.m_eventIndex < 0 || !takes(node)) continue;
      if ((node.m_selected != 0) != (select != 0)) changed = TRUE;
      SetNodeSelected(&cache, &node, select);
    }
  }
  return changed;
}

BOOL CEnvelopeTool::SelectNodesNear(int row, int x, int y, BOOL select) {
  return SelectRowNodes(
      row,
      [&](const CShapeCacheItem& node) {
        return Within(x, m_pPane->SampleToX(node.GetSamples()), m_nHitBorder) &&
               Within(y, m_pPane->ValueToY(row, PositionOf(node)), m_nHitBorder);
      },
      select);
}

BOOL CEnvelopeTool::SelectNodesInBox(int row, LONGLONG from, LONGLONG to, double low, double high, BOOL select) {
  return SelectRowNodes(
      row,
      [&](const CShapeCacheItem& node) {
        const LONGLONG s = node.GetSamples();
        const double p = PositionOf(node);
        return s >= from && s <= to && p >= low && p <= high;
      },
      select);
}

void CEnvelopeTool::SetCurrentEnvelope(int row, CShapeCache* current) {
  ShapeCacheList* caches = nullptr;
  if (m_pPane == nullptr || current == nullptr || !m_pPane->GetRowCaches(row, &caches, nullptr) || caches == nullptr)
    return;
  for (CShapeCache& cache : *caches) {
    const bool same = cache.m_paramType == current->m_paramType && cache.m_paramNumber == current->m_paramNumber &&
                      cache.m_containerGuid == current->m_containerGuid && cache.m_pStream == current->m_pStream;
    cache.m_highlight = same ? 1 : 0;
  }
  if (m_bEngaged && current->m_containerKind != kTrackContainer) {
    CTrack* track = m_pPane->GetRowTrack(row);
    KVArray<CStream*> linked;
    if (track != nullptr && track->GetLinkedStreams(&current->m_containerGuid, &linked) > 0)
      for (int i = 0; i < linked.GetCount(); ++i)
        if (CStream* clip = linked.GetItem(i); clip != nullptr && clip->GetContentType() != CStream::kContentEnvelope) {
          m_pPane->SetCurrentClip(clip);
          break;
        }
  }
  m_pPane->InvalidateRow(row, nullptr);
}

CShapeCache* CEnvelopeTool::CurrentCache(int row, bool withConnection) {
  ShapeCacheList* caches = nullptr;
  if (m_pPane == nullptr || !m_pPane->GetRowCaches(row, &caches, nullptr) || caches == nullptr) return nullptr;
  for (CShapeCache& cache : *caches) {
    if (cache.m_highlight == 0 || cache.m_pStream == nullptr) continue;
    if (withConnection && cache.m_pStream->GetEnvelopeConnection() == nullptr) continue;
    return &cache;
  }
  return nullptr;
}

// ---- press, move, release ----

BOOL CEnvelopeTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  const BOOL shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
  m_ptPress = CPoint(x, y);
  if (m_bEngaged && (static_cast<USHORT>(::GetKeyState(VK_MENU)) & 0x8000u) != 0) {
    m_pPane->SetRangeSelecting();
    return FALSE;
  }
  EnvelopeHit hit;
  const int kind = HitTest(x, y, &hit);
  if (kind == kNoHit && !m_bEngaged) return FALSE;
  BOOL changed = FALSE;
  if (kind == kNoHit) {
    if (CStream* clip = m_pPane->GetCurrentClip()) {
      m_pPane->SetCurrentClip(nullptr);
      m_pPane->RepaintClip(clip);
    }
    if (m_pPane->GetTrackAt(x, y) == nullptr) {
      Press(flags, x, y);
      return TRUE;
    }
    m_nCurrentRow = m_pPane->YToRow(y);
    m_nDragMode = kLasso;
    if (view != nullptr && view->GetSafeHwnd() != nullptr) view->SetCapture();
    if (!shift && !ctrl) ClearNodeSelection();
    m_rcLasso = RECT{x, y, x, y};
    m_bLassoDrawn = FALSE;
    Press(flags, x, y);
    return TRUE;
  }
  const int row = m_pPane->YToRow(y);
  SetCurrentEnvelope(row, hit.cache);
  ::SetCursor(kind != kHitNode || shift ? m_hUpDown : m_hFourWay);
  m_nCurrentRow = row;
  CShapeCacheItem* node = hit.node;
  CShapeCacheItem* next = hit.next;
  if (kind == kHitNode) {
    m_bNodeWasSelected = node->m_selected != 0;
    if (!shift && !ctrl && !m_bNodeWasSelected) {
      ClearNodeSelection();
      changed = TRUE;
    }
  } else {
    m_bNodeWasSelected = FALSE;
    const bool bothSelected = node->m_selected != 0 && next != nullptr && next->m_selected != 0;
    if (!shift && !ctrl && !bothSelected) {
      ClearNodeSelection();
      changed = TRUE;
    }
    if (node->m_eventIndex >= 0) SetNodeSelected(hit.cache, node, TRUE), changed = TRUE;
    if (next != nullptr &&
        ((next->m_eventIndex >= 0 && next->m_eventIndex == node->m_eventIndex) ||
         ((next->m_kind == 1 || next->m_kind == 2) && next->m_eventIndex == 0) ||
         ((node->m_kind == 2 || node->m_kind == 4) && (next->m_kind == 3 || next->m_kind == 4)))) {
      SetNodeSelected(hit.cache, next, TRUE);
      changed = TRUE;
    }
  }
  if (kind == kHitNode && !m_bNodeWasSelected) {
    if (SelectNodesNear(row, x, y, TRUE)) changed = TRUE;
    m_pPane->InvalidateRow(row, nullptr);
  }
  m_nDragMode = kPressed;
  if (view != nullptr && view->GetSafeHwnd() != nullptr) {
    view->SetTimer(kTimerDrag, 300, nullptr);
    m_bTimer = TRUE;
    view->SetCapture();
  }
  m_rcLasso = RECT{0, 0, 0, 0};
  m_llPressSample = m_pPane->XToSample(x);
  m_pAnchor = nullptr;
  // Every node of the row remembers where the gesture found it.
  ShapeCacheList* caches = nullptr;
  if (m_pPane->GetRowCaches(row, &caches, nullptr) && caches != nullptr)
    for (CShapeCache& cache : *caches) cache.MarkAllDragStart();
  ComputeDragBounds(m_llPressSample);
  if (kind != kHitNode) {
    m_bounds.earliest = m_bounds.latest = m_llPressSample;
    m_bounds.minShift = m_bounds.maxShift = 0;
    m_nGapIndex = kind == kHitGap ? (next != nullptr && next->m_eventIndex >= 0 ? next->m_eventIndex
                                                                                : hit.stream->GetEventCount())
                                  : -1;
  } else {
    m_nGapIndex = -1;
    m_pAnchor = node;
    m_llAnchorSample = node->GetSamples();
  }
  if (view != nullptr && view->GetSafeHwnd() != nullptr) view->UpdateWindow();
  SetValueTipStream(hit.stream);
  ShowTipAt(x, y, PositionOf(*node));
  m_tip.Show(view, TRUE);
  Press(flags, x, y);
  m_ptLastDrag = CPoint(x, y);
  if (changed)
    if (CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr) holder->NotifyChanged(nullptr);
  return TRUE;
}

std::vector<CShapeCacheItem*> CEnvelopeTool::SelectedNodes(CShapeCache* cache) {
  if (cache != nullptr && cache == m_pDragCache) return m_dragNodes;
  std::vector<CShapeCacheItem*> nodes;
  if (cache != nullptr)
    for (CShapeCacheItem& node : cache->m_nodes)
      if (node.m_selected != 0) nodes.push_back(&node);
  return nodes;
}

void CEnvelopeTool::ComputeDragBounds(LONGLONG pressSample) {
  m_bounds = EnvelopeDragBounds{};
  // The gesture's nodes are listed once, so that each drag step visits only them.
  m_pDragCache = nullptr;
  m_dragNodes = SelectedNodes(CurrentCache(m_nCurrentRow, false));
  m_pDragCache = CurrentCache(m_nCurrentRow, false);
  LONGLONG left = std::numeric_limits<LONGLONG>::max(), right = 0x7FFFFFFF;
  double lowest = 1.0, highest = 0.0;
  int count = 0;
  LONGLONG single = pressSample;
  bool firstSelectedSeen = false;
  ShapeCacheList* caches = nullptr;
  if (m_pPane != nullptr && m_pPane->GetRowCaches(m_nCurrentRow, &caches, nullptr) && caches != nullptr) {
    for (CShapeCache& cache : *caches) {
      if (cache.m_highlight == 0 || cache.m_pStream == nullptr || cache.m_pStream->GetShown() == 0) continue;
      LONGLONG lastUnselected = -1;
      bool previousSelected = false;
      for (auto it = cache.m_nodes.begin(); it != cache.m_nodes.end(); ++it) {
        const LONGLONG s = it->GetSamples();
        if (it->m_selected == 0) {
          if (previousSelected) {
            m_bounds.repaintEnd = s;
          }
          lastUnselected = s;
          previousSelected = false;
          continue;
        }
        if (!firstSelectedSeen) {
          m_bounds.repaintStart = lastUnselected >= 0 ? lastUnselected : 0;
          firstSelectedSeen = true;
        }
        left = std::min(left, s - (lastUnselected >= 0 ? lastUnselected : 0));
        auto after = std::next(it);
        while (after != cache.m_nodes.end() && after->m_selected != 0) ++after;
        if (after != cache.m_nodes.end()) right = std::min(right, after->GetSamples() - s);
        const double p = PositionOf(*it);
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
        ++count;
        single = s;
        previousSelected = true;
      }
    }
  }
  if (left == std::numeric_limits<LONGLONG>::max()) left = 0;
  const LONGLONG anchor = count == 1 ? single : pressSample;
  m_bounds.minShift = -left;
  m_bounds.maxShift = right;
  m_bounds.earliest = anchor - left;
  m_bounds.latest = anchor + right;
  m_bounds.minValueShift = count > 0 ? -lowest : 0.0;
  m_bounds.maxValueShift = count > 0 ? 1.0 - highest : 0.0;
  m_bounds.selected = count;
}

BOOL CEnvelopeTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnMouseMove(view, flags, x, y);
  EnvelopeHit hit;
  const int kind = HitTest(x, y, &hit);
  m_tip.Show(view, FALSE);
  HWND own = view != nullptr ? view->GetSafeHwnd() : nullptr;
  if (own != nullptr && ::GetCapture() == own) {
    // Another tool's or the pane's own gesture holds the capture.
    if (m_nDragMode == kIdle) return FALSE;
    if (m_nDragMode == kPressed) {
      if (m_bTimer) view->KillTimer(kTimerDrag), m_bTimer = FALSE;
      if (std::abs(x - m_ptPress.x) < 3 && std::abs(y - m_ptPress.y) < 3) return TRUE;
      m_nDragMode = kDragging;
    }
    if (m_nDragMode == kLasso) DrawLassoFrame(view, false);
    int scroll = 0;
    CRect client;
    view->GetClientRect(&client);
    if (x < 0 || x >= client.right) {
      // The parent splitter scrolls a line; what the gesture grabbed moves the other way.
      const bool left = x < 0;
      x = left ? 0 : client.right - 1;
      auto* splitter = dynamic_cast<CSplitterWnd*>(view->GetParent());
      auto* pane = dynamic_cast<CView*>(view);
      if (splitter != nullptr && pane != nullptr && (!left || m_pPane->m_tOrigin > 0) &&
          splitter->DoScroll(pane, MAKEWORD(left ? SB_LINEUP : SB_LINEDOWN, 0xFF), TRUE)) {
        const int step = m_pPane->TicksToPixels(960);
        scroll = left ? step : -step;
        m_rcLasso.left += scroll;
        m_ptPress.x += scroll;
      }
    }
    if (m_nDragMode == kLasso) {
      m_rcLasso.right = x;
      m_rcLasso.bottom = y;
      DrawLassoFrame(view, true);
    } else if (m_nDragMode == kDragging && CPoint(x, y) != m_ptLastDrag) {
      CShapeCache* cache = CurrentCache(m_nCurrentRow, true);
      if (cache != nullptr) {
        SetValueTipStream(cache->m_pStream);
        BeginShapeEdit(cache->m_pStream);
        DragNodes(scroll, x, y, view);
      }
    }
    return TRUE;
  }
  if (kind != kNoHit) {
    ::SetCursor(kind == kHitNode && !(flags & MK_SHIFT) ? m_hFourWay : m_hUpDown);
    SetValueTipStream(hit.stream);
    double position = PositionOf(*hit.node);
    if (kind != kHitNode && hit.node->m_eventIndex >= 0 && hit.next != nullptr &&
        (hit.node->m_kind == 2 || hit.node->m_kind == 4)) {
      CEvent* event = hit.stream->GetChildAt(hit.node->m_eventIndex);
      const CShapeEvent* segment = event != nullptr ? event->GetShape() : nullptr;
      double v = 0.0;
      if (segment != nullptr &&
          SUCCEEDED(segment->GetValueAt(
              &v, SamplesAsTime(hit.stream->GetTimeConverter(), m_pPane->XToSample(x), segment->GetStart())))) {
        CShapeCacheItem probe(*hit.node);
        probe.SetValue(v, false);
        position = PositionOf(probe);
      }
    }
    ShowTipAt(x, y, position);
    if (view != nullptr) m_tip.Show(view, TRUE);
    return TRUE;
  }
  if (m_bEngaged) ::SetCursor(m_hCursor);
  return m_bEngaged;
}

void CEnvelopeTool::DragNodes(int scrollStep, int x, int y, CWnd* view) {
  CShapeCache* current = CurrentCache(m_nCurrentRow, false);
  if (current == nullptr) return;
  LONGLONG shift = m_pPane->XToSample(x) - m_llPressSample;
  CXTimeRulerView* ruler = m_pPane->GetRuler();
  CSeq* seq = Seq();
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : nullptr;
  if (ruler != nullptr && ruler->GetSnapGrid().m_bOn && converter != nullptr) {
    CSnapGrid& grid = ruler->GetSnapGrid();
    const LONGLONG unit = ruler->XToTime(1);
    CXTime t(converter, XTimeUTicks{0});
    if (ruler->m_nMoveMode == 0) {
      t.SetSamples(std::llabs(shift), 0);
      const LONGLONG snapped = grid.SnapIfNear(t.GetUTicks(), 6, unit);
      CXTime back(converter, XTimeUTicks{snapped});
      const LONGLONG length = back.GetSamples(nullptr, 0);
      shift = shift < 0 ? -length : length;
    } else if (m_pAnchor != nullptr) {
      const LONGLONG snapped = grid.SnapIfNear(std::max<LONGLONG>(0, m_pPane->XToTime(x, FALSE)), 6, unit);
      CXTime at(converter, XTimeUTicks{snapped});
      shift = at.GetSamples(nullptr, 0) - m_llAnchorSample;
    } else {
      shift = 0;
    }
  }
  shift = std::clamp(shift, m_bounds.minShift, m_bounds.maxShift);
  const double valueShift = std::clamp(m_pPane->YToValue(m_nCurrentRow, y) - m_pPane->YToValue(m_nCurrentRow, m_ptPress.y),
                                       m_bounds.minValueShift, m_bounds.maxValueShift);
  RECT row{};
  m_pPane->GetRowRect(m_nCurrentRow, &row);
  const bool keepTimes = s_shiftDown != nullptr && s_shiftDown();
  const bool volume = IsVolumeParameter(ParameterOf(current));
  double largest = 0.0;
  // The node after the envelope's leading virtual one.
  CShapeCacheItem* second = current->m_nodes.size() > 1 ? &*std::next(current->m_nodes.begin()) : nullptr;
  for (CShapeCacheItem* selected : SelectedNodes(current)) {
    CShapeCacheItem& node = *selected;
    const CShapeCache::DragStart& dragStart = current->DragStartOf(node);
    double position = node.ValueToPosition(dragStart.value) + valueShift;
    if (m_bounds.selected == 1) {
      position = m_pPane->YToValue(m_nCurrentRow, y);
    }
    const int height = row.bottom - row.top;
    const int py = std::max<int>(row.top, row.bottom - static_cast<int>(height * position + 0.5));
    if (py <= row.top)
      position = 1.0;
    else if (py >= row.bottom)
      position = 0.0;
    else if (py == (row.top + row.bottom) / 2)
      position = 0.5;
    else if (volume && py == row.bottom - static_cast<int>(std::lround(0.8 * height)))
      position = kUnityPosition;
    else
      position = std::clamp(position, 0.0, 1.0);
    node.m_value = node.PositionToValue(position);
    largest = std::max(largest, node.m_value);
    if (!keepTimes) {
      CXTime t(dragStart.time);
      t.SetSamples(dragStart.time.GetSamples(nullptr, 0) + shift, 0);
      node.m_time.Set(t);
    }
    if (selected == second && current->m_nodes.front().m_eventIndex < 0 && current->m_containerKind != kEnvelopeClipContainer)
      current->m_nodes.front().m_value = node.m_value;
  }
  WriteBackNodes(current->m_pStream, TRUE);
  m_ptLastDrag = CPoint(x, y);
  double tipPosition = largest;
  if (volume && kv::app::Settings().gainShapeScaling == 1) tipPosition = GainToFaderPos(static_cast<float>(2.0 * largest));
  ShowTipAt(x, y, tipPosition);
  RECT tip{};
  m_tip.GetRect(&tip);
  if (m_bounds.earliest + 1 >= m_bounds.latest) {
    m_pPane->InvalidateRow(m_nCurrentRow, &tip);
  } else if (converter != nullptr) {
    CXTime a(converter, XTimeUTicks{0}), b(converter, XTimeUTicks{0});
    a.SetSamples(m_bounds.repaintStart, 0);
    b.SetSamples(m_bounds.repaintEnd, 0);
    const RECT widen{6, 0, 6, 0};
    m_pPane->InvalidateRange(m_nCurrentRow, a.GetUTicks(), b.GetUTicks(), &tip, &widen);
  }
  if (view != nullptr && view->GetSafeHwnd() != nullptr) {
    view->UpdateWindow();
    m_tip.Show(view, TRUE);
    // While the pointer rests outside the pane the scrolling goes on.
    if (scrollStep != 0) DelayDragStart(view, nullptr, 100);
  }
}

BOOL CEnvelopeTool::OnLButtonUp(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnLButtonUp(view, flags, x, y);
  if (m_nDragMode == kIdle) return m_bEngaged;
  x = std::max(x, 0);
  y = std::max(y, 0);
  BOOL changed = FALSE;
  const BOOL shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
  if (m_bTimer && view != nullptr && view->GetSafeHwnd() != nullptr) view->KillTimer(kTimerDrag);
  m_bTimer = FALSE;
  if (m_nDragMode == kLasso) {
    DrawLassoFrame(view, false);
    RECT box{std::min<LONG>(m_rcLasso.left, x), std::min<LONG>(m_rcLasso.top, y), std::max<LONG>(m_rcLasso.left, x),
             std::max<LONG>(m_rcLasso.top, y)};
    m_rcLasso = box;
    const double high = m_pPane->YToValue(m_nCurrentRow, box.top), low = m_pPane->YToValue(m_nCurrentRow, box.bottom);
    changed = SelectNodesInBox(m_nCurrentRow, m_pPane->XToSample(box.left), m_pPane->XToSample(box.right), low, high,
                               !shift && !ctrl);
    m_pPane->InvalidateRange(m_nCurrentRow, m_pPane->XToTime(box.left, FALSE), m_pPane->XToTime(box.right, FALSE),
                             nullptr, nullptr);
  } else if (m_nDragMode == kPressed) {
    if (ctrl && m_bNodeWasSelected && HitTest(x, y, nullptr) != kNoHit) {
      changed = SelectNodesNear(m_nCurrentRow, x, y, FALSE);
      m_pPane->InvalidateRow(m_nCurrentRow, nullptr);
    }
  } else if (m_nDragMode == kDragging) {
    if (view != nullptr && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
    if (m_pPendingUndo != nullptr) {
      CommitDrag();
      changed = TRUE;
    }
  }
  if (m_nDragMode == kPressed || m_nDragMode == kDragging) m_bounds = EnvelopeDragBounds{};
  m_pDragCache = nullptr;
  m_dragNodes.clear();
  if (changed) {
    if (view != nullptr && view->GetSafeHwnd() != nullptr) view->Invalidate(FALSE);
    if (CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr) holder->NotifyChanged(nullptr);
  }
  if (view != nullptr && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
  m_nDragMode = kIdle;
  m_tip.Show(view, FALSE);
  return TRUE;
}

void CEnvelopeTool::OnTimer(CWnd* view, UINT_PTR id) {
  if (id != kTimerDrag || m_nDragMode != kPressed) return;
  m_nDragMode = kDragging;
  if (view != nullptr && view->GetSafeHwnd() != nullptr) view->KillTimer(kTimerDrag);
  m_bTimer = FALSE;
}

BOOL CEnvelopeTool::OnKeyDown(CWnd* view, UINT key, UINT, UINT) {
  if (key == VK_ESCAPE) {
    OnCancelMode(view);
    return TRUE;
  }
  return m_bEngaged;
}

void CEnvelopeTool::OnCancelMode(CWnd* view) {
  if (view != nullptr && view->GetSafeHwnd() != nullptr) {
    if (m_bTimer) view->KillTimer(kTimerDrag);
    // The capture is this tool's only during its own press or lasso: another tool's gesture
    // keeps it until that tool is cancelled too.
    if (m_nDragMode != kIdle && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
  }
  m_bTimer = FALSE;
  if (m_nDragMode == kLasso) DrawLassoFrame(view, false);
  m_nDragMode = kIdle;
  CStream* stream = m_pPendingStream;
  m_pDragCache = nullptr;
  m_dragNodes.clear();
  if (m_pPendingUndo != nullptr) CancelShapeEdit();
  if (CShapeCache* cache = CurrentCache(m_nCurrentRow, false)) {
    cache->m_filled = 0;
    if (stream == nullptr) stream = cache->m_pStream;
  }
  if (m_nCurrentRow >= 0 && m_pPane != nullptr) m_pPane->InvalidateRow(m_nCurrentRow, nullptr);
  if (stream != nullptr) NotifyTrack(stream);
  m_tip.Show(view, FALSE);
  Release();
}

// The lasso's frame, drawn and erased by inverting.
void CEnvelopeTool::DrawLassoFrame(CWnd* view, bool show) {
  if (view == nullptr || view->GetSafeHwnd() == nullptr || (m_bLassoDrawn != FALSE) == show) return;
  CRect frame(m_rcLasso);
  frame.NormalizeRect();
  if (show && ::IsRectEmpty(&frame)) return;
  CClientDC dc(view);
  dc.DrawFocusRect(&frame);
  m_bLassoDrawn = show ? TRUE : FALSE;
}

BOOL CEnvelopeTool::OnSetCursor(CWnd*) {
  if (!m_bEngaged) return FALSE;
  ::SetCursor(m_hCursor);
  return TRUE;
}

void CEnvelopeTool::OnUpdate(CWnd*, LPARAM hint, CObject*) {
  if (hint == 22) m_pTipStream = nullptr;
}

void CEnvelopeTool::OnStreamRemoved(CWnd* view, CStream*) {
  OnCancelMode(view);
}

void CEnvelopeTool::OnMouseLeave() { m_tip.Show(nullptr, FALSE); }

int CEnvelopeTool::Visit(CSelection* selection, CTrack* track) {
  if (selection != nullptr && track != nullptr && selection->IsTrackSelected(track->GetTrackIndex()) &&
      m_pDoc != nullptr)
    m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
  return 0;
}

// ---- the pending edit ----

void CEnvelopeTool::BeginShapeEdit(CStream* stream) {
  if (m_pPendingUndo != nullptr || stream == nullptr) return;
  m_pPendingUndo = CUndoShapeEdit::Create(m_pDoc, stream, PaneView(), FALSE);
  if (m_pPendingUndo == nullptr) return;
  m_pPendingCopy = stream->CreateWorkingCopy();
  if (m_pPendingCopy == nullptr) {
    delete m_pPendingUndo;
    m_pPendingUndo = nullptr;
    return;
  }
  m_pPendingStream = stream;
}

void CEnvelopeTool::CancelShapeEdit() {
  if (m_pPendingUndo == nullptr) return;
  CStream* stream = m_pPendingStream;
  m_pPendingUndo->Undo();
  WriteBackNodes(stream, FALSE);
  delete m_pPendingUndo;
  CStream::Destroy(m_pPendingCopy);
  m_pPendingUndo = nullptr;
  m_pPendingCopy = nullptr;
  m_pPendingStream = nullptr;
}

void CEnvelopeTool::CommitShapeEdit(CUndoComposite* composite, CStream* stream, BOOL withNodes) {
  if (m_pPendingUndo == nullptr) return;
  WriteBackNodes(stream, withNodes);
  if (stream != nullptr) stream->SetPlayCursor(-1);
  if (composite == nullptr || !composite->Add(m_pPendingUndo)) delete m_pPendingUndo;
  CStream::Destroy(m_pPendingCopy);
  m_pPendingUndo = nullptr;
  m_pPendingCopy = nullptr;
  m_pPendingStream = nullptr;
}

void CEnvelopeTool::WriteBackNodes(CStream* stream, BOOL withNodes) {
  if (stream == nullptr) return;
  const bool playing = kv::transport::Control().IsPlaying() != FALSE;
  CSeq* seq = Seq();
  IParamConnection* connection = nullptr;
  IParamConnectionGroup* group = nullptr;
  if (stream->GetParamConnection(&connection) != nullptr && connection != nullptr)
    if (FAILED(connection->GetConnectionGroup(&group))) group = nullptr;
  const CXTime now = kv::SeqNowTime(seq);
  // Flush and resend go to every member of the group: a resend named for this connection would
  // reach only the envelope itself, and the engine would play the old shapes on.
  if (playing && group != nullptr) group->FlushEnvelope(nullptr, RefTime(now), kFarTime);
  CShapeCache* cache = CurrentCache(m_nCurrentRow, false);
  if (withNodes && cache != nullptr && cache->m_pStream == stream && m_pPendingCopy != nullptr) {
    CStream* copy = m_pPendingCopy;
    // The copy differs from the stream only in the events the last step rewrote, which are the
    // ones rewritten again now.
    const int count = copy->GetEventCount();
    for (CShapeCacheItem* selected : SelectedNodes(cache)) {
      CShapeCacheItem& node = *selected;
      if (node.m_eventIndex < 0 || node.m_eventIndex >= count) continue;
      const int index = node.m_eventIndex;
      const double value = ShapeValueOf(node);
      const CXTime& time = node.m_time.GetValue();
      const LONGLONG at = time.GetSamples(nullptr, 0);
      CEvent* stored = copy->GetChildAt(index);
      CShapeEvent* shape = stored != nullptr && stored->GetShape() != nullptr ? CShapeEvent::Clone(stored->GetShape()) : nullptr;
      if (shape == nullptr) continue;
      auto durationTo = [&](LONGLONG end, const CXTime& form) {
        CXTime d(form);
        d.SetSamples(std::max<LONGLONG>(0, end - shape->GetStart().GetSamples(nullptr, 0)), 0);
        return d;
      };
      // The shape starts at the node and keeps its end.
      auto moveStart = [&] {
        const LONGLONG end = shape->GetEndTime().GetSamples(nullptr, 0);
        CXTime start(shape->GetStart());
        start.SetSamples(at, 0);
        shape->SetStart(start);
        shape->SetDuration(durationTo(end, shape->GetStoredDuration()));
        shape->SetStartValue(value);
      };
      switch (node.m_kind) {
        case 1: {
          CXTime start(shape->GetStart());
          start.SetSamples(at, 0);
          shape->SetStart(start);
          shape->SetStartValue(value);
          shape->SetEndValue(value);
          break;
        }
        case 2:
          moveStart();
          break;
        case 3:
          shape->SetDuration(durationTo(at, shape->GetStoredDuration()));
          shape->SetEndValue(value);
          if (shape->GetCurve() == kCurveJump) shape->SetStartValue(value);
          break;
        case 4: {
          if (index > 0) {
            CEvent* before = copy->GetChildAt(index - 1);
            CShapeEvent* previous = before != nullptr && before->GetShape() != nullptr ? CShapeEvent::Clone(before->GetShape()) : nullptr;
            if (previous != nullptr) {
              CXTime d(previous->GetStoredDuration());
              d.SetSamples(std::max<LONGLONG>(0, at - previous->GetStart().GetSamples(nullptr, 0)), 0);
              previous->SetDuration(d);
              previous->SetEndValue(value);
              CEvent replaced(*previous);
              copy->SetEventAt(index - 1, &replaced);
              CShapeEvent::Destroy(previous);
            }
          }
          moveStart();
          break;
        }
        default:
          break;
      }
      CEvent replaced(*shape);
      copy->SetEventAt(index, &replaced);
      CShapeEvent::Destroy(shape);
    }
    stream->SwapEventStores(copy);
  }
  if (playing && group != nullptr) {
    group->ResendEnvelope(nullptr, RefTime(now));
    const int index = stream->FindEventAtTimeEx(&now, 0);
    CEvent* event = index >= 0 && index < stream->GetEventCount() ? stream->GetChildAt(index) : nullptr;
    const CShapeEvent* shape = event != nullptr ? event->GetShape() : nullptr;
    if (shape != nullptr && shape->GetEndTime().GetSamples(nullptr, 0) <= now.GetSamples(nullptr, 0)) {
      double offset = 0.0;
      group->GetOffsetValue(&offset);
      const double last = shape->GetCurve() == kCurveJump ? shape->GetStartValue() : shape->GetEndValue();
      group->NotifyEx(connection, last, offset);
    }
  } else {
    SendValueAtNow(stream);
  }
  if (group != nullptr) group->Release();
  if (connection != nullptr) connection->Release();
}

void CEnvelopeTool::SendValueAtNow(CStream* stream) {
  if (stream == nullptr) return;
  CStreamHold hold(stream);
  SendEnvelopeValueAtNow(hold);
}

void CEnvelopeTool::NotifyTrack(CStream* stream) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
}

CUndoComposite* CEnvelopeTool::BeginEnvelopeEdit(UINT nameId, CStream* stream) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  std::set<int> tracks;
  if (track != nullptr) tracks.insert(track->GetTrackIndex());
  return new CUndoCompositeNotify(nameId, Seq(), std::move(tracks));
}

void CEnvelopeTool::EndEnvelopeEdit(CUndoComposite* composite, CStream* stream) {
  if (composite == nullptr) return;
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (composite->GetCount() == 0 || m_pDoc == nullptr || !m_pDoc->GetUndoHistory().Add(composite)) delete composite;
  if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
}

void CEnvelopeTool::CommitDrag() {
  CShapeCache* cache = CurrentCache(m_nCurrentRow, false);
  CStream* stream = m_pPendingStream != nullptr ? m_pPendingStream : (cache != nullptr ? cache->m_pStream : nullptr);
  if (stream == nullptr) return;
  CUndoComposite* composite = BeginEnvelopeEdit(16624, stream);
  CommitShapeEdit(composite, stream, TRUE);
  if (m_nGapIndex >= 0 && s_autoFillGaps != nullptr && s_autoFillGaps()) FillGap(stream, m_nGapIndex, composite);
  m_nGapIndex = -1;
  EndEnvelopeEdit(composite, stream);
  SendValueAtNow(stream);
}

// ---- the value tip ----

bool CEnvelopeTool::IsVolumeParameter(const GUID& parameter) {
  return parameter == kv::param::kGainA || parameter == kv::param::kGainB || parameter == kv::param::kGainC;
}

double CEnvelopeTool::DefaultPosition(const MP_PARAMINFO& info, const GUID& parameter) {
  const double range = static_cast<double>(info.mpdMaxValue) - static_cast<double>(info.mpdMinValue);
  if (range != 0.0)
    return std::clamp((static_cast<double>(info.mpdNeutralValue) - info.mpdMinValue) / range, 0.0, 1.0);
  return IsVolumeParameter(parameter) ? kUnityPosition : 0.5;
}

void CEnvelopeTool::SetValueTipStream(CStream* stream) {
  if (stream == m_pTipStream) return;
  m_pTipStream = stream;
  m_tipName.clear();
  m_bTipFixedText = FALSE;
  m_bTipInfo = FALSE;
  m_tipInfo = MP_PARAMINFO{};
  m_tipParameter = GUID{};
  m_tipContainer = GUID{};
  m_tipNumber = 0;
  IParamConnection* connection = nullptr;
  if (stream == nullptr || stream->GetParamConnection(&connection) == nullptr || connection == nullptr) {
    m_bTipFixedText = stream != nullptr;
    return;
  }
  ULONG number = 0;
  GUID id{};
  INT containerNumber = 0;
  connection->GetParameterAttributes(&m_tipParameter, &number);
  connection->GetContainerAttributes(&m_tipContainer, &containerNumber, &id);
  m_tipNumber = number;
  m_tipName = BusParameterName(m_tipContainer, m_tipParameter);
  LPWSTR name = nullptr;
  if (m_tipName.empty() && SUCCEEDED(connection->GetParameterName(&name)) && name != nullptr) {
    m_tipName = kv::Utf16ToUtf8(name);
    ::CoTaskMemFree(name);
  }
  if (m_tipParameter == kv::param::kPluginContainer) {
    // A plug-in parameter is described by the plug-in behind the group's plug-in connection.
    IParamConnectionGroup* group = nullptr;
    IEnumParamConnections* members = nullptr;
    if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group != nullptr &&
        SUCCEEDED(group->EnumParamConnections(&members)) && members != nullptr) {
      IParamConnection* member = nullptr;
      ULONG fetched = 0;
      while (!m_bTipInfo && members->Next(1, &member, &fetched) == S_OK && member != nullptr) {
        GUID type{};
        IMediaParamInfo* info = nullptr;
        if (SUCCEEDED(member->GetConnectionType(&type)) && type == kPluginConnection &&
            SUCCEEDED(member->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info))) && info != nullptr) {
          if (SUCCEEDED(info->GetParamInfo(m_tipNumber, &m_tipInfo))) m_bTipInfo = TRUE;
          info->Release();
        }
        member->Release();
        member = nullptr;
      }
      members->Release();
    }
    if (group != nullptr) group->Release();
    if (!m_bTipInfo) m_bTipFixedText = TRUE;
  } else if (SUCCEEDED(connection->GetParamInfo(&m_tipInfo))) {
    m_bTipInfo = TRUE;
  }
  connection->Release();
}

std::string CEnvelopeTool::FormatValueTip(double position) {
  if (m_bTipFixedText) return m_tipName.empty() ? std::string("Verwaist") : m_tipName + ": Verwaist";
  CString value;
  FormatParamValue(value, static_cast<float>(position), m_bTipInfo ? &m_tipInfo : nullptr, m_tipParameter, m_tipNumber,
                   m_tipContainer);
  return m_tipName + ": " + std::string(value.GetString());
}

void CEnvelopeTool::ShowTipAt(int x, int y, double position) {
  m_tip.SetTip(CPoint(x + 30, y + 16), FormatValueTip(position));
}

// ---- EnvelopeValueTip ----

namespace {
constexpr const char* kTipClass = "KvEnvelopeValueTip";

LRESULT CALLBACK TipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_INFOBK));
    ::FrameRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    char text[256] = {};
    ::GetWindowTextA(h, text, sizeof text);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    RECT t{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
    ::DrawTextA(dc, text, -1, &t, DT_NOPREFIX | DT_SINGLELINE);
    ::EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  if (m == WM_NCHITTEST) return HTTRANSPARENT;
  return ::DefWindowProcA(h, m, w, l);
}
}  // namespace

EnvelopeValueTip::~EnvelopeValueTip() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void EnvelopeValueTip::SetTip(CPoint client, const std::string& text) {
  m_at = client;
  m_text = text;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::SetWindowTextA(m_hWnd, m_text.c_str());
}

void EnvelopeValueTip::GetRect(RECT* out) const {
  if (out != nullptr) *out = m_bShown ? m_rect : RECT{0, 0, 0, 0};
}

void EnvelopeValueTip::Show(CWnd* view, BOOL show) {
  HWND owner = view != nullptr ? view->GetSafeHwnd() : nullptr;
  if (!show || owner == nullptr) {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd) && m_bShown) ::ShowWindow(m_hWnd, SW_HIDE);
    m_bShown = FALSE;
    return;
  }
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = TipProc;
      wc.lpszClassName = kTipClass;
      wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
      registered = ::RegisterClassA(&wc) != 0;
    }
    m_hWnd = ::CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kTipClass, m_text.c_str(), WS_POPUP, 0, 0, 10, 10,
                               owner, nullptr, nullptr, nullptr);
    if (m_hWnd == nullptr) return;
  }
  ::SetWindowTextA(m_hWnd, m_text.c_str());
  HDC dc = ::GetDC(m_hWnd);
  SIZE size{static_cast<LONG>(m_text.size() * 6), 13};
  if (dc != nullptr) {
    ::GetTextExtentPoint32A(dc, m_text.c_str(), static_cast<int>(m_text.size()), &size);
    ::ReleaseDC(m_hWnd, dc);
  }
  POINT screen{m_at.x, m_at.y};
  ::ClientToScreen(owner, &screen);
  m_rect = RECT{m_at.x, m_at.y, m_at.x + size.cx + 8, m_at.y + size.cy + 4};
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, screen.x, screen.y, size.cx + 8, size.cy + 4, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  m_bShown = TRUE;
}
