#include "views/trackview/trackview.h"

#include <algorithm>
#include <cstdlib>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/script/kal.h"
#include "core/transport_services.h"
#include "platform/ui/afxole.h"
#include "platform/ui/app.h"
#include "platform/ui/splitter.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/trackviewres.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNCREATE(CTrackView, CTVBaseView)

BEGIN_MESSAGE_MAP(CTrackView, CTVBaseView)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_TIMER()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_SETFOCUS()
ON_WM_CONTEXTMENU()
ON_WM_RBUTTONUP()
ON_WM_DESTROY()
ON_MESSAGE(WM_DROPFILES, OnDropFilesMessage)
ON_COMMAND(CTrackView::kIdCmdZoomKey, OnZoomKey)
ON_COMMAND(CTrackView::kIdCmdSnap, OnSnapKey)
ON_COMMAND(CTrackView::kIdCmdCenterNow, OnCenterNowKey)
ON_COMMAND(CTrackView::kIdCmdTaller, OnTallerKey)
ON_COMMAND(CTrackView::kIdCmdShorter, OnShorterKey)
ON_COMMAND(CTrackView::kIdCmdGrowAll, OnGrowAll)
ON_COMMAND(CTrackView::kIdCmdShrinkAll, OnShrinkAll)
ON_COMMAND(CTrackView::kIdCmdGrowCurrent, OnGrowCurrent)
ON_COMMAND(CTrackView::kIdCmdShrinkCurrent, OnShrinkCurrent)
ON_COMMAND_RANGE(33734, 33737, OnIgnoredKeyId)
ON_COMMAND(33445, OnInsertAudioTrack)
ON_UPDATE_COMMAND_UI(33445, OnUpdateInsertAudio)
ON_COMMAND(33446, OnInsertMidiTrack)
ON_UPDATE_COMMAND_UI(33446, OnUpdateInsertMidi)
ON_COMMAND(32785, OnDeleteTracks)
ON_UPDATE_COMMAND_UI(32785, OnUpdateDeleteTracks)
ON_COMMAND(33520, OnHideTracks)
ON_UPDATE_COMMAND_UI(33520, OnUpdateHideTracks)
ON_COMMAND(32778, OnEditTrackProperties)
ON_UPDATE_COMMAND_UI(32778, OnUpdateTrackProperties)
END_MESSAGE_MAP()

namespace {
BOOL (*g_zoomKeyGuard)(CView*) = nullptr;
// The target of a run of ctrl-click toggles, one for the program.
BOOL g_toggleTarget = TRUE;

BOOL KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0 ? TRUE : FALSE; }
}  // namespace

void CTrackView::SetZoomKeyGuard(BOOL (*guard)(CView*)) { g_zoomKeyGuard = guard; }

CTrackView::CTrackView() : CTVBaseView(0) { m_dwMeterLocation = 2; }

CTrackView::~CTrackView() {
  StopMeterTimer();
  DeleteAllStrips();
}

CKorvantaDoc* CTrackView::Document() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CTrkEvtSelection* CTrackView::Selection() const {
  CKorvantaDoc* document = Document();
  CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

CView* CTrackView::ClipsPane() const {
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? frame->GetClipsView() : nullptr;
}

void CTrackView::Echo(const char* format, int a, int b) {
  CString text;
  text.Format(format, a, b);
  m_echoes.push_back(text);
  ScriptEcho(format, a, b);
}

void CTrackView::NotifySelection() {
  CKorvantaDoc* document = Document();
  if (CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr) holder->NotifyChanged(nullptr);
}

void CTrackView::PostToFrame(UINT id) {
  CTrackViewFrame* frame = GetTrackViewFrame();
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr)
    frame->PostMessage(WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(m_hWnd));
}

// ---- strips ----

CTVTrackStrip* CTrackView::TrackStrip(int row) const { return dynamic_cast<CTVTrackStrip*>(GetStrip(row, TRUE)); }

CTVTrackStrip* CTrackView::CreateStrip(int index, CTrack* track) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || track == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  CTVTrackStrip* strip = nullptr;
  if (track->GetPort() >= 0) {
    strip = new CTVMidiTrackStrip(this, track, index, Document());
  } else {
    strip = new CTVAudioTrackStrip(this, track, index, Document());
    strip->SetMeterShown(m_bMetersShown, FALSE);
    strip->SetMeterOptions(m_dwMeterOptions);
    strip->SetMeterRange(m_nMeterRange);
    strip->SetMeterEnable(m_dwMeterEnable);
    strip->SetMeterLocation(m_dwMeterLocation);
    strip->SetInputMeterShown(m_bInputMeters, FALSE);
    strip->SetInputMeterRange(m_nInputMeterRangeDb);
    strip->SetInputMeterLocation(m_nInputMeterLocation);
    strip->SetInputMeterMode(m_nInputMeterMode);
    strip->SetInputMeterStyle(m_nInputMeterStyle);
  }
  // Hidden until the layout puts it on screen: hiding it there would cost a repaint per strip.
  if (GetSafeHwnd() != nullptr) strip->CreateStrip(nullptr, RECT{0, 0, 100, kMinimisedHeight}, 0, FALSE);
  StripState state;
  state.shown = TRUE;
  state.laneZoom = 1.0;
  state.height = kMinimisedHeight;
  state.top = -1;
  state.sizeMode = 1;
  // A state the frame restored before the strips came is kept.
  StripState kept;
  if (manager->GetState(0, index, &kept) != S_OK && FAILED(manager->Insert(0, index, &state))) {
    if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
    delete strip;
    return nullptr;
  }
  SetStrip(index, strip);
  if (m_bCreatingAll) return strip;
  ShowCreated(index);
  return strip;
}

void CTrackView::ShowCreated(int index) {
  RebuildShownList();
  // The focus only: the current track stays what the document says.
  if (CTVStripBase* focus = GetStrip(index, FALSE)) CTVBaseView::SetActiveStrip(focus);
}

std::map<int, CTrack*> CTrackView::Tracks() const {
  if (CKorvantaDoc* document = Document()) return document->GetTrackMap();
  // A document of another kind: its sequence's ordinary tracks by key, as the track map holds them.
  std::map<int, CTrack*> tracks;
  auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
  if (CSeq* seq = base != nullptr ? base->GetSeq() : nullptr) {
    auto* children = seq->GetChildren();
    for (int i = 0; i < children->GetCount(); ++i) {
      CTrack* track = children->GetItem(i);
      if (!track->IsHidden()) tracks[track->GetId()] = track;
    }
  }
  return tracks;
}

