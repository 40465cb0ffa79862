#include "views/trackview/tvbaseview.h"

#include <algorithm>
#include <set>
#include <thread>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/transport/neighbours.h"
#include "midi/widgetconnection.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"
#include "views/trackview/controls/tvcontrol.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNAMIC(CTVBaseView, CView)

BEGIN_MESSAGE_MAP(CTVBaseView, CView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {
constexpr double kMaxLaneZoom = 128.0;
constexpr UINT kResizeCursor = 30981;

// Every base view of the process; the transport's notifications walk it.
std::set<CTVBaseView*>& BaseViews() {
  static std::set<CTVBaseView*> views;
  return views;
}

CScheduleThread* g_testScheduler = nullptr;

BOOL ShiftDown() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? TRUE : FALSE; }
}  // namespace

void CTVBaseView::SetSchedulerForTesting(CScheduleThread* scheduler) { g_testScheduler = scheduler; }

CTVBaseView::CTVBaseView(int kind) : m_nKind(kind) {
  BaseViews().insert(this);
  kv::transportcmd::SetTrackViewTransportHandlers(&CTVBaseView::OnTransportStart, &CTVBaseView::OnTransportStop);
}

CTVBaseView::~CTVBaseView() {
  StopMeterTimer();
  DeleteAllStrips();
  BaseViews().erase(this);
  ReleaseKeptConnections();
}

CTrackViewFrame* CTVBaseView::GetTrackViewFrame() const {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent()) {
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(w)) return frame;
  }
  return nullptr;
}

CTVStateManager* CTVBaseView::GetStateManager() const {
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? frame->GetStateManager() : nullptr;
}

int CTVBaseView::GetDetailLevel() const {
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? std::clamp(frame->GetDetailLevel(), 0, 1) : 1;
}

int CTVBaseView::GetStripCount(BOOL all) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return 0;
  return all ? manager->GetCount(GetKind()) : manager->GetShownCount(GetKind());
}

BOOL CTVBaseView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = RegisterNamedWndClass("CTVBaseView", CS_DBLCLKS, nullptr, nullptr, nullptr);
  cs.style |= WS_CLIPCHILDREN;
  return CView::PreCreateWindow(cs);
}

void CTVBaseView::OnDraw(CDC* dc) {
  CRect rect;
  GetClientRect(&rect);
  dc->FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
}

BOOL CTVBaseView::OnScrollBy(CSize size, BOOL) {
  SetFirstVisible(m_nFirstVisible + size.cy);
  return TRUE;
}

// ---- strips ----

void CTVBaseView::SetStrip(int position, CTVStripBase* strip) {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  m_strips[position] = strip;
}

CTVStripBase* CTVBaseView::GetStrip(int index, BOOL byPosition) const {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  if (byPosition) {
    auto it = m_strips.find(index);
    return it != m_strips.end() ? it->second : nullptr;
  }
  if (index < 0 || index >= static_cast<int>(m_shown.size())) return nullptr;
  return m_shown[static_cast<std::size_t>(index)];
}

void CTVBaseView::SetActiveStripAt(int shownIndex) {
  if (CTVStripBase* strip = GetStrip(shownIndex, FALSE)) SetActiveStrip(strip);
}

int CTVBaseView::GetStripPosition(CTVStripBase* strip, BOOL shownOnly) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || strip == nullptr) return -1;
  int shown = 0;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) return -1;
    if (GetStrip(position, TRUE) == strip) {
      if (!shownOnly) return position;
      return state.shown ? shown : -1;
    }
    if (state.shown) ++shown;
  }
  return -1;
}

int CTVBaseView::GetStripHeight(int position) const {
  CTVStateManager* manager = GetStateManager();
  StripState state;
  if (manager == nullptr || manager->GetState(GetKind(), position, &state) != S_OK || !state.shown) return 0;
  return state.height;
}

int CTVBaseView::ShownHeight(int shownIndex) const {
  CTVStateManager* manager = GetStateManager();
  StripState state;
  if (manager == nullptr || manager->GetNthShown(GetKind(), shownIndex, &state, nullptr) != S_OK) return 0;
  return state.height;
}

