// The envelope lines of the clips pane: one shape cache per drawn envelope stream, kept per track
// key, built from the stream's shape events and drawn over the track's row or inside its clip's
// box; and the upkeep of those caches when tracks and streams change.
#include "views/clips/clipsview.h"

#include <algorithm>
#include <iterator>

#include "app/framework/appsettings.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/evtsel.h"
#include "app/selection/fadertaperparam.h"
#include "app/selection/shapecache.h"
#include "app/selection/trkevtsel.h"
#include "automation/guids.h"
#include "core/envconnection.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/tvstate.h"

namespace {

// The connection's parameter and container identity; false when either cannot be read.
bool ReadIdentity(CStream* stream, GUID* paramType, ULONG* paramNumber, GUID* containerKind, INT* containerNumber) {
  CParamConnectionEnvelope* envelope = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
  if (envelope == nullptr) return false;
  IParamConnection* connection = envelope->AsConnection();
  GUID instance{};
  return SUCCEEDED(connection->GetParameterAttributes(paramType, paramNumber)) &&
         SUCCEEDED(connection->GetContainerAttributes(containerKind, containerNumber, &instance));
}

bool IsShownEnvelope(CStream* stream) {
  return stream != nullptr && stream->GetEnvelopeConnection() != nullptr && stream->GetShown() != 0 &&
         stream->GetContentType() == CStream::kContentEnvelope;
}

}  // namespace

ShapeCacheList* CClipsView::GetShapeCaches(int key) {
  auto it = m_shapeCaches.find(key);
  return it != m_shapeCaches.end() ? &it->second : nullptr;
}

int CClipsView::FirstVisibleRow() {
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return 0;
  return std::max(0, GetShownRow(manager->GetFirstVisible(0)));
}

void CClipsView::DrawTrackEnvelopes(CDC* dc, int row, const std::vector<CStream*>& streams) {
  CRect rect;
  GetRowRect(row, &rect);
  rect.left = 0;
  rect.right = m_rcClient.right;
  rect.DeflateRect(0, 2);
  for (CStream* stream : streams) {
    if (!IsShownEnvelope(stream)) continue;
    GUID type{}, kind{};
    ULONG number = 0;
    INT container = 0;
    if (ReadIdentity(stream, &type, &number, &kind, &container) && kind == CONTAINER_TRACK)
      DrawEnvelope(dc, stream, rect, row);
  }
}

void CClipsView::DrawClipEnvelopes(CDC* dc, CStream* dataStream, int row) {
  KVArray<CStream*>& streams = dataStream->GetClipStreams();
  if (streams.GetCount() < 2) return;
  CRect rect;
  GetClipRect(row, dataStream, &rect);
  rect.left = std::max<LONG>(rect.left, 0);
  rect.right = std::min<LONG>(rect.right, m_rcClient.right);
  rect.DeflateRect(0, 2);
  for (int i = 0; i < streams.GetCount(); ++i) {
    CStream* stream = streams.GetItem(i);
    if (stream != dataStream && IsShownEnvelope(stream)) DrawEnvelope(dc, stream, rect, row);
  }
}

