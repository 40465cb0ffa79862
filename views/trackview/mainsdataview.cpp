#include "views/trackview/mainsdataview.h"

#include <algorithm>
#include <iterator>

#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/screencolor.h"
#include "audio/base/audenginedoc.h"
#include "automation/automation.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/strips/tvbusstrip.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNCREATE(CMainsDataView, CView)

namespace {
std::vector<CStream*> BusStreams(CKorvantaDoc* document) {
  std::vector<CStream*> streams;
  CTrack* track = document != nullptr ? document->GetMainsTrack() : nullptr;
  if (track == nullptr) return streams;
  KVArray<CStream*>* all = track->GetStreams();
  for (int i = 0; i < all->GetCount(); ++i)
    if (CStream* stream = all->GetItem(i)) streams.push_back(stream);
  return streams;
}

bool IsShownEnvelope(CStream* stream) {
  return stream != nullptr && stream->GetContentType() == CStream::kContentEnvelope && stream->GetShown() != 0;
}
}  // namespace

int CMainsDataView::StripKey(CTVStripBase* strip) {
  auto* bus = dynamic_cast<CTVBusStrip*>(strip);
  return bus != nullptr ? bus->GetKey() : kNoKey;
}

int CMainsDataView::KeyToBusIndex(int key) {
  if (key >= CMainsView::kAuxKey) return key - CMainsView::kAuxKey;
  if (key >= CMainsView::kMainKey) return key - CMainsView::kMainKey;
  return -1;
}

HRESULT CMainsDataView::StripContainer(CTVStripBase* strip, GUID* kind, DWORD* number) {
  auto* bus = dynamic_cast<CTVBusStrip*>(strip);
  if (bus == nullptr || kind == nullptr || number == nullptr) return E_FAIL;
  bus->GetContainerGuid(kind);
  *number = static_cast<DWORD>(bus->GetBusIndex());
  return S_OK;
}

int CMainsDataView::StreamKey(CStream* stream) {
  IParamConnection* connection = nullptr;
  if (stream == nullptr || stream->GetParamConnection(&connection) == nullptr || connection == nullptr) return kNoKey;
  GUID kind{}, id{};
  INT number = 0;
  const HRESULT hr = connection->GetContainerAttributes(&kind, &number, &id);
  connection->Release();
  if (FAILED(hr) || number < 0) return kNoKey;
  if (kind == GUID_AudMainBusContainer) return CMainsView::kMainKey + number;
  if (kind == GUID_AudAuxBusContainer) return CMainsView::kAuxKey + number;
  return kNoKey;
}

int CMainsDataView::KeyToRow(int key) const {
  if (key >= CMainsView::kAuxKey) {
    CMainsView* strips = StripsPane();
    return (strips != nullptr ? strips->CountMainStrips() : 0) + key - CMainsView::kAuxKey;
  }
  return KeyToBusIndex(key);
}

CMainsView* CMainsDataView::StripsPane() const {
  if (m_pStrips != nullptr) return m_pStrips;
  auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
  return frame != nullptr ? frame->GetMainsView() : nullptr;
}

CXTimeRulerView* CMainsDataView::Ruler() const {
  if (m_pRuler != nullptr) return m_pRuler;
  auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
  return frame != nullptr ? frame->GetTimeRuler() : nullptr;
}

CKorvantaDoc* CMainsDataView::Document() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

BOOL CMainsDataView::GetRowStreams(int row, std::vector<CStream*>* out) {
  CMainsView* strips = StripsPane();
  CTVStripBase* strip = strips != nullptr ? strips->GetStrip(row, TRUE) : nullptr;
  const int key = StripKey(strip);
  if (key == kNoKey || out == nullptr) return FALSE;
  for (CStream* stream : BusStreams(Document()))
    if (StreamKey(stream) == key) out->push_back(stream);
  return TRUE;
}

int CMainsDataView::YToStripIndex(int y) {
  CMainsView* strips = StripsPane();
  CTVStateManager* manager = strips != nullptr ? strips->GetStateManager() : nullptr;
  if (manager == nullptr) return y / 18;
  int index = 0, bottom = 0;
  StripState state;
  while (manager->GetNthShown(1, index, &state, nullptr) == S_OK) {
    bottom += state.height;
    if (y < bottom) return index;
    ++index;
  }
  return index + (y - bottom) / 18;
}

