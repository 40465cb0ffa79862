#include "views/trackview/mainsdataview.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <variant>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/evtsel.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "app/undo/undoaction.h"
#include "audio/base/audenginedoc.h"
#include "automation/automation.h"
#include "app/framework/appregkey.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/envelopetool.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/strips/tvbusstrip.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNCREATE(CMainsDataView, CView)

BEGIN_MESSAGE_MAP(CMainsDataView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETCURSOR()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_CANCELMODE()
ON_WM_MOUSELEAVE()
ON_WM_KEYDOWN()
ON_WM_CONTEXTMENU()
ON_COMMAND_RANGE(CMainsDataView::kFirstEnvelopeId, CMainsDataView::kLastEnvelopeId, OnEnvelopeCommand)
ON_UPDATE_COMMAND_UI_RANGE(CMainsDataView::kFirstEnvelopeId, CMainsDataView::kLastEnvelopeId, OnEnvelopeUpdate)
END_MESSAGE_MAP()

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

CMainsDataView::CMainsDataView() {
  CAppRegKey key("Track View", FALSE);
  m_bUseMinClipWidth = static_cast<LONG>(key.GetDword("UseMinClipWidth", 0)) > 0 ? TRUE : FALSE;
  m_nMinClipWidth = static_cast<LONG>(key.GetDword("MinClipWidth", 1));
}

CMainsDataView::~CMainsDataView() = default;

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
  CTrkEvtSelection* selection = Selection();
  for (CStream* stream : BusStreams(Document())) {
    if (stream->GetContentType() != CStream::kContentEnvelope) continue;
    stream->SetShown(show ? 1 : 0);
    // A hidden envelope keeps no selected events, in the document's selection nor in its nodes.
    if (!show && selection != nullptr && selection->FindEvtSel(stream) != nullptr) selection->DeselectAllEvents(stream);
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
  CXTimeRulerView* ruler = Ruler();
  CTrackViewFrame* frame = GetFrame();
  if (ruler != nullptr && frame != nullptr && frame->GetShowMeasureLines()) {
    CSeq* seq = document->GetSeq();
    DrawMeasureLines(dc, seq != nullptr ? seq->GetMeterMap() : nullptr, client, m_tOrigin,
                     m_tOrigin + ruler->XToTime(client.Width()));
  }
  if (m_tNow >= m_tOrigin) DrawNowLine(dc, m_tNow);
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
  const std::vector<CStream*> streams = BusStreams(document);
  // The selected time range is dotted under the row's envelopes when one of them has selected events.
  CTrkEvtSelection* selection = Selection();
  const bool selected = selection != nullptr && std::any_of(streams.begin(), streams.end(), [&](CStream* stream) {
    const CEvtSel* events = IsShownEnvelope(stream) && StreamKey(stream) == key ? selection->FindEvtSel(stream) : nullptr;
    return events != nullptr && events->GetRanges().GetCount() > 0;
  });
  if (selected && seq != nullptr) {
    CXTime startBase(seq->GetTimeConverter()), startOffset(startBase), endBase(startBase), endOffset(startBase);
    selection->GetTimeRangeParts(&startBase, &startOffset, &endBase, &endOffset);
    kv::trackview::BusEnvelopePainter band(view, RGB(0, 0, 0), FALSE);
    band.DrawSelectionBand(dc, row, startBase.GetUTicks() + startOffset.GetUTicks(),
                           endBase.GetUTicks() + endOffset.GetUTicks(), RowsHeight(FirstShownRow()));
  }
  for (CStream* stream : streams) {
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

void CMainsDataView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
  switch (hint) {
    case 13: {
      // While playing the sequence's time, else the ruler's.
      CKorvantaDoc* document = Document();
      CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
      CXTimeRulerView* ruler = Ruler();
      LONGLONG now = m_tNow;
      if (g_bPlaying && seq != nullptr) now = seq->GetNowTime().GetUTicks();
      else if (ruler != nullptr) now = ruler->GetNowTime();
      if (now == m_tNow || GetSafeHwnd() == nullptr) {
        m_tNow = now;
        return;
      }
      // The now line is drawn by inverting, so the old one is inverted away first.
      CClientDC dc(this);
      if (m_tNow >= m_tOrigin) DrawNowLine(&dc, m_tNow);
      m_tNow = now;
      if (m_tNow >= m_tOrigin) DrawNowLine(&dc, m_tNow);
      return;
    }
    case 14:
      if (m_nBusy.load() != 0) return;
      ClearCaches(0);
      break;
    case 30:
      ClearCaches(0);
      break;
    case 16:
      // A stream made or taken out: its caches go (a cache never outlives its stream).
      if (const auto* hintObject = dynamic_cast<const CHintObject*>(object))
        if (const auto* ref = std::get_if<kv::hint::StreamRef>(&hintObject->GetPayload())) DropCaches(ref->stream);
      break;
    case 22:
      if (m_pTool != nullptr) m_pTool->OnUpdate(sender, hint, object);
      return;
    case 24:
      Recolour();
      break;
    case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 17: case 18: case 19: case 20: case 21: case 23:
    case 27: case 28: case 29:
      return;
    default:
      break;
  }
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

// ---- the pane's window ----

int CMainsDataView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  if (!m_dropTarget.Register(this)) return -1;
  GetClientRect(&m_rcClient);
  return 0;
}

void CMainsDataView::OnDestroy() {
  m_dropTarget.Revoke();
  CView::OnDestroy();
  ::DragAcceptFiles(m_hWnd, FALSE);
}

void CMainsDataView::OnSize(UINT, int, int) {
  Default();
  GetClientRect(&m_rcClient);
}

// Double clicks reach the tool; the pane paints its own background and sets the cursor itself.
BOOL CMainsDataView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr, nullptr);
  cs.style |= WS_CLIPSIBLINGS;
  return CView::PreCreateWindow(cs);
}

