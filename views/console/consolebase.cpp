#include "views/console/consolebase.h"

#include <algorithm>

#include "app/controls/gaindb.h"
#include "app/controls/zoomfader.h"
#include "app/dialogs/consoledlgs.h"
#include "app/shell/prunemenu.h"
#include "platform/com/comobject.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/menu.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/metermenus.h"

namespace {

constexpr UINT kGangFirst = 40006;
constexpr UINT kGangLast = 40032;
constexpr UINT kGang2First = 40037;
constexpr UINT kGang2Last = 40063;
constexpr UINT kExitGang = 40069;
constexpr UINT kExitGang2 = 40036;
constexpr UINT kGangProperties = 40068;
constexpr UINT kRemoteAssign = 40067;
constexpr UINT kRemoteRemove = 40080;
constexpr UINT kShowRecordLevels = 33050;
constexpr UINT kShowPlaybackLevels = 32990;
constexpr UINT kShowMainLevels = 33513;
constexpr UINT kPeakOnly = 32989;
constexpr int kLine = 60;  // pixels of one horizontal line step
constexpr int kVertLine = 15;
constexpr int kVertPage = 30;

std::vector<CBaseConsoleView*>& Registry() {
  static std::vector<CBaseConsoleView*> views;
  return views;
}

UINT g_stripFormat = 0;
CScheduleThread* g_testScheduler = nullptr;

bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int Width(CWnd* wnd) {
  RECT r{};
  wnd->GetWindowRect(&r);
  return r.right - r.left;
}

int Height(CWnd* wnd) {
  RECT r{};
  wnd->GetWindowRect(&r);
  return r.bottom - r.top;
}

}  // namespace

IMPLEMENT_DYNAMIC(CBaseConsoleView, CView)

BEGIN_MESSAGE_MAP(CBaseConsoleView, CView)
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_ERASEBKGND()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_RBUTTONDOWN()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_COMMAND_RANGE(kGangFirst, kGangLast, OnGangCommand)
ON_COMMAND_RANGE(kGang2First, kGang2Last, OnGangCommand)
ON_COMMAND(kExitGang, OnExitGang)
ON_COMMAND(kExitGang2, OnExitGang)
ON_COMMAND(kGangProperties, OnGangProperties)
ON_COMMAND(kShowRecordLevels, OnToggleRecordLevels)
ON_COMMAND(kShowPlaybackLevels, OnTogglePlaybackLevels)
ON_COMMAND(kShowMainLevels, OnToggleMainLevels)
ON_COMMAND(kPeakOnly, OnTogglePeakOnly)
ON_UPDATE_COMMAND_UI(kShowRecordLevels, OnUpdateRecordLevels)
ON_UPDATE_COMMAND_UI(kShowPlaybackLevels, OnUpdatePlaybackLevels)
ON_UPDATE_COMMAND_UI(kShowMainLevels, OnUpdateMainLevels)
ON_UPDATE_COMMAND_UI(kPeakOnly, OnUpdatePeakOnly)
ON_COMMAND(kRemoteAssign, OnAssignRemote)
ON_COMMAND(kRemoteRemove, OnRemoveRemote)
END_MESSAGE_MAP()

CBaseConsoleView::CBaseConsoleView(UINT commandId) : CBaseAppView(commandId) {
  if (g_stripFormat == 0) g_stripFormat = ::RegisterClipboardFormatA("KVSTRIP");
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  m_crMidiStrip = m_crAudioStrip = m_crAuxStrip = m_crMainStrip = face;
  Registry().push_back(this);
}