BOOL CTrackView::HasTrack(int index) const {
  if (CKorvantaDoc* document = Document()) return document->GetTrackMap().count(index) != 0 ? TRUE : FALSE;
  return Tracks().count(index) != 0 ? TRUE : FALSE;
}

CBaseDocument* CTrackView::BaseDocument() const { return dynamic_cast<CBaseDocument*>(GetDocument()); }

void CTrackView::SyncTrackStates() {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  int last = -1;
  // The shown list, focus and layout once after the pass: per strip they are quadratic in the
  // tracks, and the end state is the same.
  m_bCreatingAll = TRUE;
  for (const auto& [index, track] : Tracks()) {
    if (index > kLastOrdinaryTrack || GetStrip(index, TRUE) != nullptr) continue;
    if (CreateStrip(index, track) != nullptr) last = index;
  }
  m_bCreatingAll = FALSE;
  if (last < 0) return;
  ShowCreated(last);
  LayoutStrips(FALSE, 0, FALSE, 0);
}

void CTrackView::Rebuild() {
  CTVStateManager* manager = GetStateManager();
  SetStripsReady(FALSE);
  EnableMeters(FALSE);
  DeleteAllStrips();
  m_nArmedStrips = 0;
  (void)manager;
  m_scratch.SeekToBegin();
  BuildStrips(&m_scratch);
  SetStripsReady(TRUE);
  LayoutStrips(FALSE, 0, FALSE, 0);
  UpdateScrollRange();
}

CTVTrackStrip* CTrackView::GetCurrentStrip() const {
  CBaseDocument* document = BaseDocument();
  if (document == nullptr) return nullptr;
  const int current = document->GetCurrentTrack();
  return current >= 0 && current < GetStripCount(TRUE) ? TrackStrip(current) : nullptr;
}

void CTrackView::OnInitialUpdate() {
  CTVBaseView::OnInitialUpdate();
  if (GetSafeHwnd() != nullptr) ::DragAcceptFiles(m_hWnd, TRUE);
  if ((m_nArmedStrips > 0 && m_bInputMeters) || m_bMetersShown) SetTimer(kIdRetryMeters, kRetryMetersMs);
  Rebuild();
}

// ---- update hints ----

void CTrackView::RepaintRow(int index) {
  if (CTVTrackStrip* strip = TrackStrip(index)) strip->InvalidateStrip();
}

void CTrackView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
  CTVBaseView::OnUpdate(sender, hint, object);
  if (GetStateManager() == nullptr) return;
  LONG value = -1;
  const kv::hint::Payload* payload = nullptr;
  if (auto* h = dynamic_cast<CHintObject*>(object)) {
    payload = &h->GetPayload();
    if (const LONG* v = std::get_if<LONG>(payload)) value = *v;
  }
  switch (hint) {
    case 6:
    case 7:
      if (value == -1) {
        BroadcastHint(static_cast<int>(hint));
      } else if (CTVTrackStrip* strip = TrackStrip(value)) {
        strip->OnUpdate(static_cast<int>(hint));
        strip->InvalidateStrip();
      }
      break;
    case 8:
    case 9:
    case 20:
      RepaintRow(value);
      BroadcastHint(static_cast<int>(hint));
      break;
    case 12:
      for (auto& entry : m_strips) entry.second->InvalidateStrip();
      break;
    case 14: {
      if (value == 2047) break;
      if (value == -1) {
        SyncTrackStates();
        break;
      }
      const auto tracks = Tracks();
      auto it = tracks.find(value);
      if (it != tracks.end() && GetStrip(value, TRUE) == nullptr && CreateStrip(value, it->second) != nullptr)
        LayoutStrips(FALSE, 0, FALSE, 0);
      break;
    }
    case 17:
      OnTrackRemoved(value);
      if (CBaseDocument* document = BaseDocument(); document != nullptr && document->GetCurrentTrack() == value)
        FixCurrentAfterRemoval(value);
      else
        FixCurrentTrack();
      break;
    case 18: {
      const int first = static_cast<std::int16_t>(value & 0xFFFF);
      const int delta = static_cast<std::int16_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF);
      OnTracksShifted(first, delta);
      break;
    }
    case 19:
      if (payload != nullptr)
        if (const auto* table = std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(payload);
            table != nullptr && *table != nullptr)
          OnTracksReordered((*table)->data());
      break;
    case 21: {
      const int now = static_cast<std::int16_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF);
      const int old = static_cast<std::int16_t>(value & 0xFFFF);
      RepaintRow(now);
      RepaintRow(old);
      break;
    }
    case 23:
      BroadcastHint(23);
      for (auto& entry : m_strips) entry.second->InvalidateStrip();
      break;
    default:
      break;
  }
  if ((hint == 17 || hint == 18 || hint == 19) && GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CTrackView::OnTrackRemoved(int index) {
  CTVStateManager* manager = GetStateManager();
  BOOL armed = FALSE;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    auto it = m_strips.find(index);
    if (it != m_strips.end()) {
      CTVStripBase* strip = it->second;
      if (auto* track = dynamic_cast<CTVTrackStrip*>(strip))
        armed = track->IsArmed() && track->GetKindOfStrip() == kStripAudioTrack ? TRUE : FALSE;
      m_strips.erase(it);
      if (strip == m_pActive) m_pActive = nullptr;
      if (strip == m_pTopStrip) m_pTopStrip = nullptr;
      if (strip == m_pResized) m_pResized = nullptr;
      if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
      delete strip;
    }
  }
  // Outside the strip lock: the meter timer's lock comes first.
  if (armed) OnStripDisarmed();
  // The state goes even when the track had no strip.
  if (manager != nullptr) manager->Remove(0, index);
  LayoutStrips(FALSE, 0, FALSE, 0);
}

void CTrackView::OnTracksShifted(int first, int delta) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || delta == 0) return;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    std::map<int, CTVStripBase*> moved;
    for (auto& [index, strip] : m_strips) {
      int key = index;
      if (delta > 0 && index >= first) key = index + delta;
      if (delta < 0 && index > first + delta) key = index + delta;
      moved[key] = strip;
      if (auto* track = dynamic_cast<CTVTrackStrip*>(strip)) track->SetTrackIndex(key);
    }
    m_strips.swap(moved);
  }
  manager->Shift(0, first, delta);
  LayoutStrips(FALSE, 0, FALSE, 0);
}

void CTrackView::OnTracksReordered(const short* table) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || table == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    std::map<int, CTVStripBase*> moved;
    for (auto& [index, strip] : m_strips) {
      const int key = index >= 0 && index < 2048 ? table[index] : index;
      moved[key] = strip;
      if (auto* track = dynamic_cast<CTVTrackStrip*>(strip)) track->SetTrackIndex(key);
    }
    m_strips.swap(moved);
  }
  manager->Reorder(0, table);
  LayoutStrips(FALSE, 0, FALSE, 0);
}