void CMainsDataView::OnInitialUpdate() {
  CTrackViewFrame* frame = GetFrame();
  if (frame != nullptr) {
    if (m_pRuler == nullptr) m_pRuler = frame->GetTimeRuler();
    if (m_pStripsPane == nullptr) m_pStripsPane = frame->GetMainsView();
  }
  if (m_pStripsPane == nullptr) m_pStripsPane = m_pStrips;
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  m_tNow = seq != nullptr ? seq->GetNowTime().GetUTicks() : 0;
  if (m_pTool == nullptr) m_pTool = std::make_unique<CEnvelopeTool>(document, this);
  // The pane follows the ruler's left time, as the clips pane above it does.
  if (m_pRuler != nullptr) m_tOrigin = m_pRuler->GetLeftTime();
  CView::OnInitialUpdate();
}

CTrackViewFrame* CMainsDataView::GetFrame() { return dynamic_cast<CTrackViewFrame*>(GetParentFrame()); }

BOOL CMainsDataView::MovesNowOnClick(BOOL right) {
  CTrackViewFrame* frame = GetFrame();
  if (frame == nullptr) return FALSE;
  return right ? frame->GetSetNowOnRightClick() : frame->GetSetNowOnLeftClick();
}

CTVStateManager* CMainsDataView::Manager() const {
  CMainsView* strips = StripsPane();
  return strips != nullptr ? strips->GetStateManager() : nullptr;
}

CTrkEvtSelection* CMainsDataView::Selection() const {
  CKorvantaDoc* document = Document();
  CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

int CMainsDataView::GetRowCount() const {
  CMainsView* strips = StripsPane();
  return strips != nullptr ? strips->GetStripCount(TRUE) : 0;
}

int CMainsDataView::FirstShownRow() const {
  CMainsView* strips = StripsPane();
  return strips != nullptr ? std::max(0, strips->ShownIndexToStrip(strips->GetFirstVisible())) : 0;
}

// ---- rows ----

int CMainsDataView::RowsHeight(int n) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return 0;
  int height = 0;
  for (int row = 0; row < n; ++row) {
    StripState state;
    if (manager->GetState(1, row, &state) != S_OK) {
      height += kRowPastEndHeight;
      continue;
    }
    if (state.shown) height += state.height;
  }
  return height;
}