CBaseConsoleView::~CBaseConsoleView() {
  StopMetering();
  auto& views = Registry();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

const std::vector<CBaseConsoleView*>& CBaseConsoleView::GetRegistry() { return Registry(); }
UINT CBaseConsoleView::GetStripClipboardFormat() { return g_stripFormat; }
void CBaseConsoleView::SetSchedulerForTesting(CScheduleThread* scheduler) { g_testScheduler = scheduler; }

BOOL CBaseConsoleView::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                              void* createParam) {
  if (!CView::Create(className, windowName, style | WS_CLIPCHILDREN | WS_HSCROLL, rect, parent, id, createParam)) return FALSE;
  // The strips' rows follow the height of the text they draw.
  CClientDC dc(this);
  TEXTMETRICA metrics{};
  if (dc.GetTextMetrics(&metrics)) {
    m_nLineHeight = std::max(8, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
    m_nCharWidth = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
  }
  return TRUE;
}

void CBaseConsoleView::OnDraw(CDC* dc) {
  RECT r{};
  GetClientRect(&r);
  dc->FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
}

// ---- strips and layout ----

void CBaseConsoleView::SetKindShown(int kind, BOOL show) {
  for (SStripInfo* info : m_allStrips) {
    if (info->strip->GetKind() != kind) continue;
    info->hiddenByKind = show ? FALSE : TRUE;
    if (!info->shown) continue;
    if (show) {
      info->strip->ShowStrip();
    } else {
      info->strip->HideStrip();
    }
  }
}

void CBaseConsoleView::RebuildLayoutList() {
  LockStrips();
  m_layoutStrips.clear();
  // A strip hidden by kind leaves the row as well.
  for (SStripInfo* info : m_allStrips) {
    if (info->shown && !info->hiddenByKind) m_layoutStrips.push_back(info);
  }
  UnlockStrips();
}

void CBaseConsoleView::RecalcLayout(BOOL keepOrigin) {
  m_nTotalWidth = 0;
  m_nStripHeight = 0;
  int containerHeight = 0;
  bool allContainers = true;
  for (SStripInfo* info : m_layoutStrips) {
    CBaseConsoleStrip* strip = info->strip;
    if (strip->IsContainer()) {
      containerHeight = strip->GetExtent().cy;
    } else {
      allContainers = false;
      if (strip->GetSafeHwnd() != nullptr) m_nStripHeight = std::max(m_nStripHeight, Height(strip));
    }
  }
  if (m_layoutStrips.empty() || allContainers) m_nStripHeight = containerHeight;
  for (SStripInfo* info : m_layoutStrips) {
    if (info->strip->GetSafeHwnd() != nullptr) m_nTotalWidth += Width(info->strip);
  }
  UpdateScrollBars(TRUE, FALSE, FALSE);
  int x = 0;
  for (SStripInfo* info : m_layoutStrips) {
    CBaseConsoleStrip* strip = info->strip;
    if (strip->GetSafeHwnd() == nullptr) continue;
    const int w = Width(strip);
    const int left = keepOrigin ? x : x - m_nHorzPos;
    // The row keeps the vertical scroll position the bar shows, whatever the horizontal origin.
    const int top = -m_nVertPos;
    strip->SetWindowPos(nullptr, left, top, w, m_nStripHeight, SWP_NOZORDER);
    strip->MoveStrip(left, top, TRUE);
    strip->Invalidate(TRUE);
    x += w;
  }
  KeepRowGeometry();
  if (!IsTransportPlaying()) OnNowChanged(static_cast<DWORD>(-1));
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CBaseConsoleView::KeepRowGeometry() {
  RECT client{};
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  LockStrips();
  m_rowStrips.clear();
  m_rowLefts.assign(1, 0);
  m_rowOffsets.clear();
  for (SStripInfo* info : m_layoutStrips) {
    if (info->strip->GetSafeHwnd() == nullptr) continue;
    m_rowOffsets[info->strip] = m_rowLefts.back();
    m_rowStrips.push_back(info->strip);
    m_rowLefts.push_back(m_rowLefts.back() + Width(info->strip));
  }
  m_rowScroll = m_nHorzPos;
  m_rowClientWidth = client.right - client.left;
  UnlockStrips();
}

void CBaseConsoleView::UpdateScrollBars(BOOL force, BOOL grewWide, BOOL grewHigh) {
  if (m_bLayoutInProgress || m_bShowingVertBar || !m_bInitialized || GetSafeHwnd() == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  // The horizontal bar always stands; the vertical one only while the strips are taller than the
  // view (the window does not grow one by itself when its range is set). The size event it
  // causes is this update's own.
  const bool tall = m_nStripHeight > client.bottom - client.top;
  if (tall != ((GetStyle() & WS_VSCROLL) != 0)) {
    m_bShowingVertBar = TRUE;
    ShowScrollBar(SB_VERT, tall ? TRUE : FALSE);
    m_bShowingVertBar = FALSE;
    GetClientRect(&client);
  }
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  m_nHorzPage = w / kLine;
  m_nHorzLimit = std::max(0, m_nTotalWidth - w + m_nHorzPage + 1);
  int dx = 0;
  if (m_nHorzPos >= m_nHorzLimit) {
    dx = m_nHorzPos - m_nHorzLimit;
    m_nHorzPos = m_nHorzLimit;
  }
  const BOOL horz = SetScrollBar(SB_HORZ, m_nHorzPos, m_nHorzPage, m_nHorzLimit);
  m_nVertPage = h / kVertPage;
  m_nVertLimit = m_nStripHeight > h ? std::max(0, m_nStripHeight - h + m_nVertPage - 1) : 0;
  int dy = 0;
  if (m_nVertPos >= m_nVertLimit) {
    dy = m_nVertPos - m_nVertLimit;
    m_nVertPos = m_nVertLimit;
  }
  const BOOL vert = SetScrollBar(SB_VERT, m_nVertPos, m_nVertPage, m_nVertLimit);
  if (force && (horz || vert)) {
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ScrollWindow(horz ? -m_nHorzPos : 0, vert ? -m_nVertPos : 0);
  } else if (grewWide || grewHigh) {
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ScrollWindow(dx, dy);
  }
}

BOOL CBaseConsoleView::SetScrollBar(int bar, int position, int page, int limit) {
  if (position < 0 || position > limit) return FALSE;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  GetScrollInfo(bar, &info, SIF_ALL);
  SCROLLINFO next{};
  next.cbSize = sizeof(next);
  if (info.nPos != position) next.fMask |= SIF_POS;
  if (static_cast<int>(info.nPage) != page) next.fMask |= SIF_PAGE;
  if (info.nMin != 0 || info.nMax != limit) {
    next.fMask |= SIF_RANGE;
    if (bar == SB_HORZ) next.fMask |= SIF_DISABLENOSCROLL;
  }
  if (next.fMask == 0) return FALSE;
  if (bar == SB_HORZ && limit == 0) next.fMask |= SIF_DISABLENOSCROLL;
  next.nPos = position;
  next.nPage = static_cast<UINT>(page);
  next.nMin = 0;
  next.nMax = limit;
  SetScrollInfo(bar, &next, TRUE);
  return TRUE;
}

void CBaseConsoleView::ScrollHorizontallyBy(int d) {
  m_nHorzPos -= d;
  LockStrips();
  m_rowScroll = m_nHorzPos;
  UnlockStrips();
  UpdateScrollBars(FALSE, FALSE, FALSE);
  RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  ScrollWindow(d, 0);
}

void CBaseConsoleView::HandleHScroll(UINT code, int thumb) {
  const int pos = m_nHorzPos;
  const int last = m_nHorzLimit - m_nHorzPage + 1;
  int d = 0;
  bool known = true;
  switch (code) {
    case SB_LINELEFT: d = std::min(kLine, pos); break;
    case SB_LINERIGHT: d = -std::min(kLine, std::max(0, last - pos)); break;
    case SB_PAGELEFT: d = std::min(m_nHorzPage * kLine, pos); break;
    case SB_PAGERIGHT: d = -std::min(m_nHorzPage * kLine, std::max(0, last - pos)); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: d = pos - thumb; break;
    case SB_LEFT: d = pos; break;
    case SB_RIGHT: d = pos - last; break;
    default: known = false; break;
  }
  // A step that would leave 0..limit (line right at the right end) does not move.
  if (known && m_nHorzPos - d >= 0 && m_nHorzPos - d <= m_nHorzLimit && d != 0) ScrollHorizontallyBy(d);
  if (!IsTransportPlaying()) OnNowChanged(static_cast<DWORD>(-1));
}

void CBaseConsoleView::HandleVScroll(UINT code, int thumb) {
  const int pos = m_nVertPos;
  const int last = m_nVertLimit - m_nVertPage + 1;
  int d = 0;
  switch (code) {
    case SB_LINEUP: d = std::min(kVertLine, pos); break;
    case SB_PAGEUP: d = std::min(kVertPage, pos); break;
    case SB_LINEDOWN: d = pos == m_nVertLimit ? 0 : -std::min(kVertLine, last - pos); break;
    case SB_PAGEDOWN: d = pos == m_nVertLimit ? 0 : -std::min(kVertPage, last - pos); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: d = pos - thumb; break;
    case SB_TOP: d = pos; break;
    case SB_BOTTOM: d = pos == m_nVertLimit ? 0 : pos - last; break;
    default: return;
  }
  if (d == 0 || pos - d < 0 || pos - d > m_nVertLimit) return;
  m_nVertPos -= d;
  UpdateScrollBars(FALSE, FALSE, FALSE);
  RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  ScrollWindow(0, d);
}

void CBaseConsoleView::HandleKeyDown(UINT key) {
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  switch (key) {
    case VK_LEFT: HandleHScroll(ctrl ? SB_LEFT : SB_LINELEFT, 0); break;
    case VK_RIGHT: HandleHScroll(ctrl ? SB_RIGHT : SB_LINERIGHT, 0); break;
    case VK_UP: HandleVScroll(ctrl ? SB_TOP : SB_LINEUP, 0); break;
    case VK_DOWN: HandleVScroll(ctrl ? SB_BOTTOM : SB_LINEDOWN, 0); break;
    case VK_HOME: HandleVScroll(SB_TOP, 0); break;
    case VK_END: HandleVScroll(SB_BOTTOM, 0); break;
    case VK_PRIOR: HandleVScroll(SB_PAGEUP, 0); break;
    case VK_NEXT: HandleVScroll(SB_PAGEDOWN, 0); break;
    case VK_ESCAPE:
      if (!m_layoutStrips.empty()) {
        CBaseConsoleStrip* first = m_layoutStrips.front()->strip;
        if (first->GetSafeHwnd() != nullptr) first->SetFocus();
        first->FocusStrip(TRUE);
      }
      break;
    default: break;
  }
}

void CBaseConsoleView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  HandleKeyDown(key);
  Default();
  (void)repeat;
  (void)flags;
}

void CBaseConsoleView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_bSkipNextSizeScroll) {
    m_bSkipNextSizeScroll = FALSE;
  } else {
    UpdateScrollBars(FALSE, cx > m_nLastWidth, cy > m_nLastHeight);
  }
  m_nLastWidth = cx;
  m_nLastHeight = cy;
  LockStrips();
  m_rowScroll = m_nHorzPos;
  m_rowClientWidth = cx;
  UnlockStrips();
  if (!IsTransportPlaying()) OnNowChanged(static_cast<DWORD>(-1));
}