// ---- layout and scrolling ----

namespace {
// The row of the n-th shown strip: S_OK, else S_FALSE or an error.
HRESULT NthShownRow(CTVStateManager* manager, int n, int* row) {
  StripState state;
  return manager->GetNthShown(0, n, &state, row);
}
}  // namespace

// A scroll moves only the strips on screen before and after it; the full layout walks every
// strip, which a step through a long project cannot afford. Without a layout to start from it is
// the full one.
void CTrackView::ScrollStrips() {
  CTVStateManager* manager = GetStateManager();
  if (!m_bLaidOut || manager == nullptr || GetSafeHwnd() == nullptr) {
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    return;
  }
  CRect client;
  GetClientRect(&client);
  std::vector<std::pair<int, CTVStripBase*>> onScreen;
  int y = m_rcClient.top;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    for (std::size_t n = static_cast<std::size_t>(m_nFirstVisible); n < m_shown.size() && y < client.bottom; ++n) {
      CTVStripBase* strip = m_shown[n];
      StripState state;
      if (manager->GetState(0, strip->GetStripIndex(), &state) != S_OK) break;
      if (strip->GetSafeHwnd() == nullptr) continue;
      const SIZE size{client.Width(), state.height};
      strip->SetSize(&size, state.sizeMode);
      // Not redrawn one by one: the scroll repaints the pane and its strips at once.
      strip->SetWindowPos(nullptr, 0, y, client.Width(), state.height,
                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOREDRAW);
      strip->LayoutControls();
      onScreen.emplace_back(strip->GetStripIndex(), strip);
      y += state.height;
    }
    // Only strips that still are in the map under their row (one may have gone since).
    for (const auto& [row, strip] : m_onScreen) {
      auto it = m_strips.find(row);
      if (it == m_strips.end() || it->second != strip) continue;
      if (std::find(onScreen.begin(), onScreen.end(), std::pair{row, strip}) == onScreen.end() && strip->GetSafeHwnd() != nullptr)
        strip->ShowWindow(SW_HIDE);
    }
  }
  m_onScreen = std::move(onScreen);
  UpdateMeterRange();
  if (y < client.bottom) {
    const RECT rest{0, y, client.right, client.bottom};
    InvalidateRect(&rest, TRUE);
  }
  UpdateScrollRange();
}

void CTrackView::LayoutStrips(BOOL repaintClips, int clipsTop, BOOL applyPendingTop, int updateNow) {
  m_bLaidOut = FALSE;
  m_onScreen.clear();
  RebuildShownList();
  CTVStateManager* manager = GetStateManager();
  if (m_strips.empty() || GetSafeHwnd() == nullptr || manager == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (client.Width() <= 1) return;
  int topRow = 0;
  if (NthShownRow(manager, m_nFirstVisible, &topRow) != S_OK) topRow = 0;
  int y = m_rcClient.top;
  const int bottom = client.bottom;
  for (auto& [row, strip] : m_strips) {
    StripState state;
    if (manager->GetState(0, row, &state) != S_OK) break;
    if (strip->GetSafeHwnd() == nullptr) continue;
    const SIZE size{client.Width(), state.height};
    strip->SetSize(&size, state.sizeMode);
    if (row < topRow || !state.shown) {
      if (strip->IsWindowVisible()) strip->ShowWindow(SW_HIDE);
      continue;
    }
    if (y < bottom) {
      strip->SetWindowPos(nullptr, 0, y, client.Width(), state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      strip->LayoutControls();
      m_onScreen.emplace_back(row, strip);
      if (updateNow) strip->UpdateWindow();
    } else if (strip->IsWindowVisible()) {
      strip->ShowWindow(SW_HIDE);
    }
    y += state.height;
  }
  UpdateMeterRange();
  m_bLaidOut = TRUE;
  if (y < bottom) {
    const RECT rest{0, y, client.right, bottom};
    InvalidateRect(&rest, TRUE);
    if (updateNow) UpdateWindow();
  }
  if (repaintClips)
    if (CView* clips = ClipsPane(); clips != nullptr && clips->GetSafeHwnd() != nullptr) {
      CRect area;
      clips->GetClientRect(&area);
      area.top = clipsTop;
      clips->InvalidateRect(&area, FALSE);
    }
  if (applyPendingTop && m_pTopStrip != nullptr) {
    CTVStripBase* top = m_pTopStrip;
    m_pTopStrip = nullptr;
    ScrollToStrip(top, FALSE);
    LayoutStrips(TRUE, 0, FALSE, FALSE);
    return;
  }
  UpdateScrollRange();
}

void CTrackView::UpdateScrollRange() {
  CScrollBar* bar = GetScrollBarCtrl(SB_VERT);
  const int shown = GetStripCount(FALSE);
  const int max = std::max(0, shown - 1);
  m_nFirstVisible = std::clamp(m_nFirstVisible, 0, max);
  if (bar == nullptr || bar->GetSafeHwnd() == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = max;
  info.nPage = 1;
  info.nPos = m_nFirstVisible;
  bar->SetScrollInfo(&info, TRUE);
}

void CTrackView::SetFirstVisible(int row) { CTVBaseView::SetFirstVisible(row); }

BOOL CTrackView::OnScroll(UINT code, UINT position, BOOL doScroll) {
  const int top = m_nFirstVisible;
  const int row = ScrollTarget(code, position);
  const BOOL changed = doScroll && row != top ? TRUE : FALSE;
  if (!changed) {
    SetFirstVisible(top);
    return FALSE;
  }
  m_nFirstVisible = std::max(0, row);
  if (CTVStateManager* manager = GetStateManager()) manager->SetFirstVisible(0, m_nFirstVisible);
  ScrollStrips();
  if (GetSafeHwnd() != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  m_pTopStrip = nullptr;
  UpdateScrollRange();
  // The clips pane's rows follow the top row, whichever way the scroll came.
  if (CView* clips = ClipsPane(); clips != nullptr && clips->GetSafeHwnd() != nullptr) clips->Invalidate(FALSE);
  return TRUE;
}

BOOL CTrackView::OnScrollBy(CSize size, BOOL doScroll) {
  if (size.cy == 0) return FALSE;
  return OnScroll((SB_THUMBPOSITION << 8) | 0xFF, static_cast<UINT>(std::max(0, m_nFirstVisible + size.cy)), doScroll);
}

void CTrackView::ScrollToRow(int shownRow) {
  const int shown = GetStripCount(FALSE);
  const int target = std::clamp(shownRow, 0, std::max(0, shown));
  const int delta = target - m_nFirstVisible;
  if (delta == 0) return;
  auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
  if (splitter != nullptr)
    splitter->DoScrollBy(this, CSize(0, delta), TRUE);
  else
    OnScrollBy(CSize(0, delta), TRUE);
}

void CTrackView::OnVScroll(UINT code, UINT position, CScrollBar*) { OnScroll((code << 8) | 0xFF, position, TRUE); }

void CTrackView::OnHScroll(UINT code, UINT position, CScrollBar*) { OnScroll(0xFF00 | (code & 0xFF), position, TRUE); }

int CTrackView::RowAtY(int y) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return 0;
  int topRow = 0;
  if (NthShownRow(manager, m_nFirstVisible, &topRow) != S_OK) topRow = 0;
  for (auto it = m_strips.lower_bound(topRow); it != m_strips.end(); ++it) {
    StripState state;
    if (manager->GetState(0, it->first, &state) != S_OK) break;
    CTVStripBase* strip = it->second;
    if (!state.shown || strip->GetSafeHwnd() == nullptr || !strip->IsWindowVisible()) continue;
    CRect rect;
    strip->GetWindowRect(&rect);
    ScreenToClient(&rect);
    if (y >= rect.top && y < rect.bottom) return it->first;
  }
  return -1;
}

int CTrackView::VisibleRowOf(int row) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || row < 0) return 0;
  int shown = 0;
  for (int i = 0; i < row; ++i) {
    StripState state;
    if (manager->GetState(0, i, &state) != S_OK) return 0;
    if (state.shown) ++shown;
  }
  return shown;
}

int CTrackView::StripAtVisibleRow(int n) const {
  CTVStateManager* manager = GetStateManager();
  const int count = GetStripCount(TRUE);
  int row = -1;
  if (manager == nullptr || NthShownRow(manager, n, &row) != S_OK) return count;
  return row;
}

int CTrackView::LastRow() const { return m_strips.empty() ? -1 : m_strips.rbegin()->first; }

void CTrackView::OnDraw(CDC* dc) {
  CTVBaseView::OnDraw(dc);
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (auto it = m_strips.rbegin(); it != m_strips.rend(); ++it) {
    StripState state;
    if (manager->GetState(0, it->first, &state) != S_OK) return;
    if (!state.shown) continue;
    CTVStripBase* strip = it->second;
    if (strip->GetSafeHwnd() == nullptr || !strip->IsWindowVisible()) return;
    CRect rect;
    strip->GetWindowRect(&rect);
    ScreenToClient(&rect);
    CRect client;
    GetClientRect(&client);
    const int y = rect.bottom + 1;
    if (y >= client.top && y < client.bottom) {
      CGdiObject* old = dc->SelectStockObject(BLACK_PEN);
      dc->MoveTo(rect.left, y);
      dc->LineTo(rect.right, y);
      if (old != nullptr) dc->SelectObject(old);
    }
    return;
  }
}

void CTrackView::ApplySizeToAll(int, int cy) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (auto& [row, strip] : m_strips) {
    if (strip == m_pResized || !strip->IsTrackSelected()) continue;
    if (FAILED(manager->SetHeight(0, row, cy, 3))) break;
  }
}