void CClipsView::DrawEnvelope(CDC* dc, CStream* stream, const RECT& rect, int) {
  // An envelope without events still shows its neutral value, so only the content type counts.
  if (stream == nullptr || stream->GetContentType() != CStream::kContentEnvelope || stream->GetTrack() == nullptr) return;
  ShapeCacheList& caches = m_shapeCaches[stream->GetTrack()->GetId()];
  GUID type{}, kind{};
  ULONG number = 0;
  INT container = 0;
  if (!ReadIdentity(stream, &type, &number, &kind, &container)) return;
  GUID clipId{};
  stream->GetClipId(&clipId);
  auto it = std::find_if(caches.begin(), caches.end(), [&](const CShapeCache& c) {
    return c.m_paramType == type && c.m_paramNumber == number && c.m_containerKind == kind &&
           c.m_containerNumber == static_cast<DWORD>(container) && (kind != CONTAINER_CLIP || c.m_containerGuid == clipId);
  });
  if (it == caches.end()) {
    caches.emplace_back();
    it = std::prev(caches.end());
    it->AttachStream(stream);
  }
  CShapeCache& cache = *it;
  // Another stream of the same parameter took the place of the cached one: its nodes are stale.
  if (cache.m_pStream != stream) {
    cache.AttachStream(stream);
    cache.m_filled = 0;
  }
  if (stream->GetColor() == -1) stream->SetColor(static_cast<int>(CEnvelopeManager::GetEnvelopeColor(type, static_cast<LONG>(number))));
  if (cache.m_filled == 0 && !BuildShapeCache(stream->GetTrack(), &cache, stream)) return;
  if (cache.m_nodes.empty() || m_pRuler == nullptr) return;
  CXTimeRulerView* ruler = m_pRuler;
  kv::trackview::BusEnvelopeView view;
  view.pixelOf = [ruler](LONGLONG d) { return ruler->TimeToX(d); };
  view.timeOfX = [ruler](int x) { return ruler->XToTime(x); };
  view.origin = m_tOrigin;
  view.clientWidth = m_rcClient.Width();
  // A boundary node beyond the painted range ends at the client's right; a clip envelope's end
  // boundary otherwise at its clip's end.
  view.sequenceEnd = m_tOrigin + RulerTime(m_rcClient.Width());
  view.streamEnd = kind == CONTAINER_CLIP ? cache.m_spanEnd.GetUTicks() : view.sequenceEnd;
  view.lightFraction = 0.2;
  view.truncateY = true;
  view.lastToRightEdge = true;
  const int saved = dc->SaveDC();
  dc->IntersectClipRect(rect.left, rect.top, rect.right, rect.bottom);
  CRect inner(rect);
  inner.DeflateRect(0, 2);
  kv::trackview::BusEnvelopePainter painter(view, static_cast<COLORREF>(stream->GetColor()), cache.m_highlight != 0);
  painter.DrawEnvelope(dc, inner, &cache);
  dc->RestoreDC(saved);
}

bool CClipsView::BuildShapeCache(CTrack*, CShapeCache* cache, CStream* stream) {
  if (cache == nullptr || stream == nullptr) return false;
  cache->AttachStream(stream);
  kv::trackview::CacheBounds bounds;
  bounds.emptyAt = stream->GetStart();
  if (cache->m_containerKind == CONTAINER_CLIP) {
    CStream* data = stream->GetClipDataStream();
    if (data == nullptr) return false;
    GUID clipId{};
    stream->GetClipId(&clipId);
    CXTime start(data->GetTimeConverter(), XTimeUTicks{GetClipStart(data)});
    CXTime end(data->GetTimeConverter(), XTimeUTicks{GetClipEnd(data)});
    cache->SetClipSpan(clipId, start, end);
    bounds.clip = true;
    bounds.clipStart = start;
    bounds.clipEnd = end;
  }
  if (CParamConnectionEnvelope* envelope = stream->GetEnvelopeConnection()) {
    double neutral = 0.5;
    if (envelope->AsConnection()->GetNeutralValue(&neutral) == S_OK) bounds.neutral = neutral;
  }
  const int taper = IsFaderTaperParam(*cache) ? kv::app::Settings().gainShapeScaling : 0;
  const auto hits = [this](CShapeCache* c, LONGLONG t, double v) { return HitsLastNode(c, t, v); };
  if (!kv::trackview::RebuildCache(cache, stream, hits, taper, &bounds)) return false;
  cache->m_filled = 1;
  return true;
}

bool CClipsView::GetRowCaches(int row, ShapeCacheList** caches, RECT* rect) {
  CTrack* track = GetTrackOfRow(row);
  ShapeCacheList* list = track != nullptr ? GetShapeCaches(track->GetId()) : nullptr;
  if (list == nullptr) return false;
  if (caches != nullptr) *caches = list;
  if (rect != nullptr) GetRowRect(row, rect);
  return true;
}

CShapeCache* CClipsView::FindRowCache(int row, CStream* stream) {
  CTrack* track = GetTrackOfRow(row);
  return track != nullptr && stream != nullptr && stream->GetTrack() == track ? FindShapeCache(stream) : nullptr;
}