int CMainsDataView::YToRow(int y) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return 0;
  const int count = GetRowCount();
  int bottom = 0;
  for (int row = FirstShownRow(); row < count; ++row) {
    StripState state;
    if (manager->GetState(1, row, &state) != S_OK) return count;
    if (!state.shown) continue;
    bottom += state.height;
    if (y < bottom) return row;
  }
  return count;
}

void CMainsDataView::GetRowRect(int row, RECT* out) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr || out == nullptr) return;
  CRect client(0, 0, 0, 0);
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  const int first = FirstShownRow();
  StripState state;
  const int height = manager->GetState(1, row, &state) == S_OK ? (state.shown ? state.height : 0) : kRowPastEndHeight;
  const int top = row < first ? 0 : RowsHeight(row) - RowsHeight(first);
  *out = RECT{client.left, top, client.right, row < first ? 0 : top + height};
}

int CMainsDataView::GetShownRow(int position) {
  CMainsView* strips = StripsPane();
  return strips != nullptr ? strips->ShownIndexToStrip(position) : -1;
}

CTrack* CMainsDataView::GetTrackAt(int, int y) {
  CKorvantaDoc* document = Document();
  return document != nullptr && YToRow(y) < GetRowCount() ? document->GetMainsTrack() : nullptr;
}

CTrack* CMainsDataView::GetRowTrack(int) {
  CKorvantaDoc* document = Document();
  return document != nullptr ? document->GetMainsTrack() : nullptr;
}

CShapeCache* CMainsDataView::FindRowCache(int row, CStream* stream) {
  CMainsView* strips = StripsPane();
  std::list<CShapeCache>* caches = strips != nullptr ? RowCaches(StripKey(strips->GetStrip(row, TRUE))) : nullptr;
  if (caches == nullptr) return nullptr;
  for (CShapeCache& cache : *caches)
    if (cache.m_pStream == stream) return &cache;
  return nullptr;
}

const kv::trackview::BusNodeIndex* CMainsDataView::GetNodeIndex(const CShapeCache* cache) {
  const auto it = m_indexes.find(cache);
  return it != m_indexes.end() && it->second.Matches(cache) ? &it->second : nullptr;
}

bool CMainsDataView::GetRowCaches(int row, ShapeCacheList** caches, RECT* rect) {
  CMainsView* strips = StripsPane();
  std::list<CShapeCache>* list = strips != nullptr ? RowCaches(StripKey(strips->GetStrip(row, TRUE))) : nullptr;
  if (list == nullptr) return false;
  if (caches != nullptr) *caches = list;
  if (rect != nullptr) GetRowRect(row, rect);
  return true;
}

// From the stream's start to its end in the row of its bus, a pixel wider at the top and bottom.
void CMainsDataView::GetStreamRect(CStream* stream, RECT* out) {
  if (out == nullptr) return;
  *out = RECT{0, 0, 0, 0};
  CXTimeRulerView* ruler = Ruler();
  CMainsView* strips = StripsPane();
  const int key = StreamKey(stream);
  if (ruler == nullptr || strips == nullptr || key == kNoKey) return;
  CRect client(0, 0, 0, 0);
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  const LONGLONG start = stream->GetStart().GetUTicks();
  LONGLONG end = stream->GetEnd().GetUTicks();
  if (m_bUseMinClipWidth && end - start < (static_cast<LONGLONG>(m_nMinClipWidth) - 1) * kUTicksPerTick)
    end = start + static_cast<LONGLONG>(m_nMinClipWidth) * kUTicksPerTick;
  const LONGLONG visibleEnd = m_tOrigin + ruler->XToTime(client.Width());
  out->left = start < m_tOrigin ? 0 : ruler->TimeToX(start - m_tOrigin);
  out->right = end > visibleEnd ? client.Width() + 2 : ruler->TimeToX(end - m_tOrigin) + 1;
  for (int row = FirstShownRow(); row < GetRowCount(); ++row) {
    if (StripKey(strips->GetStrip(row, TRUE)) != key) continue;
    RECT r{};
    GetRowRect(row, &r);
    out->top = r.top - 1;
    out->bottom = r.bottom + 1;
    return;
  }
}

// ---- conversions ----

LONGLONG CMainsDataView::XToSample(int x) {
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  const CXTime t(seq != nullptr ? seq->GetTimeConverter() : nullptr, XTimeUTicks{XToTime(x, FALSE)});
  return t.GetSamples(nullptr, 0);
}