void CTrackView::CenterActiveStrip() {
  CTVTrackStrip* strip = GetCurrentStrip();
  const int shown = strip != nullptr ? GetStripPosition(strip, TRUE) : -1;
  if (shown >= 0) ScrollToRow(CenteredTop(shown));
}

void CTrackView::ChangeHeights(UINT id) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || manager->BeginChange() != S_OK) return;
  CBaseDocument* document = BaseDocument();
  const int current = document != nullptr ? document->GetCurrentTrack() : -1;
  switch (id) {
    case kIdCmdGrowAll:
      GrowAll(0.2);
      break;
    case kIdCmdShrinkAll:
      ShrinkAll(0.2);
      break;
    case kIdCmdGrowCurrent:
    case kIdCmdShrinkCurrent:
      if (current >= 0 && current < GetStripCount(TRUE))
        ScaleStripHeight(current, id == kIdCmdGrowCurrent ? 1.1f : 0.9f);
      break;
    default:
      break;
  }
  manager->CommitChange();
}

// ---- meters ----

void CTrackView::EnableMeters(BOOL on) {
  if (!on || !m_bStripsReady) {
    StopMeterTimer();
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    for (auto& entry : m_strips) entry.second->ResetMeter();
    return;
  }
  if (IsMeterTimerRunning()) return;
  if (m_nArmedStrips > 0 && m_bInputMeters) {
    StartMeterTimer();
    return;
  }
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  const auto& transport = kv::midi::TransportServices();
  if (m_bMetersShown && seq != nullptr && transport.IsRunning() && transport.GetActiveSeq() == seq) {
    StartMeterTimer();
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  for (auto& entry : m_strips) entry.second->ResetMeter();
}

void CTrackView::OnSchedule(int) {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  if (m_nArmedStrips > 0 && m_bInputMeters)
    for (CTVStripBase* strip : m_shown)
      if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(strip)) audio->PollInputMeter();
  UpdateMeters();
}

void CTrackView::ToggleInputMeters() {
  EnableMeters(FALSE);
  m_bInputMeters = !m_bInputMeters;
  ForEachInputMeter([&](CTVTrackStrip* strip) { strip->SetInputMeterShown(m_bInputMeters, TRUE); });
  EnableMeters(m_bInputMeters || m_bMetersShown ? TRUE : FALSE);
}

void CTrackView::ForEachInputMeter(const std::function<void(CTVTrackStrip*)>& apply) {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  for (auto& entry : m_strips)
    if (auto* strip = dynamic_cast<CTVTrackStrip*>(entry.second); strip != nullptr && strip->HasInputMeter())
      apply(strip);
}

void CTrackView::SetInputMeterStyle(int style) {
  m_nInputMeterStyle = style;
  ForEachInputMeter([&](CTVTrackStrip* strip) { strip->SetInputMeterStyle(style); });
}

void CTrackView::SetInputMeterMode(int mode) {
  m_nInputMeterMode = mode;
  ForEachInputMeter([&](CTVTrackStrip* strip) { strip->SetInputMeterMode(mode); });
}

void CTrackView::SetInputMeterRange(int db) {
  m_nInputMeterRangeDb = db;
  ForEachInputMeter([&](CTVTrackStrip* strip) { strip->SetInputMeterRange(db); });
}

void CTrackView::UpdateInputMeterFlag() {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  if (m_strips.empty()) return;
  m_bInputMeters = FALSE;
  for (auto& entry : m_strips)
    if (entry.second->IsInputMeterShown()) m_bInputMeters = TRUE;
}