void CBaseConsoleView::OnRButtonDown(UINT, CPoint point) {
  m_pContextStrip = HitTestStrip(point.x, point.y);
  if (m_pContextStrip == nullptr) return;
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  ShowStripMenu(m_pContextStrip, screen.x, screen.y);
}

void CBaseConsoleView::OnDestroy() {
  OnDestroyView();
  CView::OnDestroy();
}

CBaseConsoleStrip* CBaseConsoleView::HitTestStrip(int x, int y) {
  for (SStripInfo* info : m_allStrips) {
    const RECT r = info->strip->GetStripRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return info->strip;
  }
  return nullptr;
}

SStripInfo* CBaseConsoleView::FindStripInfo(CBaseConsoleStrip* strip) {
  for (SStripInfo* info : m_allStrips) {
    if (info->strip == strip) return info;
  }
  return nullptr;
}

int CBaseConsoleView::GetStripOffset(CBaseConsoleStrip* strip) {
  // The last layout's offsets; a strip laid out since is counted anew.
  if (auto it = m_rowOffsets.find(strip); it != m_rowOffsets.end()) return it->second;
  int offset = 0;
  for (SStripInfo* info : m_layoutStrips) {
    if (info->strip == strip) break;
    if (info->strip->GetSafeHwnd() != nullptr) offset += Width(info->strip);
  }
  return offset;
}