int CMainsDataView::SampleToX(LONGLONG sample) {
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  CXTime t(seq != nullptr ? seq->GetTimeConverter() : nullptr);
  t.SetSamples(sample, 0);
  CXTimeRulerView* ruler = Ruler();
  return ruler != nullptr ? ruler->TimeToX(t.GetUTicks() - m_tOrigin) : 0;
}

int CMainsDataView::TicksToPixels(int ticks) {
  CXTimeRulerView* ruler = Ruler();
  return ruler != nullptr ? ruler->TicksToPixels(ticks) : 0;
}

int CMainsDataView::PixelsToTicks(int pixels) {
  CXTimeRulerView* ruler = Ruler();
  return ruler != nullptr ? ruler->PixelsToTicks(pixels) : 0;
}

double CMainsDataView::YToValue(int row, int y) {
  RECT r{};
  GetRowRect(row, &r);
  if (r.bottom <= r.top) return 0.0;
  y = std::clamp<int>(y, r.top, r.bottom);
  return static_cast<double>(r.bottom - y) / static_cast<double>(r.bottom - r.top);
}

int CMainsDataView::ValueToY(int row, double value) {
  RECT r{};
  GetRowRect(row, &r);
  return r.bottom - static_cast<int>(static_cast<double>(r.bottom - r.top) * value + 0.5);
}

// ---- repainting ----

void CMainsDataView::InvalidateRange(int row, LONGLONG start, LONGLONG end, const RECT* validate, const RECT* inflate) {
  CXTimeRulerView* ruler = Ruler();
  if (GetSafeHwnd() == nullptr || ruler == nullptr) return;
  CRect r;
  GetRowRect(row, &r);
  CRect client;
  GetClientRect(&client);
  r.left = ruler->TimeToX(std::max(start, m_tOrigin) - m_tOrigin) - 2;
  r.right = ruler->TimeToX(std::min(end, m_tOrigin + ruler->XToTime(client.right)) - m_tOrigin) + 2;
  if (inflate != nullptr) {
    r.left -= inflate->left;
    r.top -= inflate->top;
    r.right += inflate->right;
    r.bottom += inflate->bottom;
  }
  InvalidateRect(&r, FALSE);
  if (validate != nullptr) ValidateRect(validate);
}

void CMainsDataView::InvalidateRow(int row, const RECT* validate) {
  if (GetSafeHwnd() == nullptr) return;
  CRect r;
  GetRowRect(row, &r);
  InvalidateRect(&r, FALSE);
  if (validate != nullptr) ValidateRect(validate);
}

void CMainsDataView::InvalidateKeyRow(int key) {
  CMainsView* strips = StripsPane();
  for (int row = 0; strips != nullptr && row < GetRowCount(); ++row)
    if (StripKey(strips->GetStrip(row, TRUE)) == key) InvalidateRow(row, nullptr);
}

void CMainsDataView::InvertRange(const ToolViewRange& range) {
  CXTimeRulerView* ruler = Ruler();
  if (GetSafeHwnd() == nullptr || ruler == nullptr) return;
  CClientDC dc(this);
  CRect r(ruler->TimeToX(range.start - m_tOrigin), range.top, ruler->TimeToX(range.end - m_tOrigin), range.bottom);
  r.NormalizeRect();
  dc.InvertRect(&r);
}