int CTrackView::OnStripArmed() {
  const int count = ChangeArmedCount(1);
  ApplyArmedMeters(TRUE);
  return count;
}

int CTrackView::OnStripDisarmed() {
  const int count = ChangeArmedCount(-1);
  ApplyArmedMeters(FALSE);
  return count;
}

BOOL CTrackView::StripsAreCurrent() {
  const auto tracks = Tracks();
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  for (auto& entry : m_strips) {
    auto* strip = dynamic_cast<CTVTrackStrip*>(entry.second);
    if (strip == nullptr) continue;
    auto it = tracks.find(entry.first);
    if (it == tracks.end() || it->second != strip->GetTrack()) return FALSE;
  }
  return TRUE;
}

int CTrackView::ChangeArmedCount(int delta) {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  m_nArmedStrips = std::max(0, m_nArmedStrips + delta);
  return m_nArmedStrips;
}

void CTrackView::ApplyArmedMeters(BOOL increased) {
  if (increased)
    EnableMeters(TRUE);
  else if (m_nArmedStrips < 1 && !m_bMetersShown)
    EnableMeters(FALSE);
}

void CTrackView::OnTimer(UINT_PTR id) {
  if (id == kIdRetryMeters) {
    KillTimer(kIdRetryMeters);
    EnableMeters(TRUE);
    return;
  }
  Default();
}

// ---- selection ----

void CTrackView::SelectTrack(int index, BOOL select) {
  CTrkEvtSelection* selection = Selection();
  if (selection != nullptr && HasTrack(index)) selection->SelectTrack(index, select);
}

BOOL CTrackView::IsTrackSelected(int index) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr || !HasTrack(index)) return FALSE;
  return selection->IsTrackSelectedEx(index, FALSE);
}

BOOL CTrackView::IsOtherTrackSelected(int index) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return FALSE;
  for (const auto& entry : Tracks())
    if (entry.first != index && selection->IsTrackSelectedEx(entry.first, FALSE)) return TRUE;
  return FALSE;
}

void CTrackView::OnStripClick(CTVStripBase* strip, UINT keys) {
  auto* clicked = dynamic_cast<CTVTrackStrip*>(strip);
  if (clicked == nullptr) return;
  const int index = clicked->GetTrackIndex();
  if (GetStrip(index, TRUE) == nullptr) return;
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  m_bRangeSelect = TRUE;
  if ((keys & MK_CONTROL) != 0) {
    ToggleTrackSelection(index, TRUE);
  } else if ((keys & MK_SHIFT) != 0) {
    SelectTrack(index, TRUE);
    Echo("(TrackSelect %d %d)", 1, index);
  } else {
    const BOOL wasSelected = IsTrackSelected(index);
    const BOOL only = wasSelected && !IsOtherTrackSelected(index);
    if (wasSelected) Echo("(TrackSelect %d %d)", 0, index);
    CXTime start, end;
    selection->GetStartTime(start);
    selection->GetEndTime(end);
    selection->DeselectAll();
    if (start.GetUTicks() != end.GetUTicks()) selection->SetTimeRange(&start, &end, FALSE);
    if (!only) {
      SelectTrack(index, TRUE);
      Echo("(TrackSelect %d %d)", 1, index);
    }
  }
  NotifySelection();
}

void CTrackView::ToggleTrackSelection(int index, BOOL newToggle) {
  if (newToggle) g_toggleTarget = IsTrackSelected(index) ? FALSE : TRUE;
  if (!HasTrack(index) || IsTrackSelected(index) == g_toggleTarget) return;
  Echo("(TrackSelect %d %d)", g_toggleTarget, index);
  SelectTrack(index, g_toggleTarget);
  NotifySelection();
  if (GetSafeHwnd() != nullptr) UpdateWindow();
}

void CTrackView::ToggleSelectAll() {
  CTrkEvtSelection* selection = Selection();
  CTVStateManager* manager = GetStateManager();
  if (selection == nullptr) return;
  selection->DeselectAll();
  if (!m_bAllSelected) {
    std::map<int, CTrack*> tracks;
    for (auto& [row, strip] : m_strips) {
      StripState state;
      auto* track = dynamic_cast<CTVTrackStrip*>(strip);
      if (manager == nullptr || manager->GetState(0, row, &state) != S_OK || !state.shown || track == nullptr ||
          track->GetTrack() == nullptr)
        continue;
      tracks[track->GetTrackIndex()] = track->GetTrack();
    }
    Echo("(TrackSelect %d %d)", 1, -1);
    for (const auto& entry : tracks) SelectTrack(entry.first, TRUE);
  }
  m_bAllSelected = m_bAllSelected ? FALSE : TRUE;
  if (CView* clips = ClipsPane(); clips != nullptr && clips->GetSafeHwnd() != nullptr) clips->Invalidate(FALSE);
  NotifySelection();
}

void CTrackView::BeginRangeSelect(POINT screenPoint) {
  m_nDragMode = 0;
  m_bRangeSelect = TRUE;
  POINT client = screenPoint;
  if (GetSafeHwnd() != nullptr) ScreenToClient(&client);
  m_nRangeLastRow = RowAtY(client.y);
  if (GetSafeHwnd() != nullptr) SetCapture();
}

void CTrackView::BeginTrackDrag() {
  m_nDragMode = 1;
  POINT point{0, 0};
  ::GetCursorPos(&point);
  if (GetSafeHwnd() != nullptr) ScreenToClient(&point);
  m_ptDragStart = point;
  if (GetSafeHwnd() != nullptr) SetCapture();
}

// The track strip selects by its number itself, after this (a press at x = 30 only drags).
BOOL CTrackView::BeginTrackSelectDrag(CTVStripBase*, POINT screenPoint) {
  BeginRangeSelect(screenPoint);
  // The pane's keys (pages, Home, End, Z) follow a click on its strips.
  if (GetSafeHwnd() != nullptr && ::GetFocus() != m_hWnd) SetFocus();
  return TRUE;
}

BOOL CTrackView::BeginStripDrag(CTVStripBase*, POINT) {
  BeginTrackDrag();
  return TRUE;
}