void CMainsDataView::ShowAllBusEnvelopes(BOOL show) {
  for (CStream* stream : BusStreams(Document())) {
    if (stream->GetContentType() != CStream::kContentEnvelope) continue;
    stream->SetShown(show ? 1 : 0);
    if (!show)
      for (auto& [key, caches] : m_caches)
        for (CShapeCache& cache : caches)
          if (cache.m_pStream == stream) cache.DeselectAll();
  }
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

std::list<CShapeCache>* CMainsDataView::RowCaches(int key) {
  auto it = m_caches.find(key);
  return it != m_caches.end() ? &it->second : nullptr;
}

// The nodes stay in the list, marks and all, until the rebuild writes over them: it keeps a mark
// where a Clear would have put it back, without making the list anew.
void CMainsDataView::ClearCaches(int fromRow) {
  for (auto& [key, caches] : m_caches)
    if (KeyToRow(key) >= fromRow)
      for (CShapeCache& cache : caches) cache.m_filled = 0;
}

void CMainsDataView::DropCaches(CStream* stream) {
  if (stream == nullptr) return;
  for (auto& [key, caches] : m_caches)
    caches.remove_if([&](const CShapeCache& cache) {
      if (cache.m_pStream != stream) return false;
      m_indexes.erase(&cache);
      return true;
    });
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CMainsDataView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, GetScreenColor(32));
  CKorvantaDoc* document = Document();
  CMainsView* strips = StripsPane();
  if (document == nullptr || document->GetMainsTrack() == nullptr || strips == nullptr) return;
  std::vector<CStripInfo> list;
  strips->ListStrips(&list);
  const int first = strips->ShownIndexToStrip(strips->GetFirstVisible());
  int y = 0;
  for (const CStripInfo& info : list) {
    if (info.position < first || !info.shown || info.strip == nullptr) continue;
    const int height = strips->GetStripHeight(info.position);
    const RECT row{0, y, client.right, y + height};
    DrawRow(dc, row, StripKey(info.strip));
    y += height;
  }
}

void CMainsDataView::DrawRow(CDC* dc, const RECT& row, int key) {
  CXTimeRulerView* ruler = Ruler();
  CKorvantaDoc* document = Document();
  if (ruler == nullptr || key == kNoKey) return;
  std::list<CShapeCache>& caches = m_caches[key];
  CRect client;
  GetClientRect(&client);
  kv::trackview::BusEnvelopeView view;
  view.pixelOf = [ruler](LONGLONG d) { return ruler->TimeToX(d); };
  view.timeOfX = [ruler](int x) { return ruler->XToTime(x); };
  view.origin = m_tOrigin;
  view.clientWidth = client.Width();
  CSeq* seq = document->GetSeq();
  view.sequenceEnd = seq != nullptr ? seq->GetEndTime(0).GetUTicks() : 0;
  for (CStream* stream : BusStreams(document)) {
    if (!IsShownEnvelope(stream) || StreamKey(stream) != key) continue;
    auto it = std::find_if(caches.begin(), caches.end(), [&](const CShapeCache& c) { return c.m_pStream == stream; });
    if (it == caches.end()) {
      caches.emplace_back();
      it = std::prev(caches.end());
    }
    kv::trackview::BusNodeIndex& index = m_indexes[&*it];
    if (it->m_filled == 0) {
      kv::trackview::RebuildCache(&*it, stream, nullptr, 0);
      index.Build(&*it);
    }
    view.streamEnd = stream->GetEnd().GetUTicks();
    kv::trackview::BusEnvelopePainter painter(view, static_cast<COLORREF>(stream->GetColor()), FALSE);
    painter.DrawEnvelope(dc, row, &*it, &index);
  }
}

void CMainsDataView::OnUpdate(CView*, LPARAM hint, CObject*) {
  switch (hint) {
    case 14:
    case 30:
      ClearCaches(0);
      break;
    case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 17: case 18: case 19: case 20: case 21: case 23:
    case 27: case 28: case 29:
      return;
    default:
      break;
  }
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}