BOOL CBaseConsoleView::IsStripVisibleInView(CBaseConsoleStrip* strip) {
  if (strip == nullptr || strip->GetSafeHwnd() == nullptr || !strip->IsWindowVisible() || GetSafeHwnd() == nullptr) {
    return FALSE;
  }
  RECT mine{};
  RECT its{};
  GetWindowRect(&mine);
  strip->GetWindowRect(&its);
  return Intersects(mine, its) ? TRUE : FALSE;
}

void CBaseConsoleView::ResetOtherStripsPeaks(CBaseConsoleStrip* strip) {
  for (SStripInfo* info : m_layoutStrips) {
    if (info->strip != strip && !info->strip->IsContainer()) info->strip->ResetMeterPeaks();
  }
}

void CBaseConsoleView::ShowSectionInAllStrips(DWORD which, DWORD how) {
  bool any = false;
  for (SStripInfo* info : m_allStrips) any = info->strip->ShowSection(which, how) != FALSE || any;
  if (any) RecalcLayout(FALSE);
}

void CBaseConsoleView::ForgetStrip(CBaseConsoleStrip* strip) {
  if (m_pContextStrip == strip) m_pContextStrip = nullptr;
  if (m_pContextControl != nullptr && m_pContextControl->m_pOwner == strip) m_pContextControl = nullptr;
}