void CTrackView::TrackStripDrag() {
  if (m_nDragMode != 0)
    ::SetCursor(::LoadCursorA(AfxGetResourceHandle(), "SPINCTRL_DRAG"));
  else
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CTrackView::ShowDropMarker(int row) {
  for (auto& [index, strip] : m_strips)
    if (auto* track = dynamic_cast<CTVTrackStrip*>(strip)) track->SetMarker(index == row ? TRUE : FALSE);
}

BOOL CTrackView::AutoScroll(int* y) {
  auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
  CRect client;
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  BOOL scrolled = FALSE;
  if (*y < 0) {
    scrolled = splitter != nullptr ? splitter->DoScroll(this, (SB_LINEUP << 8) | 0xFF, TRUE)
                                   : OnScroll((SB_LINEUP << 8) | 0xFF, 0, TRUE);
  } else if (*y >= client.bottom && client.bottom > 0) {
    scrolled = splitter != nullptr ? splitter->DoScroll(this, (SB_LINEDOWN << 8) | 0xFF, TRUE)
                                   : OnScroll((SB_LINEDOWN << 8) | 0xFF, 0, TRUE);
    *y = client.bottom - 1;
  }
  if (scrolled) {
    if (CView* clips = ClipsPane(); clips != nullptr && clips->GetSafeHwnd() != nullptr) clips->UpdateWindow();
    if (GetSafeHwnd() != nullptr) UpdateWindow();
  }
  return scrolled;
}

void CTrackView::OnMouseMove(UINT flags, CPoint point) {
  if (m_nDragMode == 1) {
    if (std::abs(point.x - m_ptDragStart.x) < kDragDistance && std::abs(point.y - m_ptDragStart.y) < kDragDistance)
      return;
    m_nDragSource = RowAtY(m_ptDragStart.y);
    if (m_nDragSource != -1) m_nDragMode = 2;
    return;
  }
  if (m_nDragMode == 2) {
    int y = point.y;
    AutoScroll(&y);
    ShowDropMarker(RowAtY(y));
    return;
  }
  if (m_bRangeSelect) {
    int y = point.y;
    AutoScroll(&y);
    const int row = RowAtY(y);
    CTVStateManager* manager = GetStateManager();
    int topRow = 0;
    if (manager != nullptr && NthShownRow(manager, m_nFirstVisible, &topRow) != S_OK) topRow = 0;
    if (row != -1 && m_nRangeLastRow != -1 && row >= topRow && row < GetStripCount(TRUE) && row != m_nRangeLastRow &&
        manager != nullptr) {
      const int step = row > m_nRangeLastRow ? 1 : -1;
      BOOL changed = FALSE;
      for (int r = m_nRangeLastRow + step;; r += step) {
        StripState state;
        if (manager->GetState(0, r, &state) == S_OK && state.shown) {
          if (!IsTrackSelected(r)) changed = TRUE;
          SelectTrack(r, TRUE);
        }
        if (r == row) break;
      }
      if (changed) NotifySelection();
    }
    m_nRangeLastRow = row;
    return;
  }
  CTVBaseView::OnMouseMove(flags, point);
}

void CTrackView::OnLButtonUp(UINT flags, CPoint point) {
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) {
    ::ReleaseCapture();
    ::ClipCursor(nullptr);
    if (m_bRangeSelect) {
      m_bRangeSelect = FALSE;
    } else if (m_nDragMode == 1) {
      m_nDragMode = 0;
    } else if (m_nDragMode == 2) {
      ShowDropMarker(-1);
      m_nDragMode = 0;
      if (m_nDragSource != -1) {
        const int target = RowAtY(point.y);
        if (target != -1 && target != m_nDragSource) MoveTrack(m_nDragSource, target);
        m_nDragSource = -1;
      }
    } else {
      CTVBaseView::OnLButtonUp(flags, point);
    }
    return;
  }
  m_bRangeSelect = FALSE;
  CTVBaseView::OnLButtonUp(flags, point);
}

void CTrackView::CancelDrags() {
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) {
    ::ReleaseCapture();
    ::ClipCursor(nullptr);
  }
  m_bResizing = FALSE;
  m_pResized = nullptr;
  m_nResizedPosition = -1;
  if (m_nDragMode == 2) ShowDropMarker(-1);
  m_nDragMode = 0;
}

void CTrackView::OnCancelMode() {
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) CancelDrags();
}

// ---- current track ----

void CTrackView::SetActiveStrip(CTVStripBase* strip) {
  CTVBaseView::SetActiveStrip(strip);
  if (strip != nullptr) MakeStripCurrent(strip);
}

void CTrackView::MakeStripCurrent(CTVStripBase* strip) {
  CBaseDocument* document = BaseDocument();
  CTVStateManager* manager = GetStateManager();
  if (document == nullptr || manager == nullptr || strip == nullptr) return;
  if (CTVTrackStrip* current = GetCurrentStrip()) current->InvalidateStrip();
  const int shown = GetStripPosition(strip, TRUE);
  int row = -1;
  if (shown < 0 || NthShownRow(manager, shown, &row) != S_OK) return;
  if (row != document->GetCurrentTrack()) {
    strip->InvalidateStrip();
    document->SetCurrentTrack(row, TRUE);
  }
}

void CTrackView::FixCurrentTrack() {
  CBaseDocument* document = BaseDocument();
  CTVStateManager* manager = GetStateManager();
  if (document == nullptr || manager == nullptr) return;
  const int count = manager->GetCount(0);
  if (document->GetCurrentTrack() >= count) document->SetCurrentTrack(std::max(0, count - 1), FALSE);
  StripState state;
  if (manager->GetState(0, document->GetCurrentTrack(), &state) == S_OK && state.shown) return;
  MoveCurrentToShownNeighbour(document->GetCurrentTrack());
  if (m_pActive == nullptr) document->SetCurrentTrack(0, FALSE);
}

void CTrackView::FixCurrentAfterRemoval(int removed) {
  CBaseDocument* document = BaseDocument();
  if (document == nullptr) return;
  if (removed >= 0) MoveCurrentToShownNeighbour(removed);
  if (removed < 0 || m_pActive == nullptr) document->SetCurrentTrack(0, FALSE);
}

void CTrackView::MoveCurrentToShownNeighbour(int index) {
  CBaseDocument* document = BaseDocument();
  CTVStateManager* manager = GetStateManager();
  if (document == nullptr || manager == nullptr || index >= manager->GetCount(0)) return;
  auto shownAt = [&](int row) -> int {
    StripState state;
    if (GetStrip(row, TRUE) == nullptr || manager->GetState(0, row, &state) != S_OK) return -1;
    return state.shown ? 1 : 0;
  };
  int found = -1;
  for (int row = index - 1; row >= 0 && found < 0; --row) {
    const int shown = shownAt(row);
    if (shown < 0) break;
    if (shown > 0) found = row;
  }
  for (int row = index + 1; found < 0; ++row) {
    const int shown = shownAt(row);
    if (shown < 0) break;
    if (shown > 0) found = row;
  }
  if (found < 0) {
    CTVBaseView::SetActiveStrip(nullptr);
    return;
  }
  document->SetCurrentTrack(found, TRUE);
  CTVBaseView::SetActiveStrip(GetStrip(found, TRUE));
}

// ---- keys ----