BOOL CTVBaseView::IsStripFullyVisible(CTVStripBase* strip) {
  if (strip == nullptr || strip->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  if (GetStripPosition(strip, TRUE) < m_nFirstVisible || !strip->IsWindowVisible()) return FALSE;
  CRect window, client;
  strip->GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  return window.left >= client.left && window.top >= client.top && window.right <= client.right &&
                 window.bottom <= client.bottom
             ? TRUE
             : FALSE;
}

BOOL CTVBaseView::IsStripPartlyVisible(CTVStripBase* strip) {
  if (strip == nullptr || strip->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  if (!strip->IsWindowVisible()) return FALSE;
  CRect window, client;
  strip->GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  return window.bottom > client.top && window.top < client.bottom ? TRUE : FALSE;
}

void CTVBaseView::ScrollToStrip(CTVStripBase* strip, BOOL rememberTop) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  int top = -1;
  StripState state;
  if (manager->GetNthShown(GetKind(), m_nFirstVisible, &state, &top) == S_OK && rememberTop)
    m_pTopStrip = GetStrip(top, TRUE);
  const int n = GetStripPosition(strip, TRUE);
  if (n < 0) return;
  SetScrollPosition(n);
  SetFirstVisible(n);
}

void CTVBaseView::RebuildShownList() {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  m_shown.clear();
  CTVStateManager* manager = GetStateManager();
  if (manager != nullptr) {
    for (int position : Positions()) {
      StripState state;
      if (manager->GetState(GetKind(), position, &state) != S_OK) break;
      if (!state.shown) continue;
      CTVStripBase* strip = GetStrip(position, TRUE);
      if (strip == nullptr) break;
      m_shown.push_back(strip);
    }
  }
  UpdateMeterRange();
  if (m_bStripsReady)
    for (CTVStripBase* strip : m_shown) {
      const long none = -1;
      strip->OnNowChanged(&none);
    }
}

void CTVBaseView::BroadcastHint(int hint) {
  std::vector<CTVStripBase*> strips;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    for (auto& entry : m_strips) strips.push_back(entry.second);
  }
  for (CTVStripBase* strip : strips) strip->OnUpdate(hint);
}

void CTVBaseView::RelayoutAllStrips() {
  if (!StripsAreCurrent()) return;
  for (auto& entry : m_strips) {
    entry.second->LayoutControls();
    entry.second->InvalidateStrip();
  }
}

void CTVBaseView::UpdateMeterDefault() {
  m_bMetersShown = FALSE;
  for (auto& entry : m_strips)
    if (entry.second->GetKindOfStrip() != kStripMidiTrack && entry.second->IsMeterShown()) m_bMetersShown = TRUE;
}

void CTVBaseView::DeleteAllStrips() {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  for (auto& entry : m_strips) {
    CTVStripBase* strip = entry.second;
    if (strip == nullptr) continue;
    if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
    delete strip;
  }
  m_strips.clear();
  m_shown.clear();
  m_pActive = nullptr;
  m_pTopStrip = nullptr;
  m_pResized = nullptr;
}

// ---- layout ----