CShapeCache* CClipsView::FindShapeCache(CStream* stream) {
  if (stream == nullptr || stream->GetTrack() == nullptr) return nullptr;
  ShapeCacheList* caches = GetShapeCaches(stream->GetTrack()->GetId());
  if (caches == nullptr) return nullptr;
  auto it = std::find_if(caches->begin(), caches->end(), [stream](const CShapeCache& c) { return c.m_pStream == stream; });
  return it != caches->end() ? &*it : nullptr;
}

void CClipsView::RebuildShapeCaches(CTrack* track) {
  if (track == nullptr) return;
  ShapeCacheList& caches = m_shapeCaches[track->GetId()];
  for (CShapeCache& cache : caches) cache.Clear();
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    if (stream->GetContentType() != CStream::kContentEnvelope) continue;
    CShapeCache* cache = FindShapeCache(stream);
    if (cache == nullptr) {
      caches.emplace_back();
      cache = &caches.back();
      cache->AttachStream(stream);
    }
    BuildShapeCache(track, cache, stream);
  }
  // A cache that nothing built any more belongs to a stream that left the track.
  caches.remove_if([](const CShapeCache& c) { return c.m_filled == 0; });
}

void CClipsView::PurgeShapeCaches(int firstKey, bool all) {
  // Keys of the store, not rows or counts: a track's key may lie above the number of tracks.
  for (auto it = m_shapeCaches.lower_bound(firstKey); it != m_shapeCaches.end(); ++it) {
    ShapeCacheList& caches = it->second;
    if (all) {
      caches.clear();
      continue;
    }
    caches.remove_if([](const CShapeCache& c) { return c.m_containerKind == CONTAINER_CLIP || c.m_nodes.empty(); });
    for (CShapeCache& cache : caches) {
      cache.m_nodes.clear();
      cache.ForgetSavedSelection();
      cache.m_filled = 0;
    }
  }
}

void CClipsView::OnTrackChanged(int key) {
  // The changed track's row against the first visible row: rows with rows.
  const int row = RowOfTrack(key);
  if (row < 0 || row >= FirstVisibleRow()) PurgeShapeCaches(key, false);
  if (m_pFocusClip != nullptr && m_pFocusClip->GetTrack() != nullptr && m_pFocusClip->GetTrack()->GetId() == key)
    m_pFocusClip = nullptr;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CClipsView::UpdateNodeSelection(int first, int end) {
  CTrkEvtSelection* selection = Selection();
  for (auto it = m_shapeCaches.lower_bound(first); it != m_shapeCaches.end() && it->first < end; ++it) {
    for (CShapeCache& cache : it->second) {
      if (cache.m_pStream == nullptr || cache.m_pStream->GetShown() == 0) continue;
      CEvtSel* events = selection != nullptr ? selection->FindEvtSel(cache.m_pStream) : nullptr;
      int lastSelected = -9999;
      for (CShapeCacheItem& node : cache.m_nodes) {
        node.m_selected = events != nullptr && node.m_eventIndex >= 0 && events->Contains(node.m_eventIndex) ? 1 : 0;
        // A joint also stands for the end of the shape before it.
        if (events != nullptr && node.m_kind == kv::trackview::kNodeJoint && lastSelected == node.m_eventIndex - 1)
          node.m_selected = 1;
        if (node.m_selected != 0) lastSelected = node.m_eventIndex;
      }
    }
  }
}

void CClipsView::RecolourShapeCaches() {
  for (auto& [key, caches] : m_shapeCaches) {
    for (CShapeCache& cache : caches) {
      if (cache.m_pStream != nullptr)
        cache.m_pStream->SetColor(
            static_cast<int>(CEnvelopeManager::GetEnvelopeColor(cache.m_paramType, static_cast<LONG>(cache.m_paramNumber))));
    }
  }
}

void CClipsView::DropShapeCache(CStream* stream) {
  if (stream == nullptr) return;
  // The stream may be on its way out: its cache is found by the stream alone.
  for (auto& [key, caches] : m_shapeCaches) caches.remove_if([stream](const CShapeCache& c) { return c.m_pStream == stream; });
}
