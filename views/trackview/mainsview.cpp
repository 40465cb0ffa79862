#include "views/trackview/mainsview.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "app/document/korvantadoc.h"
#include "app/shell/valuehelpers.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/mix/fxbus.h"
#include "base/filesection.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/transport_services.h"
#include "midi/transportedit.h"
#include "platform/ui/gdi.h"
#include "platform/ui/splitter.h"
#include "views/trackview/strips/tvauxstrip.h"
#include "views/trackview/strips/tvmainstrip.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {
constexpr int kBusKind = 1;
constexpr UINT kIdCmdSnap = 33329;
constexpr UINT kIdCmdGrowAll = 33738;
constexpr UINT kIdCmdShrinkAll = 33739;
constexpr UINT kIdCmdGrowCurrent = 33743;
constexpr UINT kIdCmdShrinkCurrent = 33742;

void RegisterBusStrings() {
  static const StringTableEntry kStrings[] = {{CMainsView::kAuxNameString, "Aux-Bus %d"},
                                              {CCmdMoveStrip::kNameString, "Ziehen und verschieben"}};
  static const bool once = (kv::RegisterStringTable(nullptr, kStrings), true);
  (void)once;
}

// The record's fields, little-endian whatever the machine.
void PutI32(CFile* file, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                         static_cast<BYTE>(v >> 24)};
  file->Write(bytes, 4);
}

// Reads one field when it lies before `limit`; FALSE (nothing read) otherwise.
BOOL GetI32(CFile* file, ULONGLONG limit, std::int32_t* out) {
  if (file->GetPosition() + 4 > limit) return FALSE;
  BYTE b[4] = {};
  if (file->Read(b, 4) != 4) return FALSE;
  *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return TRUE;
}

ULONGLONG SectionEnd(const CFileSection& section) {
  return static_cast<ULONGLONG>(section.GetStart()) + static_cast<ULONGLONG>(section.GetLength());
}

bool TransportRuns(CKorvantaDoc* document) {
  const auto& transport = kv::midi::TransportServices();
  return document != nullptr && document->GetSeq() != nullptr && transport.GetActiveSeq() == document->GetSeq() &&
         (transport.IsRunning() || transport.IsRecording());
}
}  // namespace

IMPLEMENT_DYNCREATE(CMainsView, CTVBaseView)
BEGIN_MESSAGE_MAP(CMainsView, CTVBaseView)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_SETFOCUS()
ON_WM_CONTEXTMENU()
ON_COMMAND(kIdCmdSnap, OnSnapKey)
ON_COMMAND(kIdCmdGrowAll, OnGrowAll)
ON_COMMAND(kIdCmdShrinkAll, OnShrinkAll)
ON_COMMAND(kIdCmdGrowCurrent, OnGrowCurrent)
ON_COMMAND(kIdCmdShrinkCurrent, OnShrinkCurrent)
END_MESSAGE_MAP()

CMainsView::CMainsView() : CTVBaseView(kBusKind) {
  RegisterBusStrings();
  m_dwMeterLocation = 6;
}

CMainsView::~CMainsView() = default;

CKorvantaDoc* CMainsView::Document() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CView* CMainsView::DataPane() const {
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? frame->GetMainsDataView() : nullptr;
}

void CMainsView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  Rebuild(TRUE);
}

void CMainsView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
  CTVBaseView::OnUpdate(sender, hint, object);
  if ((hint == 14 && object == nullptr) || hint == 24)
    if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CMainsView::OnDraw(CDC* dc) {
  CTVBaseView::OnDraw(dc);
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  int y = m_rcClient.top;
  for (int n = m_nFirstVisible; n < GetStripCount(FALSE); ++n) y += ShownHeight(n);
  if (y + 1 >= m_rcClient.bottom) return;
  CGdiObject* old = dc->SelectStockObject(BLACK_PEN);
  dc->MoveTo(m_rcClient.left, y + 1);
  dc->LineTo(m_rcClient.right, y + 1);
  if (old != nullptr) dc->SelectObject(old);
}

// ---- strips ----