void CTVBaseView::LayoutStrips(BOOL, int, BOOL ensureActive, int) {
  if (GetSafeHwnd() == nullptr) return;
  CTVStateManager* manager = GetStateManager();
  if (manager != nullptr && !m_strips.empty()) {
    int originTop = 0;
    manager->GetTop(GetKind(), -1, &originTop);
    StripState first;
    int firstPosition = -1;
    if (manager->GetNthShown(GetKind(), m_nFirstVisible, &first, &firstPosition) == S_OK) originTop = first.top;
    else originTop = 0;
    const int width = m_rcClient.right - m_rcClient.left;
    for (int position : Positions()) {
      CTVStripBase* strip = GetStrip(position, TRUE);
      StripState state;
      if (strip == nullptr || manager->GetState(GetKind(), position, &state) != S_OK) continue;
      if (strip->GetSafeHwnd() == nullptr) continue;
      const SIZE size{width, state.height};
      strip->SetSize(&size, state.sizeMode);
      if (!state.shown || state.top < originTop) {
        strip->ShowWindow(SW_HIDE);
        continue;
      }
      strip->SetWindowPos(nullptr, 0, state.top - originTop, width, state.height,
                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    if (ensureActive && m_pActive != nullptr && !IsStripFullyVisible(m_pActive)) ScrollToStrip(m_pActive, FALSE);
  }
  UpdateMeterRange();
  Invalidate(TRUE);
}

void CTVBaseView::UpdateMeterRange() {
  const int count = GetStripCount(FALSE);
  const int client = GetClientHeight();
  const int first = std::clamp(m_nFirstVisible, 0, std::max(count, 0));
  int end = first, y = 0;
  while (end < count && y < client) y += ShownHeight(end++);
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  m_nMeterFirst = first;
  m_nMeterEnd = end;
}

void CTVBaseView::ApplySizeToAll(int, int cy) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (int position : Positions()) manager->SetHeight(GetKind(), position, cy, 3);
}

void CTVBaseView::SetFirstVisible(int shownIndex) {
  m_nFirstVisible = std::max(0, shownIndex);
  if (CTVStateManager* manager = GetStateManager()) manager->SetFirstVisible(GetKind(), m_nFirstVisible);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::ReadScratchBlock(CFile*, int flag) { m_nBlockFlag = flag; }

int CTVBaseView::ScrollTarget(UINT code, UINT position) const {
  const UINT vertical = (code >> 8) & 0xFF;
  const int max = GetStripCount(FALSE) - 1;
  const int top = m_nFirstVisible;
  int row = top;
  switch (vertical) {
    case SB_LINEUP:
      if (top > 0) row = top - 1;
      break;
    case SB_LINEDOWN:
      if (top < max) row = top + 1;
      break;
    case SB_PAGEUP:
      row = PageUpTarget(top);
      break;
    case SB_PAGEDOWN:
      row = PageDownTarget(top);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      row = static_cast<int>(position);
      break;
    case SB_TOP:
      if (top > 0) row = 0;
      break;
    case SB_BOTTOM:
      if (top < max) row = max;
      break;
    default:
      break;
  }
  return std::clamp(row, 0, std::max(0, max));
}

int CTVBaseView::GetClientHeight() const {
  if (m_hWnd == nullptr) return 0;
  CRect rect;
  GetClientRect(&rect);
  return rect.Height();
}

void CTVBaseView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  m_rcClient.right = cx;
  m_rcClient.bottom = cy;
  UpdateScrollRange();
  if (CTVStateManager* manager = GetStateManager())
    for (int position : Positions()) {
      StripState state;
      if (manager->GetState(GetKind(), position, &state) == S_OK && state.sizeMode == 0)
        manager->SetHeight(GetKind(), position, cy, 0);
    }
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::OnDestroy() {
  CView::OnDestroy();
  EnableMeters(FALSE);
}

std::vector<int> CTVBaseView::Positions() const {
  std::vector<int> positions;
  if (CTVStateManager* manager = GetStateManager()) {
    const StripStateMap& map = manager->GetCurrentSet().strips[GetKind()];
    for (int i = 0; i < map.size(); ++i) positions.push_back(map.KeyAt(i));
  }
  return positions;
}

void CTVBaseView::SetStateHeight(int position, int height, int sizeMode) {
  if (CTVStateManager* manager = GetStateManager()) manager->SetHeight(GetKind(), position, height, sizeMode);
}

// ---- a strip's size ----

void CTVBaseView::ApplyStripSize(CTVStripBase* strip) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || strip == nullptr) return;
  const int position = GetStripPosition(strip, FALSE);
  if (position < 0 || manager->BeginChange() != S_OK) return;
  const int mode = strip->GetSizeMode();
  int height = strip->GetSize()->cy;
  switch (mode) {
    case kSizeMaximized:
      height = GetClientHeight();
      ScrollToStrip(strip, TRUE);
      break;
    case kSizeMinimized:
      height = kMinimisedHeight;
      break;
    case kSizeRestored:
      height = strip->GetRestoreSize()->cy;
      break;
    default:
      break;
  }
  if (FAILED(manager->SetHeight(GetKind(), position, height, mode)))
    manager->CancelChange();
  else
    manager->CommitChange();
  LayoutStrips(TRUE, 0, mode == kSizeMaximized ? FALSE : TRUE, 0);
}

CTVStripBase* CTVBaseView::ResizeTarget(CTVStripBase* strip, BOOL topEdge, int* position) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return nullptr;
  CTVStripBase* above = nullptr;
  int abovePosition = -1;
  for (int p : Positions()) {
    CTVStripBase* s = GetStrip(p, TRUE);
    StripState state;
    if (manager->GetState(GetKind(), p, &state) != S_OK) break;
    if (s == strip) {
      if (!topEdge) {
        if (position != nullptr) *position = p;
        return s;
      }
      if (position != nullptr) *position = abovePosition;
      return above;
    }
    if (state.shown) {
      above = s;
      abovePosition = p;
    }
  }
  return nullptr;
}