void CTrackView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (m_pActive != nullptr && m_pActive->OnStripKeyDown(key, repeat, flags)) {
    Default();
    return;
  }
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) {
    if (key == VK_ESCAPE || key == VK_DELETE) CancelDrags();
    return;
  }
  auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
  auto scroll = [&](UINT code) {
    if (splitter != nullptr)
      splitter->DoScroll(this, (code << 8) | 0xFF, TRUE);
    else
      OnScroll((code << 8) | 0xFF, 0, TRUE);
  };
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT: {
      scroll(key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN);
      CBaseDocument* document = BaseDocument();
      CTVTrackStrip* current = GetCurrentStrip();
      if (document == nullptr || current == nullptr) break;
      const int focusIndex = FocusIndexOf(current);
      const int row = StripAtVisibleRow(m_nFirstVisible);
      if (row >= GetStripCount(TRUE)) break;
      document->SetCurrentTrack(row, TRUE);
      if (CTVTrackStrip* next = GetCurrentStrip()) {
        CTVBaseView::SetActiveStrip(next);
        FocusControlAt(next, focusIndex);
      }
      break;
    }
    case VK_INSERT:
      InsertTrack();
      break;
    case VK_HOME:
      scroll(SB_TOP);
      break;
    case VK_END:
      scroll(SB_BOTTOM);
      break;
    case VK_DELETE:
      DeleteSelectedEvents();
      break;
    default:
      break;
  }
  Default();
}

BOOL CTrackView::DeleteSelectedEvents() {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr || !selection->IsAnythingSelected() || !HasEditableTimeRange(selection)) return FALSE;
  return CCmdDelete::RunWithoutDialog(selection, FALSE);
}

// ---- the pane's own menu and dropped files ----

void CTrackView::OnContextMenu(CWnd* window, CPoint screen) {
  // A strip's right click brings its own menu; a drag in progress keeps the mouse.
  if (::GetCapture() != nullptr) return;
  const bool keyboard = screen.x == -1 && screen.y == -1;
  if (!keyboard && window != nullptr && window->GetSafeHwnd() != m_hWnd) return;
  RegisterTrackViewResources();
  CMenu menu;
  if (!menu.LoadMenu(kPaneMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  PruneMenu(popup->GetSafeHmenu());
  if (keyboard) {
    POINT corner{0, 0};
    ClientToScreen(&corner);
    screen = CPoint(corner);
  }
  // The commands go the main window's way: the active view (this pane) first, then the frame
  // and the document.
  CWnd* owner = AfxGetMainWnd();
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) owner = this;
  popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, owner);
}

void CTrackView::OnRButtonUp(UINT, CPoint) {
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) return;
  Default();
}

LRESULT CTrackView::OnDropFilesMessage(WPARAM wParam, LPARAM lParam) {
  // The clips pane places what was dropped, on the row under the pointer.
  CView* clips = ClipsPane();
  if (clips != nullptr && clips->GetSafeHwnd() != nullptr)
    clips->SendMessage(WM_DROPFILES, wParam, lParam);
  else
    ::DragFinish(reinterpret_cast<HDROP>(wParam));
  return 0;
}

void CTrackView::OnDestroy() {
  CTVBaseView::OnDestroy();
  ::DragAcceptFiles(m_hWnd, FALSE);
}

void CTrackView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (m_pActive != nullptr && m_pActive->OnStripKeyUp(key, repeat, flags)) return;
  if ((key == 0x5A || key == 0x7A) && m_bZoomKeyDown) {
    m_bZoomKeyDown = FALSE;
    if (g_zoomKeyGuard == nullptr || !g_zoomKeyGuard(ClipsPane())) PostToFrame(kIdZoomTool);
  }
}

void CTrackView::OnZoomKey() {
  if ((g_zoomKeyGuard != nullptr && g_zoomKeyGuard(ClipsPane())) || m_bZoomKeyDown) return;
  m_bZoomKeyDown = TRUE;
  PostToFrame(kIdZoomTool);
}

void CTrackView::OnSnapKey() { PostToFrame(CTrackViewFrame::kIdSnap); }

void CTrackView::OnCenterNowKey() {
  CTrackViewFrame* frame = GetTrackViewFrame();
  if (CXTimeRulerView* ruler = frame != nullptr ? frame->GetTimeRuler() : nullptr) ruler->CenterTime(ruler->GetNowTime());
}

void CTrackView::OnTallerKey() {
  PostToFrame(CTrackViewFrame::kIdTallerTracks);
  PostToFrame(CTrackViewFrame::kIdZoomInH);
}

void CTrackView::OnShorterKey() {
  PostToFrame(CTrackViewFrame::kIdSmallerTracks);
  PostToFrame(CTrackViewFrame::kIdZoomOutH);
}

void CTrackView::OnSetFocus(CWnd* old) {
  CTVBaseView::OnSetFocus(old);
  if (CTrackViewFrame* frame = GetTrackViewFrame()) frame->SetActivePane(1, 0);
}

// ---- view state ----

namespace {
struct Reader {
  CFile* file;
  bool ok = true;
  template <typename T>
  T Get(T fallback) {
    T value{};
    if (ok && file->Read(&value, sizeof value) == sizeof value) return value;
    ok = false;
    return fallback;
  }
};
}  // namespace

BOOL CTrackView::SaveViewState(CFile* file, BOOL toRegistry) {
  if (file == nullptr) return FALSE;
  auto put = [&](std::int32_t value) { file->Write(&value, 4); };
  const GUID tag = GUID_TrackViewState;
  file->Write(&tag, sizeof tag);
  const ULONGLONG lengthAt = file->GetPosition();
  put(0);
  put(kViewStateVersion);
  for (std::int32_t value : {static_cast<std::int32_t>(m_bMetersShown), static_cast<std::int32_t>(m_bInputMeters),
                             static_cast<std::int32_t>(m_dwMeterEnable), static_cast<std::int32_t>(m_nInputMeterMode),
                             static_cast<std::int32_t>(m_nMeterRange), static_cast<std::int32_t>(m_nInputMeterRangeDb),
                             static_cast<std::int32_t>(m_dwMeterLocation), static_cast<std::int32_t>(m_nInputMeterLocation),
                             static_cast<std::int32_t>(m_dwMeterOptions), static_cast<std::int32_t>(m_nInputMeterStyle)})
    put(value);
  put(m_bLinearEnvelopes);
  CTVStateManager* manager = GetStateManager();
  if (manager != nullptr) {
    int setting = -1;
    manager->GetNameWidth(0, &setting);
    put(setting);
    std::vector<std::pair<int, CTVTrackStrip*>> rows;
    if (!toRegistry)
      for (auto& [row, strip] : m_strips)
        if (auto* track = dynamic_cast<CTVTrackStrip*>(strip)) rows.emplace_back(row, track);
    put(static_cast<std::int32_t>(rows.size()));
    for (auto& [row, strip] : rows) {
      put(row);
      StripState state;
      if (manager->GetState(0, row, &state) == S_OK) {
        strip->SetShown(state.shown, FALSE);
        const SIZE size = *strip->GetSize();
        strip->SetSize(&size, state.sizeMode);
      }
      strip->SetFactor(1.0);
      strip->SaveState(file);
    }
  }
  const ULONGLONG end = file->GetPosition();
  const std::int32_t length = static_cast<std::int32_t>(end - lengthAt);
  file->Seek(static_cast<LONGLONG>(lengthAt), CFile::begin);
  put(length);
  file->Seek(static_cast<LONGLONG>(end), CFile::begin);
  return manager != nullptr ? TRUE : FALSE;
}