void CMainsDataView::DrawNowLine(CDC* dc, LONGLONG now) {
  CXTimeRulerView* ruler = Ruler();
  if (dc == nullptr || ruler == nullptr || GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int x = ruler->TimeToX(now - m_tOrigin);
  if (x < 0 || x > client.right) return;
  CRect line(x, 0, x + 1, client.bottom);
  dc->InvertRect(&line);
}

void CMainsDataView::Recolour() {
  const std::vector<CStream*> streams = BusStreams(Document());
  for (auto& [key, caches] : m_caches) {
    for (CShapeCache& cache : caches) {
      // Only streams still on the bus track are asked.
      if (std::find(streams.begin(), streams.end(), cache.m_pStream) == streams.end()) continue;
      CParamConnectionEnvelope* connection = cache.m_pStream->GetEnvelopeConnection();
      GUID parameter{};
      ULONG number = 0;
      if (connection == nullptr || FAILED(connection->GetParameterAttributes(&parameter, &number))) continue;
      cache.m_pStream->SetColor(static_cast<int>(CEnvelopeManager::GetParamColor(parameter, number)));
    }
  }
}

// ---- selection ----

void CMainsDataView::InvalidateSelectedEnvelopes() {
  CKorvantaDoc* document = Document();
  CTrack* buses = document != nullptr ? document->GetMainsTrack() : nullptr;
  CTrkEvtSelection* selection = Selection();
  if (buses != nullptr && selection != nullptr && selection->IsTrackSelected(buses->GetTrackIndex()))
    selection->ForEachSelectedStream(this, FALSE, -1);
}

int CMainsDataView::Visit(CSelection*, CStream* stream) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (track == nullptr || track->IsHidden() == 0 || GetSafeHwnd() == nullptr) return kVisitNext;
  RECT r{};
  GetStreamRect(stream, &r);
  InvalidateRect(&r, TRUE);
  return kVisitNext;
}

void CMainsDataView::DeselectAll() {
  if (CTrkEvtSelection* selection = Selection()) selection->DeselectAll();
  for (auto& [key, caches] : m_caches)
    for (CShapeCache& cache : caches) cache.DeselectAll();
}

void CMainsDataView::OnLButtonDown(UINT flags, CPoint point) {
  Default();
  ResetAutoScroll();
  m_hit = ToolViewHit(point, this);
  if (CTrackViewFrame* frame = GetFrame()) frame->ActivateBusPane();
  CXTimeRulerView* ruler = Ruler();
  if (ruler == nullptr) return;
  m_pRuler = ruler;
  if (m_pTool != nullptr && m_pTool->OnLButtonDown(this, flags, point.x, point.y)) return;
  ruler->m_nLineStepFactor = 7;
  m_nAnchorRow = YToRow(point.y);
  m_bRangeSelecting = (static_cast<USHORT>(::GetKeyState(VK_MENU)) & 0x8000u) != 0;
  if (m_bRangeSelecting || (flags & (MK_SHIFT | MK_CONTROL)) == 0) {
    DeselectAll();
    CKorvantaDoc* document = Document();
    if (CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr) holder->NotifyChanged(nullptr);
    Invalidate(TRUE);
  }
  if (!m_bRangeSelecting) return;
  const LONGLONG t = XToTime(point.x, FALSE);
  RECT row{};
  GetRowRect(m_nAnchorRow, &row);
  m_dragRange = ToolViewRange{t, t, row.top, row.bottom};
  SetCapture();
  UpdateWindow();
  SnapRange(&m_dragRange, 0);
  InvertRange(m_dragRange);
}