void CMainsView::Rebuild(BOOL keep) {
  CKorvantaDoc* document = Document();
  CTransportEditGuard guard(document != nullptr ? document->GetSeq() : nullptr);
  SetStripsReady(FALSE);
  EnableMeters(FALSE);
  if (keep) KeepConnections();
  CTVStateManager* manager = GetStateManager();
  if (manager != nullptr)
    for (int n = manager->GetCount(kBusKind); n > 0; --n) {
      const StripStateMap& map = manager->GetCurrentSet().strips[kBusKind];
      if (map.size() == 0 || manager->Remove(kBusKind, map.KeyAt(0)) != S_OK) break;
    }
  DeleteAllStrips();
  m_scratch.SeekToBegin();
  BuildStrips(&m_scratch);
  if (manager != nullptr)
    for (int position = 0;; ++position) {
      CTVStripBase* strip = GetStrip(position, TRUE);
      StripState state;
      if (strip == nullptr || manager->GetState(kBusKind, position, &state) != S_OK) break;
      state.height = std::max<int>(kMinimisedHeight, strip->GetSize()->cy);
      state.shown = strip->IsShown();
      state.laneZoom = 1.0;
      state.sizeMode = strip->GetSizeMode();
      manager->SetState(kBusKind, position, &state);
    }
  if (keep) ReleaseKeptConnections();
  RebuildShownList();
  LayoutStrips(FALSE, 0, FALSE, 0);
  m_pActive = nullptr;
  m_pTopStrip = nullptr;
  UpdateScrollRange();
  if (TransportRuns(document) && GetSafeHwnd() != nullptr) SetTimer(kIdRetryMeters, 2000);
  SetStripsReady(TRUE);
  // The data pane's rows follow the strips.
  if (CView* data = DataPane(); data != nullptr && data->GetSafeHwnd() != nullptr) data->Invalidate(TRUE);
}

CTVBusStrip* CMainsView::CreateMainStrip(int busIndex) { return AddBusStrip(kStripMainBus, busIndex); }
CTVBusStrip* CMainsView::CreateAuxStrip(int busIndex) { return AddBusStrip(kStripAuxBus, busIndex); }

CTVBusStrip* CMainsView::AddBusStrip(int kind, int busIndex) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  const bool main = kind == kStripMainBus;
  CTVBusStrip* strip = main ? static_cast<CTVBusStrip*>(new CTVMainStrip(busIndex, this, Document()))
                            : new CTVAuxStrip(busIndex, this, Document());
  strip->SetMeterShown(m_bMetersShown, FALSE);
  if (GetSafeHwnd() != nullptr) strip->CreateStrip(main ? "mainstrip" : "auxstrip", CRect(0, 0, main ? 100 : 0, 18), 0);
  int setting = -1;
  if (manager->GetNameWidth(kBusKind, &setting) == S_OK && setting > 0) strip->SetNameWidth(setting);
  const int position = manager->GetCount(kBusKind);
  StripState state;
  state.height = kMinimisedHeight;
  state.sizeMode = kSizeMinimized;
  if (manager->Insert(kBusKind, position, &state) != S_OK) {
    if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
    delete strip;
    return nullptr;
  }
  SetStrip(position, strip);
  return strip;
}

void CMainsView::ListStrips(std::vector<CStripInfo>* list) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || list == nullptr) return;
  for (int position : Positions()) {
    StripState state;
    auto* strip = dynamic_cast<CTVBusStrip*>(GetStrip(position, TRUE));
    if (strip == nullptr || manager->GetState(kBusKind, position, &state) != S_OK) break;
    CString name;
    strip->GetStripName(&name);
    CStripInfo info{strip->GetKindOfStrip() == kStripMainBus ? 3 : 4, position, name, state.shown};
    info.strip = strip;
    list->push_back(info);
  }
}

// The pane lists its strips by their list kinds (3 main, 4 aux), not by the pane's own kind.
void CMainsView::OnStripShownChanged(CTVStripBase* strip) {
  const int position = strip != nullptr ? GetStripPosition(strip, FALSE) : -1;
  if (position < 0) return;
  ApplyShownStates({CStripInfo{strip->GetKindOfStrip() == kStripMainBus ? 3 : 4, position, CString(), strip->IsShown()}});
}

int CMainsView::CountMainStrips() const {
  int count = 0;
  for (const auto& entry : m_strips) count += entry.second->GetKindOfStrip() == kStripMainBus ? 1 : 0;
  return count;
}

int CMainsView::CountAuxStrips() const {
  int count = 0;
  for (const auto& entry : m_strips) count += entry.second->GetKindOfStrip() == kStripAuxBus ? 1 : 0;
  return count;
}