int CTVBaseView::StripTopInPane(CTVStripBase* strip) const {
  if (strip == nullptr || strip->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr) return 0;
  CRect r;
  strip->GetWindowRect(&r);
  POINT p{r.left, r.top};
  ::ScreenToClient(m_hWnd, &p);
  return p.y;
}

BOOL CTVBaseView::TrackEdgeHover(CTVStripBase* strip, int, int, BOOL topEdge) {
  if (m_strips.empty()) return FALSE;
  const auto firstPosition = Positions();
  const bool first = !firstPosition.empty() && GetStrip(firstPosition.front(), TRUE) == strip;
  if (first && topEdge) return FALSE;
  ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(kResizeCursor)));
  return TRUE;
}

void CTVBaseView::BeginStripResize(CTVStripBase* strip, POINT screenPoint, BOOL topEdge) {
  CTVStateManager* manager = GetStateManager();
  int position = -1;
  CTVStripBase* target = ResizeTarget(strip, topEdge, &position);
  if (manager == nullptr || target == nullptr) return;
  m_pResized = target;
  m_nResizedPosition = position;
  SetCapture();
  ::ScreenToClient(m_hWnd, &screenPoint);
  m_nLastY = screenPoint.y;
  m_bResizing = TRUE;
  manager->PushUndo();
}

void CTVBaseView::OnMouseMove(UINT flags, CPoint point) {
  if (::GetCapture() == nullptr) ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  CTVStateManager* manager = GetStateManager();
  if (!m_bResizing || manager == nullptr) {
    CView::OnMouseMove(flags, point);
    return;
  }
  int y = point.y;
  if (y >= m_rcClient.bottom) y = m_rcClient.bottom - 2;
  StripState state;
  if (manager->GetState(GetKind(), m_nResizedPosition, &state) != S_OK) return;
  manager->SetHeight(GetKind(), m_nResizedPosition, state.height + (y - m_nLastY), 3);
  LayoutStrips(TRUE, StripTopInPane(m_pResized), FALSE, 1);
  m_nLastY = y;
}

void CTVBaseView::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bResizing)
    EndStripResize();
  else
    CView::OnLButtonUp(flags, point);
}

void CTVBaseView::EndStripResize() {
  if (m_bResizing && ShiftDown() && m_pResized != nullptr) {
    const int height = GetStripHeight(m_nResizedPosition);
    ApplySizeToAll(m_pResized->GetSize()->cx, height);
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  m_bResizing = FALSE;
  m_pResized = nullptr;
  m_nResizedPosition = -1;
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::ToggleStripMinimized(CTVStripBase* strip, BOOL topEdge) {
  CTVStateManager* manager = GetStateManager();
  int position = -1;
  CTVStripBase* target = ResizeTarget(strip, topEdge, &position);
  if (manager == nullptr || target == nullptr) return;
  manager->PushUndo();
  if (GetStripHeight(position) < 22)
    target->Restore();
  else
    target->Minimize();
  if (ShiftDown()) ApplySizeToAll(target->GetSize()->cx, GetStripHeight(position));
  m_bResizing = FALSE;
  m_pResized = nullptr;
  m_nResizedPosition = -1;
  LayoutStrips(TRUE, StripTopInPane(target), FALSE, 0);
}

// ---- all strips ----

void CTVBaseView::ScaleStripHeight(int position, float factor) {
  CTVStateManager* manager = GetStateManager();
  StripState state;
  if (manager == nullptr || manager->GetState(GetKind(), position, &state) != S_OK) return;
  SetStateHeight(position, static_cast<int>(state.height * factor), 3);
  LayoutStrips(TRUE, 0, FALSE, 1);
}

void CTVBaseView::MinimizeAll() {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  manager->PushUndo();
  for (int position : Positions()) SetStateHeight(position, kMinimisedHeight, 1);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::MaximizeAll() {
  const int height = GetClientHeight();
  for (int position : Positions()) SetStateHeight(position, height, 0);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::GrowAll(double factor) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  const int client = GetClientHeight();
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    if (state.sizeMode == 0) continue;
    const int step = static_cast<int>(std::max(state.height * factor, 2.0));
    const int height = state.height + step;
    if (height >= client)
      SetStateHeight(position, client, 0);
    else
      SetStateHeight(position, height, 3);
  }
  CenterActiveStrip();
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::ShrinkAll(double factor) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    if (state.sizeMode == 1) continue;
    const int step = static_cast<int>(std::max(state.height * factor, 2.0));
    SetStateHeight(position, state.height - step, 3);
  }
  CenterActiveStrip();
  LayoutStrips(TRUE, 0, FALSE, 0);
}

BOOL CTVBaseView::CanGrowAny() const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return FALSE;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) return FALSE;
    if (state.sizeMode != 0 || state.laneZoom < kMaxLaneZoom) return TRUE;
  }
  return FALSE;
}