BOOL CTrackView::LoadViewState(CFile* file, int mode) {
  if (file == nullptr) return TRUE;
  const ULONGLONG at = file->GetPosition();
  GUID tag{};
  if (file->Read(&tag, sizeof tag) != sizeof tag || tag != GUID_TrackViewState) {
    file->Seek(static_cast<LONGLONG>(at), CFile::begin);
    return TRUE;
  }
  const ULONGLONG lengthAt = file->GetPosition();
  const ULONGLONG left = file->GetLength() > lengthAt ? file->GetLength() - lengthAt : 0;
  std::uint32_t length = 0;
  if (file->Read(&length, 4) != 4) {
    file->Seek(0, CFile::end);
    return TRUE;
  }
  // The length counts itself: below 4 or past the bytes there, the record cannot be trusted.
  if (length < 4 || length > left) {
    file->Seek(length < 4 ? static_cast<LONGLONG>(lengthAt + 4) : 0, length < 4 ? CFile::begin : CFile::end);
    return TRUE;
  }
  const UINT body = length - 4;
  if (mode != 0 && mode != 1) {
    file->Seek(static_cast<LONGLONG>(body), CFile::current);
    return TRUE;
  }
  std::vector<BYTE> bytes(body);
  if (body > 0 && file->Read(bytes.data(), body) != body) return TRUE;
  m_scratch.SetLength(0);
  m_scratch.SeekToBegin();
  if (body > 0) m_scratch.Write(bytes.data(), body);
  m_scratch.SeekToBegin();
  m_nBlockFlag = mode;
  return TRUE;
}

void CTrackView::BuildStrips(CFile* pending) {
  CTVStateManager* manager = GetStateManager();
  CBaseDocument* document = BaseDocument();
  const int current = document != nullptr ? document->GetCurrentTrack() : -1;
  const bool empty = pending == nullptr || pending->GetPosition() >= pending->GetLength();
  auto create = [&](bool scaled) {
    int height = 0;
    if (scaled && m_dStripScale > 0) height = static_cast<int>(GetClientHeight() * 0.03125 * m_dStripScale + 0.5);
    int created = 0, last = -1;
    m_bCreatingAll = TRUE;
    for (const auto& [index, track] : Tracks()) {
      if (index > kLastOrdinaryTrack || GetStrip(index, TRUE) != nullptr) continue;
      CTVTrackStrip* strip = CreateStrip(index, track);
      if (strip == nullptr) continue;
      ++created;
      last = index;
      if (height > 0 && manager != nullptr) {
        const SIZE size{strip->GetSize()->cx, height};
        strip->SetSize(&size, kSizeUser);
        manager->SetHeight(0, index, height, 3);
      }
    }
    m_bCreatingAll = FALSE;
    if (last >= 0) ShowCreated(last);
    return created;
  };
  auto focus = [&](int index) {
    RebuildShownList();
    if (CTVStripBase* strip = index >= 0 ? GetStrip(index, FALSE) : nullptr) CTVBaseView::SetActiveStrip(strip);
  };
  if (empty) {
    create(false);
    focus(current);
    return;
  }
  Reader in{pending};
  const int version = in.Get<std::int32_t>(0);
  std::int32_t settings[10];
  for (std::int32_t& value : settings) value = in.Get<std::int32_t>(0);
  if (in.ok) {
    m_bMetersShown = settings[0] != 0 ? TRUE : FALSE;
    m_bInputMeters = settings[1] != 0 ? TRUE : FALSE;
    m_dwMeterEnable = static_cast<DWORD>(settings[2]);
    m_nInputMeterMode = settings[3];
    m_nMeterRange = settings[4];
    m_nInputMeterRangeDb = settings[5];
    m_dwMeterLocation = static_cast<DWORD>(settings[6]);
    m_nInputMeterLocation = settings[7];
    m_dwMeterOptions = static_cast<DWORD>(settings[8]);
    m_nInputMeterStyle = settings[9];
  }
  const int created = create(true);
  if (!in.ok || version < 2) return;
  // The strip records, while the project's strips are the ones the record lists.
  std::vector<CTVTrackStrip*> applied;
  auto records = [&] {
    const int count = in.Get<std::int32_t>(-1);
    if (!in.ok || m_nBlockFlag != 0 || count != created) {
      in.ok = in.ok && m_nBlockFlag == 0 && count == created;
      return;
    }
    for (int i = 0; i < count; ++i) {
      const int index = in.Get<std::int32_t>(-1);
      CTVTrackStrip* strip = in.ok ? TrackStrip(index) : nullptr;
      if (strip == nullptr || !strip->LoadState(pending)) {
        in.ok = false;
        return;
      }
      applied.push_back(strip);
    }
  };
  if (version < 4) {
    records();
    if (version == 3 && in.ok) m_bLinearEnvelopes = in.Get<std::int32_t>(m_bLinearEnvelopes) != 0 ? TRUE : FALSE;
  } else {
    m_bLinearEnvelopes = in.Get<std::int32_t>(m_bLinearEnvelopes) != 0 ? TRUE : FALSE;
    const int setting = in.Get<std::int32_t>(-1);
    if (in.ok && manager != nullptr) manager->SetNameWidth(0, setting);
    if (in.ok) records();
  }
  // What the strips read goes to their states.
  if (manager != nullptr)
    for (CTVTrackStrip* strip : applied) {
      StripState state;
      const int row = strip->GetTrackIndex();
      if (manager->GetState(0, row, &state) != S_OK) break;
      state.shown = strip->IsShown();
      state.height = std::max<int>(kMinimisedHeight, strip->GetSize()->cy);
      state.laneZoom = 1.0;
      state.sizeMode = strip->GetSizeMode();
      manager->SetState(0, row, &state);
    }
  focus(std::max(0, current));
}