CTVBusStrip* CMainsView::FindStripByKey(int key) const {
  const bool aux = key >= kAuxKey;
  const int kind = aux ? kStripAuxBus : kStripMainBus;
  const int index = key - (aux ? kAuxKey : kMainKey);
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  for (const auto& entry : m_strips)
    if (auto* strip = dynamic_cast<CTVBusStrip*>(entry.second))
      if (strip->GetKindOfStrip() == kind && strip->GetBusIndex() == index) return strip;
  return nullptr;
}

int CMainsView::StripAtY(int y) const {
  const int count = GetStripCount(TRUE);
  int row = ShownIndexToStrip(m_nFirstVisible);
  int bottom = 0;
  for (; row < count; ++row) {
    bottom += GetStripHeight(row);
    if (bottom > y) return row;
  }
  while (bottom <= y) {
    bottom += kMinimisedHeight;
    if (bottom > y) return row;
    ++row;
  }
  return row;
}

int CMainsView::ShownIndexToStrip(int n) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return 0;
  StripState state;
  int position = 0;
  if (n >= 0 && manager->GetNthShown(kBusKind, n, &state, &position) == S_OK) return position;
  return manager->GetCount(kBusKind);
}

void CMainsView::ToggleStripShown(int shownPosition) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  const int position = ShownIndexToStrip(shownPosition);
  StripState state;
  if (manager->BeginChange() != S_OK) return;
  if (manager->GetState(kBusKind, position, &state) != S_OK) {
    manager->CancelChange();
    return;
  }
  state.shown = state.shown ? FALSE : TRUE;
  if (manager->SetState(kBusKind, position, &state) != S_OK) {
    manager->CancelChange();
    return;
  }
  manager->CommitChange();
  if (CTVStripBase* strip = GetStrip(position, TRUE)) strip->SetShown(state.shown, FALSE);
  LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CMainsView::MoveStrip(int from, int to) {
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    std::vector<CTVStripBase*> order;
    for (auto& entry : m_strips) order.push_back(entry.second);
    const int count = static_cast<int>(order.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    CTVStripBase* moved = order[static_cast<std::size_t>(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    m_strips.clear();
    for (int i = 0; i < count; ++i) m_strips[i] = order[static_cast<std::size_t>(i)];
  }
  RebuildShownList();
  LayoutStrips(TRUE, 0, FALSE, FALSE);
}

// ---- layout and scrolling ----

void CMainsView::LayoutStrips(BOOL repaint, int, BOOL applyPendingTop, int updateNow) {
  RebuildShownList();
  CTVStateManager* manager = GetStateManager();
  if (GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (manager != nullptr && client.Width() >= 2) {
    const int topRow = ShownIndexToStrip(m_nFirstVisible);
    int y = m_rcClient.top;
    for (auto& [row, strip] : m_strips) {
      StripState state;
      if (manager->GetState(kBusKind, row, &state) != S_OK) break;
      if (strip->GetSafeHwnd() == nullptr) continue;
      const SIZE size{client.Width(), state.height};
      strip->SetSize(&size, state.sizeMode);
      if (row < topRow || !state.shown) {
        strip->ShowWindow(SW_HIDE);
        continue;
      }
      strip->SetWindowPos(nullptr, 0, y, client.Width(), state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      strip->LayoutControls();
      if (updateNow) strip->UpdateWindow();
      y += state.height;
    }
  }
  UpdateMeterRange();
  Invalidate(TRUE);
  if (updateNow) UpdateWindow();
  if (CView* data = DataPane(); data != nullptr && data->GetSafeHwnd() != nullptr) data->Invalidate(TRUE);
  if (applyPendingTop && m_pTopStrip != nullptr) {
    CTVStripBase* top = m_pTopStrip;
    m_pTopStrip = nullptr;
    ScrollToStrip(top, FALSE);
    LayoutStrips(TRUE, 0, FALSE, FALSE);
  }
  UpdateScrollRange();
  (void)repaint;
}

void CMainsView::UpdateScrollRange() {
  const int shown = GetStripCount(FALSE);
  const int max = std::max(0, shown - 1);
  m_nFirstVisible = std::clamp(m_nFirstVisible, 0, max);
  CScrollBar* bar = GetScrollBarCtrl(SB_VERT);
  if (bar == nullptr || bar->GetSafeHwnd() == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMax = max;
  info.nPage = 1;
  info.nPos = m_nFirstVisible;
  bar->SetScrollInfo(&info, TRUE);
}

BOOL CMainsView::OnScroll(UINT code, UINT position, BOOL doScroll) {
  const int top = m_nFirstVisible;
  const int row = ScrollTarget(code, position);
  if (row == top) return FALSE;
  m_nFirstVisible = std::max(0, row);
  if (CTVStateManager* manager = GetStateManager()) manager->SetFirstVisible(kBusKind, m_nFirstVisible);
  LayoutStrips(FALSE, 0, FALSE, 0);
  if (!doScroll) return TRUE;
  if (GetSafeHwnd() != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  UpdateScrollRange();
  return TRUE;
}

BOOL CMainsView::OnScrollBy(CSize size, BOOL doScroll) {
  if (size.cy == 0) return FALSE;
  return OnScroll((SB_THUMBPOSITION << 8) | 0xFF, static_cast<UINT>(std::max(0, m_nFirstVisible + size.cy)), doScroll);
}

void CMainsView::ScrollToRow(int row) {
  const int delta = row - m_nFirstVisible;
  if (delta == 0) return;
  if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
    splitter->DoScrollBy(this, CSize(0, delta), TRUE);
  else
    OnScrollBy(CSize(0, delta), TRUE);
}

void CMainsView::CenterActiveStrip() {
  if (m_pActive == nullptr) return;
  const int shown = GetStripPosition(m_pActive, TRUE);
  if (shown >= 0) ScrollToRow(CenteredTop(shown));
}

void CMainsView::OnVScroll(UINT code, UINT position, CScrollBar*) { OnScroll((code << 8) | 0xFF, position, TRUE); }
void CMainsView::OnHScroll(UINT code, UINT position, CScrollBar*) { OnScroll(0xFF00 | (code & 0xFF), position, TRUE); }

void CMainsView::OnSetFocus(CWnd* old) {
  CTVBaseView::OnSetFocus(old);
  if (CTrackViewFrame* frame = GetTrackViewFrame()) frame->SetActivePane(2, 0);
}

void CMainsView::OnSnapKey() {
  if (CTrackViewFrame* frame = GetTrackViewFrame())
    frame->PostMessage(WM_COMMAND, CTrackViewFrame::kIdSnap, reinterpret_cast<LPARAM>(m_hWnd));
}

void CMainsView::ScaleActive(float factor) {
  if (m_pActive == nullptr) return;
  const int position = GetStripPosition(m_pActive, FALSE);
  if (position >= 0) ScaleStripHeight(position, factor);
}

// ---- meters ----

void CMainsView::EnableMeters(BOOL on) {
  if (!on || !m_bStripsReady) {
    StopMeterTimer();
    for (auto& entry : m_strips) entry.second->ResetMeter();
    return;
  }
  if (IsMeterTimerRunning()) return;
  // The buses sound while the graph runs, while soft synths play and while a preview sounds.
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  CAudDocument* audio = seq != nullptr ? seq->m_pAudDoc : nullptr;
  KVComPtr<IAudFilterGraph> graph = audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  if ((m_bMetersShown && graph && !graph->IsStopped()) || (seq != nullptr && seq->GetSoftSynthOutputs().GetCount() > 0) ||
      (graph && !graph->IsPreviewIdle())) {
    StartMeterTimer();
    return;
  }
  for (auto& entry : m_strips) entry.second->ResetMeter();
}

void CMainsView::ToggleAllMeters() {
  EnableMeters(FALSE);
  for (auto& entry : m_strips) entry.second->SetMeterShown(m_bMetersShown, TRUE);
  EnableMeters(m_bMetersShown);
}

// ---- view state ----

BOOL CMainsView::SaveViewState(CFile* file, BOOL noStrips) {
  if (file == nullptr) return FALSE;
  const GUID tag = GUID_BusViewState;
  file->Write(&tag, sizeof tag);
  CFileSection record(file);
  record.BeginWrite();
  PutI32(file, kViewStateVersion);
  PutI32(file, m_bMetersShown);
  PutI32(file, static_cast<std::int32_t>(m_dwMeterEnable));
  PutI32(file, m_nMeterRange);
  PutI32(file, static_cast<std::int32_t>(m_dwMeterLocation));
  PutI32(file, static_cast<std::int32_t>(m_dwMeterOptions));
  CTVStateManager* manager = GetStateManager();
  int setting = -1;
  if (manager != nullptr) manager->GetNameWidth(kBusKind, &setting);
  PutI32(file, setting);
  CFileSection list(file);
  list.BeginWrite();
  const int count = noStrips ? 0 : static_cast<int>(m_strips.size());
  PutI32(file, count);
  if (manager == nullptr) return FALSE;
  for (auto& [position, base] : m_strips) {
    if (position >= count) break;
    auto* strip = dynamic_cast<CTVBusStrip*>(base);
    if (strip == nullptr) continue;
    PutI32(file, strip->GetKey());
    CFileSection own(file);
    own.BeginWrite();
    StripState state;
    if (manager->GetState(kBusKind, position, &state) == S_OK) {
      strip->SetShown(state.shown, FALSE);
      const SIZE size{strip->GetSize()->cx, state.height};
      strip->SetSize(&size, state.sizeMode);
    }
    if (!strip->SaveState(file)) {
      list.CancelWrite();
      record.EndWrite();
      return TRUE;
    }
    own.EndWrite();
  }
  list.EndWrite();
  record.EndWrite();
  return TRUE;
}

BOOL CMainsView::LoadViewState(CFile* file, int mode) {
  if (file == nullptr) return FALSE;
  const ULONGLONG at = file->GetPosition();
  GUID tag{};
  if (file->Read(&tag, sizeof tag) != sizeof tag) return FALSE;
  const ULONGLONG end = file->GetLength();
  if (tag == GUID_BusViewForeign) {
    // Its length counts its own four bytes.
    std::int32_t length = 0;
    if (!GetI32(file, end, &length)) return TRUE;
    const ULONGLONG left = end - file->GetPosition();
    if (length >= 4 && static_cast<ULONGLONG>(length - 4) <= left)
      file->Seek(length - 4, CFile::current);
    else
      file->Seek(0, CFile::end);
    return TRUE;
  }
  if (tag != GUID_BusViewState) return FALSE;
  CFileSection record(file);
  if (!record.BeginRead()) {
    file->Seek(0, CFile::end);
    return TRUE;
  }
  const ULONGLONG recordEnd = SectionEnd(record);
  const auto whole = static_cast<UINT>(recordEnd - at);
  std::vector<BYTE> bytes(whole);
  file->Seek(static_cast<LONGLONG>(at), CFile::begin);
  if (file->Read(bytes.data(), whole) != whole) return TRUE;
  m_scratch.SetLength(0);
  m_scratch.SeekToBegin();
  m_scratch.Write(bytes.data(), whole);
  m_scratch.SeekToBegin();
  m_nBlockFlag = mode;
  return TRUE;
}

void CMainsView::BuildStrips(CFile* file) {
  const bool empty = file == nullptr || file->GetPosition() >= file->GetLength();
  BOOL matched = FALSE;
  if (!empty) {
    GUID tag{};
    matched = file->Read(&tag, sizeof tag) == sizeof tag && tag == GUID_BusViewState ? TRUE : FALSE;
  }
  CKorvantaDoc* document = Document();
  CAudDocument* audio = document != nullptr && document->GetSeq() != nullptr ? document->GetSeq()->m_pAudDoc : nullptr;
  auto create = [&]() {
    const int mains = audio != nullptr ? audio->GetVirtualBusCount() : 0;
    for (int i = 0; i < mains; ++i) CreateMainStrip(i);
    IFxFactory* factory = nullptr;
    if (AudGetFxFactory(&factory) && factory != nullptr)
      for (int i = 0; i < factory->GetAuxBusCount(); ++i) CreateAuxStrip(i);
  };
  CFileSection record(file);
  if (!matched || !record.BeginRead()) {
    create();
    return;
  }
  const ULONGLONG limit = SectionEnd(record);
  std::int32_t version = 0;
  std::int32_t meters[5] = {};
  BOOL ok = GetI32(file, limit, &version);
  for (std::int32_t& value : meters) ok = ok && GetI32(file, limit, &value);
  if (ok) {
    m_bMetersShown = meters[0] != 0 ? TRUE : FALSE;
    DWORD enable = static_cast<DWORD>(meters[1]);
    ApplyAutomationMuteBit(&enable);
    m_dwMeterEnable = enable;
    m_nMeterRange = meters[2];
    m_dwMeterLocation = static_cast<DWORD>(meters[3]);
    m_dwMeterOptions = static_cast<DWORD>(meters[4]);
  }
  std::int32_t setting = 0;
  if (ok && version > 5 && GetI32(file, limit, &setting))
    if (CTVStateManager* manager = GetStateManager()) {
      manager->SetNameWidth(kBusKind, setting);
      RefreshNameWidth();
    }
  // The strips' saved states carry no names: they are named as new ones.
  create();
  if (!ok || version <= 1) return;
  CFileSection list(file);
  if (!list.BeginRead() || SectionEnd(list) > limit) return;
  const ULONGLONG listEnd = SectionEnd(list);
  std::int32_t count = 0;
  if (!GetI32(file, listEnd, &count) || count < 0) return;
  std::vector<CTVStripBase*> order;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t key = 0;
    if (!GetI32(file, listEnd, &key)) break;
    CTVBusStrip* strip = FindStripByKey(key);
    CFileSection own(file);
    if (strip == nullptr || !own.BeginRead() || SectionEnd(own) > listEnd) break;
    // The strip reads its state from its own bytes alone.
    const auto length = static_cast<UINT>(own.GetLength());
    std::vector<BYTE> bytes(length);
    if (length > 0 && file->Read(bytes.data(), length) != length) break;
    CMemFile section;
    if (length > 0) section.Write(bytes.data(), length);
    section.SeekToBegin();
    strip->LoadState(&section);
    if (std::find(order.begin(), order.end(), strip) == order.end()) order.push_back(strip);
  }
  if (order.size() != m_strips.size() || order.empty()) return;
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  m_strips.clear();
  for (std::size_t i = 0; i < order.size(); ++i) m_strips[static_cast<int>(i)] = order[i];
}

// ---- strip drag ----

BOOL CMainsView::BeginStripDrag(CTVStripBase*, POINT) {
  m_nDragState = 1;
  POINT point{0, 0};
  ::GetCursorPos(&point);
  if (GetSafeHwnd() != nullptr) {
    ScreenToClient(&point);
    SetCapture();
  }
  m_ptDragStart = point;
  return TRUE;
}

void CMainsView::TrackStripDrag() {
  if (m_nDragState != 0)
    ::SetCursor(::LoadCursorA(AfxGetResourceHandle(), "SPINCTRL_DRAG"));
  else
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CMainsView::ShowDropMarker(int row) {
  for (auto& [position, strip] : m_strips) strip->SetDropHighlight(position == row ? TRUE : FALSE);
}

void CMainsView::OnMouseMove(UINT flags, CPoint point) {
  if (m_nDragState == 1) {
    if (std::abs(point.x - m_ptDragStart.x) < kDragDistance && std::abs(point.y - m_ptDragStart.y) < kDragDistance)
      return;
    // The strip under the press is the one dragged, however far the first move went.
    m_nDragSource = StripAtY(m_ptDragStart.y);
    if (m_nDragSource >= GetStripCount(TRUE)) m_nDragSource = -1;
    if (m_nDragSource != -1) m_nDragState = 2;
  }
  if (m_nDragState == 2) {
    int y = point.y;
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    BOOL scrolled = FALSE;
    if (y < 0) {
      scrolled = splitter != nullptr ? splitter->DoScroll(this, MAKEWORD(0xFF, SB_LINEUP), TRUE)
                                     : OnScroll(MAKEWORD(0xFF, SB_LINEUP), 0, TRUE);
      y = 0;
    } else if (y >= m_rcClient.bottom && m_rcClient.bottom > 0) {
      scrolled = splitter != nullptr ? splitter->DoScroll(this, MAKEWORD(0xFF, SB_LINEDOWN), TRUE)
                                     : OnScroll(MAKEWORD(0xFF, SB_LINEDOWN), 0, TRUE);
      y = m_rcClient.bottom;
    }
    if (scrolled) {
      if (CView* data = DataPane(); data != nullptr && data->GetSafeHwnd() != nullptr) data->UpdateWindow();
      UpdateWindow();
    }
    ShowDropMarker(StripAtY(y));
  }
  CTVBaseView::OnMouseMove(flags, point);
}

// A button ends a drag: the capture goes; an armed drag just ends; a moving one removes its marker
// and, on button-up, moves the strip. FALSE when no drag was under way.
BOOL CMainsView::EndStripDrag(BOOL drop, CPoint point) {
  ::ReleaseCapture();
  ::ClipCursor(nullptr);
  if (m_nDragState == 1) {
    m_nDragState = 0;
    return TRUE;
  }
  if (m_nDragState != 2) return FALSE;
  ShowDropMarker(-1);
  m_nDragState = 0;
  if (drop && m_nDragSource >= 0) {
    const int target = StripAtY(point.y);
    if (target == m_nDragSource || target == -1) return TRUE;
    CCmdMoveStrip::Create(this, m_nDragSource, std::min(target, GetStripCount(FALSE) - 1));
  }
  m_nDragSource = -1;
  return TRUE;
}

void CMainsView::OnLButtonUp(UINT flags, CPoint point) {
  if (GetSafeHwnd() == nullptr || ::GetCapture() == nullptr) return;
  if (!EndStripDrag(TRUE, point)) CTVBaseView::OnLButtonUp(flags, point);
}

void CMainsView::OnLButtonDown(UINT, CPoint point) {
  if (GetSafeHwnd() == nullptr || ::GetCapture() == nullptr) return;
  if (!EndStripDrag(FALSE, point)) Default();
}

// ---- keys and timers ----

void CMainsView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (m_pActive != nullptr && m_pActive->OnStripKeyDown(key, repeat, flags)) {
    Default();
    return;
  }
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) {
    if (key == VK_ESCAPE || key == VK_DELETE) Default();
    return;
  }
  auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
  auto scroll = [&](UINT code) {
    if (splitter != nullptr)
      splitter->DoScroll(this, MAKEWORD(0xFF, code), TRUE);
    else
      OnScroll(MAKEWORD(0xFF, code), 0, TRUE);
  };
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT: {
      const int focusIndex = FocusIndexOf(GetStrip(m_nFirstVisible, FALSE));
      scroll(key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN);
      if (CTVStripBase* next = GetStrip(m_nFirstVisible, FALSE); next != nullptr && focusIndex >= 0) {
        SetActiveStrip(next);
        FocusControlAt(next, focusIndex);
      }
      break;
    }
    case VK_HOME:
      scroll(SB_TOP);
      break;
    case VK_END:
      scroll(SB_BOTTOM);
      break;
    default:
      break;
  }
  Default();
}

void CMainsView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (m_pActive != nullptr) m_pActive->OnStripKeyUp(key, repeat, flags);
  Default();
}

void CMainsView::OnTimer(UINT_PTR id) {
  if (id == kIdRetryMeters) return;
  if (id == 3) {
    KillTimer(3);
    return;
  }
  Default();
}

// ---- the undo step ----

BOOL CCmdMoveStrip::Create(CMainsView* pane, int from, int to) {
  CKorvantaDoc* document = pane != nullptr ? dynamic_cast<CKorvantaDoc*>(pane->GetDocument()) : nullptr;
  if (document == nullptr) return FALSE;
  auto* action = new CCmdMoveStrip(pane, from, to);
  if (!action->Redo()) {
    delete action;
    return FALSE;
  }
  if (!document->GetUndoHistory().Add(action)) {
    action->Undo();
    delete action;
    return FALSE;
  }
  return TRUE;
}

std::string CCmdMoveStrip::GetName() { return kv::undo::ResourceName(kNameString, "Ziehen und verschieben"); }

BOOL CCmdMoveStrip::Redo() {
  CKorvantaDoc* document = dynamic_cast<CKorvantaDoc*>(m_pPane->GetDocument());
  CTransportEditGuard guard(document != nullptr ? document->GetSeq() : nullptr);
  m_pPane->MoveStrip(m_nFrom, m_nTo);
  m_state = kDone;
  return TRUE;
}

BOOL CCmdMoveStrip::Undo() {
  CKorvantaDoc* document = dynamic_cast<CKorvantaDoc*>(m_pPane->GetDocument());
  CTransportEditGuard guard(document != nullptr ? document->GetSeq() : nullptr);
  m_pPane->MoveStrip(m_nTo, m_nFrom);
  m_state = kUndone;
  return TRUE;
}