BOOL CTVBaseView::CanShrinkAny() const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return FALSE;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) return FALSE;
    if (state.sizeMode != 1 || state.laneZoom > 1.0) return TRUE;
  }
  return FALSE;
}

// ---- names ----

void CTVBaseView::ApplyNameWidth(int width) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || manager->BeginChange() != S_OK) return;
  if (FAILED(manager->SetNameWidth(GetKind(), width))) {
    manager->CancelChange();
    return;
  }
  manager->CommitChange();
  RefreshNameWidth();
}

void CTVBaseView::RefreshNameWidth() {
  CTVStateManager* manager = GetStateManager();
  int width = -1;
  if (manager == nullptr || manager->GetNameWidth(GetKind(), &width) != S_OK) width = -1;
  for (auto& entry : m_strips) entry.second->SetNameWidth(width);
}

// ---- visibility ----

CString CTVBaseView::StripName(int position) const {
  if (CTVStripBase* strip = GetStrip(position, TRUE)) {
    CString name;
    strip->GetNameText(name);
    return name;
  }
  CString name;
  name.Format("%d", position + 1);
  return name;
}

void CTVBaseView::ListStrips(std::vector<CStripInfo>* list) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    list->push_back({GetKind(), position, StripName(position), state.shown});
  }
}

BOOL CTVBaseView::ApplyShownStates(const std::vector<CStripInfo>& list) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || FAILED(manager->PushUndo())) return FALSE;
  auto* document = dynamic_cast<CKorvantaDoc*>(GetDocument());
  BOOL changed = FALSE;
  int first = m_nFirstVisible;
  // The strip at the top stays there: strips above it that hide or show move the index.
  int topPosition = -1;
  StripState top;
  if (manager->GetNthShown(GetKind(), m_nFirstVisible, &top, &topPosition) != S_OK) topPosition = -1;
  for (int position : Positions()) {
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const CStripInfo& s) { return ListsKind(s.kind) && s.position == position; });
    StripState state;
    if (entry == list.end() || manager->GetState(GetKind(), position, &state) != S_OK) continue;
    const BOOL wanted = entry->shown ? TRUE : FALSE;
    if ((state.shown != 0) == (wanted != 0)) continue;
    if (topPosition >= 0 && position < topPosition) first += wanted ? 1 : -1;
    if (document != nullptr) {
      manager->SetShown(GetKind(), position, wanted, document);
    } else {
      state.shown = wanted;
      manager->SetState(GetKind(), position, &state);
    }
    if (CTVStripBase* strip = GetStrip(position, TRUE)) strip->SetShown(wanted, FALSE);
    changed = TRUE;
  }
  if (!changed) return FALSE;
  m_nFirstVisible = std::max(0, first);
  manager->SetFirstVisible(GetKind(), m_nFirstVisible);
  RebuildShownList();
  UpdateScrollRange();
  LayoutStrips(TRUE, 0, FALSE, 0);
  return TRUE;
}

void CTVBaseView::OnStripShownChanged(CTVStripBase* strip) {
  const int position = GetStripPosition(strip, FALSE);
  if (position < 0) return;
  ApplyShownStates({CStripInfo{GetKind(), position, CString(), strip->IsShown()}});
}

// ---- active strip and keyboard travel ----

void CTVBaseView::SetActiveStrip(CTVStripBase* strip) {
  if (m_pActive != nullptr && m_pActive != strip) m_pActive->Activate(FALSE);
  if (strip != nullptr && strip != m_pActive) strip->Activate(TRUE);
  m_pActive = strip;
}