void CBaseConsoleView::FitFrameToStrips() {
  m_bSkipNextSizeScroll = TRUE;
  const SIZE bar = GetToolBarSize();
  CFrameWnd* frame = CBaseAppView::GetParentFrame();
  RECT client{};
  GetClientRect(&client);
  const bool narrow = m_nTotalWidth < bar.cx;
  const int wantW = narrow ? bar.cx : m_nTotalWidth;
  // A row narrower than the tool bar keeps the client's height, but never cuts the strips'
  // bottom rows (the main strips' output records) off.
  const int wantH = narrow ? std::max(static_cast<int>(client.bottom - client.top), m_nStripHeight) : m_nStripHeight + 10;
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr) {
    RECT fw{};
    RECT fc{};
    frame->GetWindowRect(&fw);
    frame->GetClientRect(&fc);
    RECT mine{};
    RECT mineClient{};
    GetWindowRect(&mine);
    GetClientRect(&mineClient);
    // The view's own frame (its scroll bars) and the frame's.
    const int extraW = (fw.right - fw.left) - (fc.right - fc.left) + (mine.right - mine.left) - mineClient.right;
    const int extraH = (fw.bottom - fw.top) - (fc.bottom - fc.top) + (mine.bottom - mine.top) - mineClient.bottom;
    const int screen = ::GetSystemMetrics(SM_CXSCREEN);
    int width = wantW + extraW;
    if (fw.right <= screen && wantW > screen - fw.left) width = screen - fw.left;
    if (fw.right > screen) width = wantW;
    const int height = wantH + extraH + bar.cy + (narrow ? 0 : 10);
    frame->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }
  UpdateScrollBars(TRUE, FALSE, FALSE);
}

// ---- meters ----

void CBaseConsoleView::StartMetering() {
  if (m_nMeterTimer.load() != 0) return;
  m_pScheduler = g_testScheduler != nullptr ? g_testScheduler : &GetScheduleThread();
  int id = 0;
  if (m_pScheduler->AddTimer(this, m_dwMeterPeriod, &id)) m_nMeterTimer.store(id);
}

BOOL CBaseConsoleView::StopMetering() {
  const int id = m_nMeterTimer.load();
  if (id == 0) return FALSE;
  // RemoveTimer waits for a running tick: no tick runs once it has returned.
  m_pScheduler->RemoveTimer(id);
  m_nMeterTimer.store(0);
  for (SStripInfo* info : m_layoutStrips) info->strip->ResetMeters();
  return TRUE;
}

namespace {
template <class F>
void ForKind(CStripInfoList& strips, int kind, F f) {
  for (SStripInfo* info : strips) {
    if (info->strip->GetKind() == kind) f(info->strip);
  }
}
}  // namespace