void CMainsDataView::OnMouseMove(UINT flags, CPoint point) {
  Default();
  m_lastMouse = point;
  CXTimeRulerView* ruler = Ruler();
  if (ruler == nullptr) return;
  m_pRuler = ruler;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = m_hWnd;
  ::TrackMouseEvent(&track);
  if (CTrackViewFrame* frame = GetFrame()) frame->ShowTimeInStatusBar(XToTime(std::max<int>(point.x, 0), FALSE));
  if (!m_bRangeSelecting) {
    if (m_pTool != nullptr) {
      ++m_nBusy;
      const BOOL taken = m_pTool->OnMouseMove(this, flags, point.x, point.y);
      --m_nBusy;
      if (taken) return;
    }
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  CRect client;
  GetClientRect(&client);
  if (client.PtInRect(point)) {
    ToolViewRange before = m_dragRange;
    ToolViewRange after{before.start, XToTime(std::max<int>(point.x, 0), FALSE), before.top, point.y};
    SnapRange(&before, 3);
    SnapRange(&after, 3);
    if (before.start == after.start && before.end == after.end && before.top == after.top &&
        before.bottom == after.bottom) {
      return;
    }
  }
  InvertRange(m_dragRange);
  AutoScroll(this, point, FALSE, FALSE, 24);
  ToolViewRange band{m_hit.time, XToTime(point.x, FALSE), m_hit.y, point.y};
  if (band.end < band.start) std::swap(band.start, band.end);
  if (band.bottom < band.top) std::swap(band.top, band.bottom);
  GetRowBand(&band, point.y);
  SnapRange(&band, 3);
  m_dragRange = band;
  InvertRange(m_dragRange);
}

void CMainsDataView::OnLButtonUp(UINT flags, CPoint point) {
  Default();
  m_lastMouse = point;
  CXTimeRulerView* ruler = Ruler();
  if (ruler == nullptr) return;
  m_pRuler = ruler;
  ruler->GetSnapGrid().InvalidatePointList();
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
  if (!m_bRangeSelecting && m_pTool != nullptr && m_pTool->OnLButtonUp(this, flags, point.x, point.y)) return;
  ruler->m_nLineStepFactor = 1;
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
  if (!g_bPlaying && !m_bRangeSelecting && !shift && !ctrl && seq != nullptr) {
    const LONGLONG t = XToTime(point.x, TRUE);
    if (t != seq->GetNowTime().GetUTicks() && MovesNowOnClick(FALSE)) ruler->SetNow(t);
  }
  if (::GetCapture() != nullptr && m_bRangeSelecting) {
    ::ReleaseCapture();
    // The rubber band goes; the selected envelopes are drawn anew with their selection.
    InvertRange(m_dragRange);
    CRect client;
    GetClientRect(&client);
    const int y = std::clamp<int>(point.y, 0, client.bottom);
    // The band's times rounded outward to the grid.
    ToolViewRange band{std::max<LONGLONG>(m_hit.time, 0), std::max<LONGLONG>(XToTime(point.x, FALSE), 0), m_hit.y, y};
    if (band.end < band.start) std::swap(band.start, band.end);
    if (band.bottom < band.top) std::swap(band.top, band.bottom);
    SnapRange(&band, 3);
    if (band.end < band.start) band.end = band.start;
    m_dragRange = band;
    CTrkEvtSelection* selection = Selection();
    const int last = std::min(std::max(m_nAnchorRow, YToRow(y)), GetRowCount() - 1);
    for (int row = std::min(m_nAnchorRow, YToRow(y)); selection != nullptr && row <= last; ++row) {
      std::vector<CStream*> streams;
      if (!GetRowStreams(row, &streams)) continue;
      for (CStream* stream : streams)
        if (IsShownEnvelope(stream)) selection->SelectAllEvents(stream);
    }
    if (selection != nullptr && seq != nullptr) {
      const CXTime start(seq->GetTimeConverter(), XTimeUTicks{band.start});
      const CXTime end(seq->GetTimeConverter(), XTimeUTicks{band.end});
      selection->SetTimeRange(&start, &end, TRUE);
    }
    InvalidateSelectedEnvelopes();
    if (CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr) holder->NotifyChanged(this);
  }
  OnCancelMode();
}

void CMainsDataView::OnCancelMode() {
  Default();
  if (CXTimeRulerView* ruler = Ruler()) ruler->m_nLineStepFactor = 1;
  m_bRangeSelecting = FALSE;
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
}

void CMainsDataView::OnMouseLeave() {
  if (auto* tool = dynamic_cast<CEnvelopeTool*>(m_pTool.get())) tool->OnMouseLeave();
  Default();
}

void CMainsDataView::OnRButtonDown(UINT flags, CPoint point) {
  if (m_pTool != nullptr && Ruler() != nullptr && m_pTool->OnRButtonDown(this, flags, point.x, point.y)) return;
  Default();
}

void CMainsDataView::OnRButtonUp(UINT, CPoint point) {
  CXTimeRulerView* ruler = Ruler();
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (ruler != nullptr && seq != nullptr && !g_bPlaying && MovesNowOnClick(TRUE)) {
    m_pRuler = ruler;
    const LONGLONG t = XToTime(point.x, TRUE);
    if (t != seq->GetNowTime().GetUTicks()) ruler->SetNow(t);
  }
  Default();
}

void CMainsDataView::OnLButtonDblClk(UINT flags, CPoint point) {
  if (m_pTool != nullptr && Ruler() != nullptr) m_pTool->OnLButtonDblClk(this, flags, point.x, point.y);
  Default();
}

void CMainsDataView::OnKeyDown(UINT, UINT, UINT) {
  // The frame handles the keys.
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
}

// ---- scrolling ----

BOOL CMainsDataView::OnScroll(UINT code, UINT position, BOOL doScroll) {
  return ScrollRequest(this, Ruler(), code, position, doScroll);
}

// ---- the envelope menu ----

CMenu* CMainsDataView::BuildContextMenu(CPoint client) {
  const int row = YToRow(client.y);
  CMainsView* strips = StripsPane();
  if (strips == nullptr || row < 0 || row >= GetRowCount()) return nullptr;
  const int key = StripKey(strips->GetStrip(row, TRUE));
  if (key == kNoKey) return nullptr;
  if (m_menu.GetSafeHmenu() != nullptr) m_menu.DestroyMenu();
  if (!m_menu.LoadMenu(kContextMenu)) return nullptr;
  CMenu* popup = m_menu.GetSubMenu(0);
  CMenu envelopes;
  if (popup == nullptr || !envelopes.CreatePopupMenu()) return nullptr;
  CKorvantaDoc* document = Document();
  m_nContextKey = key;
  m_pContextTrack = document != nullptr ? document->GetMainsTrack() : nullptr;
  if (m_pEnvelopes == nullptr) m_pEnvelopes = std::make_unique<CEnvelopeManager>(document);
  m_pEnvelopes->BuildBusMenu(m_pContextTrack, KeyToBusIndex(key), key >= CMainsView::kAuxKey, envelopes,
                             kFirstEnvelopeId);
  CString text;
  popup->GetMenuString(kEnvelopesItem, text, MF_BYCOMMAND);
  // The item keeps its text and holds the envelope menu from now on.
  popup->ModifyMenu(kEnvelopesItem, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(envelopes.Detach()), text);
  return popup;
}

void CMainsDataView::OnContextMenu(CWnd*, CPoint screen) {
  if (::GetCapture() != nullptr) return;
  CPoint client = screen;
  ScreenToClient(&client);
  CMenu* popup = BuildContextMenu(client);
  if (popup == nullptr) return;
  const UINT id = static_cast<UINT>(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
  if (id >= kFirstEnvelopeId && id <= kLastEnvelopeId) {
    OnEnvelopeCommand(id);
  } else if (id != 0) {
    if (CWnd* frame = GetParentFrame()) frame->SendMessage(WM_COMMAND, id, 0);
  }
  if (m_pEnvelopes != nullptr) m_pEnvelopes->DestroyMenus();
  m_menu.DestroyMenu();
}

void CMainsDataView::OnEnvelopeUpdate(CCmdUI* cmd) { cmd->Enable(TRUE); }

void CMainsDataView::OnEnvelopeCommand(UINT id) {
  if (m_pEnvelopes == nullptr) return;
  CEnvelopeInfo effect;
  if (m_pEnvelopes->LookupPluginItem(id, &effect)) {
    m_pEnvelopes->RunPluginItem(effect, m_pContextTrack);
    ClearCaches(0);
    InvalidateKeyRow(m_nContextKey);
    return;
  }
  BusEnvelopeItem item;
  if (!m_pEnvelopes->LookupEnvelopeItem(id, &item)) return;
  CKorvantaDoc* document = Document();
  CStream* stream = CEnvelopeManager::FindBusEnvelope(m_pContextTrack, item);
  if (stream != nullptr && stream->GetEventCount() > 0) {
    CEnvelopeManager(document).ShowEnvelopes(stream->GetShown() == 0, m_pContextTrack, item);
  } else if (m_pContextTrack != nullptr && document != nullptr) {
    auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
    const bool done = stream != nullptr ? m_pEnvelopes->ShowEnvelope(stream, composite.get()) != FALSE
                                        : m_pEnvelopes->CreateEnvelope(m_pContextTrack, composite.get(), item) != nullptr;
    if (!done) {
      composite->UndoAndClear();
    } else if (composite->GetCount() > 0) {
      document->GetUndoHistory().Add(composite.release());
    }
  }
  ClearCaches(0);
  InvalidateKeyRow(m_nContextKey);
}