void CTVBaseView::FocusNextStrip(CTVStripBase* strip) {
  const int count = static_cast<int>(m_shown.size());
  const int index = GetStripPosition(strip, TRUE);
  if (count == 0 || index < 0) return;
  CTVStripBase* next = GetStrip((index + 1) % count, FALSE);
  if (next == nullptr) return;
  if (!IsStripFullyVisible(next)) {
    ScrollToStrip(next, FALSE);
    LayoutStrips(TRUE, 0, FALSE, 1);
  }
  next->FocusFirstControl();
  SetActiveStrip(next);
}

void CTVBaseView::FocusPrevStrip(CTVStripBase* strip) {
  const int count = static_cast<int>(m_shown.size());
  const int index = GetStripPosition(strip, TRUE);
  if (count == 0 || index < 0) return;
  CTVStripBase* prev = GetStrip(index == 0 ? count - 1 : index - 1, FALSE);
  if (prev == nullptr) return;
  if (!IsStripFullyVisible(prev)) {
    ScrollToStrip(prev, FALSE);
    LayoutStrips(TRUE, 0, FALSE, 0);
  }
  prev->FocusLastControl();
  SetActiveStrip(prev);
}

void CTVBaseView::FocusStripBelow(CTVStripBase* strip, const GUID* parameterType, const GUID* controlGuid,
                                  int parameterNumber) {
  FocusStripToward(strip, +1, parameterType, controlGuid, parameterNumber);
}

void CTVBaseView::FocusStripAbove(CTVStripBase* strip, const GUID* parameterType, const GUID* controlGuid,
                                  int parameterNumber) {
  FocusStripToward(strip, -1, parameterType, controlGuid, parameterNumber);
}

void CTVBaseView::FocusStripToward(CTVStripBase* strip, int direction, const GUID* parameterType,
                                   const GUID* controlGuid, int parameterNumber) {
  const std::vector<int> positions = Positions();
  const int n = static_cast<int>(positions.size());
  auto at = std::find(positions.begin(), positions.end(), GetStripPosition(strip, FALSE));
  if (at == positions.end()) return;
  const int from = static_cast<int>(at - positions.begin());
  for (int step = 1; step < n; ++step) {
    const int index = ((from + direction * step) % n + n) % n;
    CTVStripBase* other = GetStrip(positions[static_cast<std::size_t>(index)], TRUE);
    if (other == nullptr || GetStripPosition(other, TRUE) < 0) continue;
    if (!other->FocusControlById(parameterType, controlGuid, parameterNumber)) continue;
    SetActiveStrip(other);
    if (!IsStripFullyVisible(other)) {
      ScrollToStrip(other, FALSE);
      LayoutStrips(TRUE, 0, FALSE, 0);
    }
    return;
  }
}

int CTVBaseView::FocusIndexOf(CTVStripBase* strip) {
  if (strip == nullptr) return -1;
  const auto& controls = strip->GetControls();
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i] == strip->GetFocusControl()) return static_cast<int>(i);
  return -1;
}

void CTVBaseView::FocusControlAt(CTVStripBase* strip, int index) {
  if (strip == nullptr) return;
  const auto& controls = strip->GetControls();
  if (index >= 0 && index < static_cast<int>(controls.size()))
    strip->SetFocusControlEx(controls[static_cast<std::size_t>(index)], FALSE);
}

void CTVBaseView::ActivateStripAtControl(CTVStripBase* strip, CTVControl* control) {
  if (strip == nullptr) return;
  if (control != nullptr) {
    const GUID type = control->GetParameterType();
    const GUID guid = control->GetControlGuid();
    strip->FocusControlById(&type, &guid, static_cast<int>(control->GetParameterNumber()));
  }
  SetActiveStrip(strip);
}

// ---- paging ----

int CTVBaseView::PageDownTarget(int first) const {
  const int count = GetStripCount(FALSE);
  const int client = GetClientHeight();
  int bottom = 0;
  for (int i = std::max(first, 0); i < count; ++i) {
    bottom += ShownHeight(i);
    if (bottom > client) return i;
  }
  return count;
}

int CTVBaseView::PageUpTarget(int first) const {
  const int count = GetStripCount(FALSE);
  int room = GetClientHeight();
  int lowest = std::min(first - 1, count);
  int result = std::max(lowest, 0);
  for (int i = lowest; i >= 0; --i) {
    room -= ShownHeight(i);
    if (room < 0) break;
    result = i;
  }
  return std::max(result, 0);
}