void CBaseConsoleView::SetPlaybackMeterOptions(DWORD v) {
  m_dwPlaybackMeterOptions = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetPlaybackMeterFlags(v); });
}
void CBaseConsoleView::SetPlaybackMeterFlags(DWORD v) {
  m_dwPlaybackMeterFlags = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetMeterEnable(v); });
}
void CBaseConsoleView::SetPlaybackMeterRange(DWORD v) {
  m_dwPlaybackMeterRange = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetPlaybackMeterRange(static_cast<int>(v)); });
}
void CBaseConsoleView::SetPlaybackMeterTap(DWORD v) {
  m_dwPlaybackMeterTap = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->RestartMeters(v); });
}
void CBaseConsoleView::SetRecordMeterOptions(DWORD v) {
  m_dwRecordMeterOptions = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetRecordMeterFlags(v); });
}
void CBaseConsoleView::SetRecordMeterFlags(DWORD v) {
  m_dwRecordMeterFlags = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetMeterOption(v); });
}
void CBaseConsoleView::SetRecordMeterRange(DWORD v) {
  m_dwRecordMeterRange = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kAudioTrack, [v](CBaseConsoleStrip* s) { s->SetRecordMeterRange(static_cast<int>(v)); });
}
void CBaseConsoleView::SetMainMeterOptions(DWORD v) {
  m_dwMainMeterOptions = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kMainBus, [v](CBaseConsoleStrip* s) { s->SetPlaybackMeterFlags(v); });
}
void CBaseConsoleView::SetMainMeterFlags(DWORD v) {
  m_dwMainMeterFlags = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kMainBus, [v](CBaseConsoleStrip* s) { s->SetMeterEnable(v); });
}
void CBaseConsoleView::SetMainMeterRange(DWORD v) {
  m_dwMainMeterRange = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kMainBus, [v](CBaseConsoleStrip* s) { s->SetPlaybackMeterRange(static_cast<int>(v)); });
}
void CBaseConsoleView::SetMainMeterTap(DWORD v) {
  m_dwMainMeterTap = v;
  ForKind(m_allStrips, CBaseConsoleStrip::kMainBus, [v](CBaseConsoleStrip* s) { s->RestartMeters(v); });
}

void CBaseConsoleView::ApplyMeterVisibility() {
  EnableMeters(FALSE);
  for (SStripInfo* info : m_allStrips) {
    CBaseConsoleStrip* strip = info->strip;
    strip->SetShowPlaybackMeters(strip->GetKind() == CBaseConsoleStrip::kMainBus ? m_dwShowMainLevels.load()
                                                                                 : m_dwShowPlaybackLevels.load());
    strip->SetShowRecordMeters(m_dwShowRecordLevels.load());
    strip->SetPeakOnly(m_dwPeakOnly.load());
  }
  EnableMeters(m_dwShowRecordLevels.load() || m_dwShowPlaybackLevels.load() || m_dwShowMainLevels.load() ? TRUE : FALSE);
}

namespace {
void Flip(std::atomic<DWORD>& setting) { setting.store(setting.load() ? 0 : 1); }
void Check(CCmdUI* ui, DWORD setting) {
  ui->Enable(TRUE);
  ui->SetCheck(setting ? 1 : 0);
}
}  // namespace

void CBaseConsoleView::ToggleSetting(std::atomic<DWORD>& setting) {
  Flip(setting);
  ApplyMeterVisibility();
  SetDocumentModified();
}

void CBaseConsoleView::ToggleShowRecordLevels() { ToggleSetting(m_dwShowRecordLevels); }
void CBaseConsoleView::ToggleShowPlaybackLevels() { ToggleSetting(m_dwShowPlaybackLevels); }
void CBaseConsoleView::ToggleShowMainLevels() { ToggleSetting(m_dwShowMainLevels); }
void CBaseConsoleView::TogglePeakOnly() { ToggleSetting(m_dwPeakOnly); }
void CBaseConsoleView::OnUpdateRecordLevels(CCmdUI* ui) { Check(ui, m_dwShowRecordLevels.load()); }
void CBaseConsoleView::OnUpdatePlaybackLevels(CCmdUI* ui) { Check(ui, m_dwShowPlaybackLevels.load()); }
void CBaseConsoleView::OnUpdateMainLevels(CCmdUI* ui) { Check(ui, m_dwShowMainLevels.load()); }
void CBaseConsoleView::OnUpdatePeakOnly(CCmdUI* ui) { Check(ui, m_dwPeakOnly.load()); }

void CBaseConsoleView::OnGangCommand(UINT id) {
  if (m_pContextControl == nullptr) return;
  const int gang = id >= kGang2First ? static_cast<int>(id - kGang2First) : static_cast<int>(id - kGangFirst);
  m_pContextControl->JoinGang(gang);
  SetDocumentModified();
}

void CBaseConsoleView::OnGangProperties() {
  if (m_pContextControl == nullptr) return;
  kv::ComPtr<IParamGang> gang;
  if (m_pContextControl->GetGang(&gang) != S_OK || !gang) return;
  CManageGangDlg dialog(gang.Get(), this);
  dialog.DoModal();
}