int CTVBaseView::CenteredTop(int shownIndex) const {
  const int client = GetClientHeight();
  int y = client / 2;
  const int height = ShownHeight(shownIndex);
  if (y + height > client) y -= height / 2;
  int top = shownIndex;
  for (int i = shownIndex - 1; i >= 0; --i) {
    const int next = y - ShownHeight(i);
    if (next < 0) break;
    y = next;
    top = i;
  }
  return top;
}

// ---- kept connections ----

void CTVBaseView::KeepConnections() {
  for (auto& entry : m_strips)
    for (CTVControl* control : entry.second->GetControls()) {
      CWidgetParamConnection* connection = control->GetConnection();
      if (connection == nullptr) continue;
      connection->AddRef();
      connection->DetachWidget(TRUE);
      m_kept.push_back(connection);
    }
}

void CTVBaseView::ReleaseKeptConnections() {
  for (CWidgetParamConnection* connection : m_kept) {
    connection->UnadviseGroup(FALSE);
    connection->Release();
  }
  m_kept.clear();
}

// ---- meters ----

BOOL CTVBaseView::StartMeterTimer() {
  if (m_nMeterTimer != 0) return TRUE;
  m_pScheduler = g_testScheduler != nullptr ? g_testScheduler : &GetScheduleThread();
  // The process's scheduler may not run yet (the console starts it only when it opens): the strip
  // panes' meters would stay dark. A second start changes nothing.
  if (g_testScheduler == nullptr) m_pScheduler->Start(0);
  int id = 0;
  if (!m_pScheduler->AddTimer(this, kMeterPeriod, &id)) return FALSE;
  m_nMeterTimer = id;
  return TRUE;
}

BOOL CTVBaseView::StopMeterTimer() {
  const int id = m_nMeterTimer;
  if (id == 0 || m_pScheduler == nullptr) return FALSE;
  m_pScheduler->RemoveTimer(id);
  ::Sleep(1);
  m_nMeterTimer = 0;
  return TRUE;
}

void CTVBaseView::EnableMeters(BOOL on) {
  bool any = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_stripLock);
    any = !m_strips.empty();
  }
  // Outside the strip lock: the timer lock comes first.
  if (on && any)
    StartMeterTimer();
  else
    StopMeterTimer();
}

void CTVBaseView::OnSchedule(int) {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  UpdateMeters();
}

void CTVBaseView::UpdateMeters() {
  std::lock_guard<std::recursive_mutex> hold(m_stripLock);
  const int count = static_cast<int>(m_shown.size());
  const int end = m_nMeterEnd < 0 ? count : std::min(m_nMeterEnd, count);
  for (int i = std::max(m_nMeterFirst, 0); i < end; ++i) {
    CTVStripBase* strip = m_shown[static_cast<std::size_t>(i)];
    if (strip->GetKindOfStrip() != kStripMidiTrack && IsStripPartlyVisible(strip)) strip->UpdateMeter();
  }
}

void CTVBaseView::OnTransportStart(CKorvantaDoc* document) {
  const std::vector<CTVBaseView*> views(BaseViews().begin(), BaseViews().end());
  for (CTVBaseView* view : views)
    if (view->GetDocument() == document) view->EnableMeters(TRUE);
}

void CTVBaseView::OnTransportStop(CKorvantaDoc* document) {
  const std::vector<CTVBaseView*> views(BaseViews().begin(), BaseViews().end());
  for (CTVBaseView* view : views) {
    if (view->GetDocument() != document) continue;
    view->StopMeterTimer();
    for (auto& entry : view->m_strips) entry.second->ResetMeter();
    view->EnableMeters(TRUE);
  }
}

// ---- update hints ----

void CTVBaseView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
  switch (hint) {
    case 5:
    case 7:
    case 22:
      BroadcastHint(static_cast<int>(hint));
      break;
    case 13: {
      if (!m_bStripsReady) break;
      long now = -1;
      if (auto* payload = dynamic_cast<CHintObject*>(object))
        if (const LONG* value = std::get_if<LONG>(&payload->GetPayload())) now = *value;
      for (CTVStripBase* strip : std::vector<CTVStripBase*>(m_shown))
        if (IsStripPartlyVisible(strip)) strip->OnNowChanged(&now);
      break;
    }
    case 24:
      if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
      BroadcastHint(24);
      break;
    case 28:
      EnableMeters(FALSE);
      BroadcastHint(28);
      break;
    case 29:
      BroadcastHint(29);
      EnableMeters(TRUE);
      break;
    default:
      CView::OnUpdate(sender, hint, object);
      break;
  }
}