void CBaseConsoleView::OnExitGang() {
  if (m_pContextControl == nullptr) return;
  m_pContextControl->ExitGang();
  SetDocumentModified();
}

namespace {
kv::console::MeterValues GroupValues(CBaseConsoleView* v, int group) {
  switch (group) {
    case kv::console::kRecordMeters:
      return {v->m_dwRecordMeterOptions, v->m_dwRecordMeterFlags, v->m_dwRecordMeterRange, v->m_dwRecordMeterTap};
    case kv::console::kPlaybackMeters:
      return {v->m_dwPlaybackMeterOptions, v->m_dwPlaybackMeterFlags, v->m_dwPlaybackMeterRange, v->m_dwPlaybackMeterTap};
    default: return {v->m_dwMainMeterOptions, v->m_dwMainMeterFlags, v->m_dwMainMeterRange, v->m_dwMainMeterTap};
  }
}
}  // namespace

void CBaseConsoleView::ApplyMeterChoice(int group, UINT id) {
  kv::console::MeterValues values = GroupValues(this, group);
  if (!kv::console::ApplyMeterCommand(id, values)) return;
  const bool range = kv::console::IsRangeCommand(id) != FALSE;
  switch (group) {
    case kv::console::kRecordMeters:
      if (range) SetRecordMeterRange(values.range);
      SetRecordMeterOptions(values.options);
      SetRecordMeterFlags(values.flags);
      SetRecordMeterTap(values.tap);
      break;
    case kv::console::kPlaybackMeters:
      if (range) SetPlaybackMeterRange(values.range);
      SetPlaybackMeterTap(values.tap);
      SetPlaybackMeterOptions(values.options);
      SetPlaybackMeterFlags(values.flags);
      break;
    default:
      if (range) SetMainMeterRange(values.range);
      SetMainMeterTap(values.tap);
      SetMainMeterOptions(values.options);
      SetMainMeterFlags(values.flags);
      break;
  }
}

void CBaseConsoleView::ShowMeterMenu(int group, int x, int y, CWnd* owner) {
  kv::console::RegisterMeterMenu();
  HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kv::console::kMeterMenu));
  if (menu == nullptr) return;
  PruneMenu(menu);
  if (HMENU popup = ::GetSubMenu(menu, group)) {
    kv::console::CheckMeterItems(popup, GroupValues(this, group));
    const UINT id = static_cast<UINT>(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, x, y, 0,
                                                       owner != nullptr ? owner->GetSafeHwnd() : GetSafeHwnd(), nullptr));
    if (id != 0) ApplyMeterChoice(group, id);
  }
  ::DestroyMenu(menu);
}

void CBaseConsoleView::FormatGain(CString& out, float gain) { FormatGainDb(out, gain); }

// ---- transport notifications ----

namespace {
template <class F>
void ForViewsOf(CDocument* document, F f) {
  // A copy: a notification may open or close views.
  const std::vector<CBaseConsoleView*> views = Registry();
  for (CBaseConsoleView* view : views) {
    if (view->GetDocument() == document) f(view);
  }
}
}  // namespace

void CBaseConsoleView::NotifyRecordStart(CDocument* d) { ForViewsOf(d, [](CBaseConsoleView* v) { v->OnRecordStart(); }); }
void CBaseConsoleView::NotifyRecordStop(CDocument* d) { ForViewsOf(d, [](CBaseConsoleView* v) { v->OnRecordStop(); }); }
void CBaseConsoleView::NotifyPlayStart(CDocument* d) { ForViewsOf(d, [](CBaseConsoleView* v) { v->OnPlayStart(); }); }
void CBaseConsoleView::NotifyPlayStop(CDocument* d) { ForViewsOf(d, [](CBaseConsoleView* v) { v->OnPlayStop(); }); }

// ---- the metering pause ----

CMeterPause::CMeterPause(CBaseConsoleView* view, BOOL restart) : m_pView(view), m_bRestart(restart) {
  m_bWasRunning = m_pView->IsMetering();
  if (m_bWasRunning) m_pView->StopMetering();
}

CMeterPause::~CMeterPause() {
  if (m_bRestart) {
    m_pView->EnableMeters(TRUE);
  } else if (m_bWasRunning) {
    m_pView->StartMetering();
  }
}
