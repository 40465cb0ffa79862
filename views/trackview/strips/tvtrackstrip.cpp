// The effect property view first: its page site declares a name the window layer defines as a macro.
#include "edit/audio/fxprops/effectpropsview.h"
#include "views/trackview/strips/tvtrackstrip.h"

#include <algorithm>
#include <memory>

#include "app/controls/autodc.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/prunemenu.h"
#include "app/shell/screencolor.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/recorder.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/strips/memdc.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvbaseview.h"

namespace {

constexpr UINT kIdsStripName = 17237;
constexpr UINT kIdsConnectionName = 18197;
constexpr UINT kCmdNotify = 0x203;

// The header's tile, shared by the track strips: made with the first paint, freed with the last
// strip.
int g_strips = 0;
CBitmap* g_header = nullptr;
constexpr int kTileWidth = 64;

CBitmap* HeaderTile() {
  if (g_header != nullptr) return g_header;
  HDC screen = ::GetDC(nullptr);
  CDC* dc = CDC::FromHandle(screen);
  auto bitmap = std::make_unique<CBitmap>();
  CDC mem;
  if (bitmap->CreateCompatibleBitmap(dc, kTileWidth, CTVStripBase::kHeaderHeight) && mem.CreateCompatibleDC(dc)) {
    HGDIOBJ old = mem.SelectObject(bitmap->GetSafeHandle());
    const RECT all{0, 0, kTileWidth, CTVStripBase::kHeaderHeight};
    mem.FillSolidRect(&all, CTVStripBase::kBackground);
    mem.SelectObject(old);
    g_header = bitmap.release();
  }
  ::ReleaseDC(nullptr, screen);
  return g_header;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTVTrackStrip, CTVStripBase)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CTVTrackStrip::CTVTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document, int kind)
    : CTVStripBase(pane, track, document),
      m_mute(this),
      m_solo(this, CTVMSRButton::kSolo),
      m_record(this, CTVMSRButton::kRecord),
      m_name(this),
      m_nTrack(trackIndex) {
  ++g_strips;
  m_nKind = kind;
  const SIZE size{GetNameWidth() > 0 ? GetNameWidth() : 60, 14};
  m_name.SetControlSize(size, FALSE);
  m_name.SetControlGuid(GUID_TVTrackNameControl);
  for (CTVControl* control : {static_cast<CTVControl*>(&m_mute), static_cast<CTVControl*>(&m_solo),
                              static_cast<CTVControl*>(&m_record), static_cast<CTVControl*>(&m_name)})
    AddControl(control);
  if (track != nullptr) {
    m_solo.CTVControl::SetValue(track->GetStrip().GetSolo() ? 1.0 : 0.0, 2);
    m_record.CTVControl::SetValue(track->GetStrip().GetArm() ? 1.0 : 0.0, 2);
  }
}

// The pane counts the armed strips it removes itself: a strip goes under the strip lock, where
// the meter timer must not be touched.
CTVTrackStrip::~CTVTrackStrip() {
  CTVControlSite::RemoveControl(&m_mute);
  CTVControlSite::RemoveControl(&m_solo);
  CTVControlSite::RemoveControl(&m_record);
  CTVControlSite::RemoveControl(&m_name);
  if (--g_strips == 0) {
    delete g_header;
    g_header = nullptr;
  }
}

void CTVTrackStrip::DeleteAllControls() {
  for (CTVControl* member : {static_cast<CTVControl*>(&m_mute), static_cast<CTVControl*>(&m_solo),
                             static_cast<CTVControl*>(&m_record), static_cast<CTVControl*>(&m_name)})
    RemoveControl(member);
  CTVStripBase::DeleteAllControls();
}

CTrackView* CTVTrackStrip::TrackPane() const { return dynamic_cast<CTrackView*>(m_pPane); }

CTrack* CTVTrackStrip::GetTrack() const { return static_cast<CTrack*>(GetContext()); }

void CTVTrackStrip::InvalidateHeader() {
  if (GetSafeHwnd() != nullptr) InvalidateRect(&m_rcHeader, TRUE);
}

void CTVTrackStrip::SetTrackIndex(int index) {
  if (index == m_nTrack) return;
  m_nTrack = index;
  InvalidateHeader();
}

void CTVTrackStrip::SetRecordArmed(BOOL armed, BOOL updateButton) {
  armed = armed ? TRUE : FALSE;
  if (armed == m_bArmed) return;
  SetArmed(armed, TRUE);
  if (updateButton) m_record.SetValue(armed ? 1.0 : 0.0, 0);
  NotifyViews(6, m_nTrack);
}

void CTVTrackStrip::SetArmed(BOOL armed, BOOL notify) {
  armed = armed ? TRUE : FALSE;
  if (armed == m_bArmed) return;
  m_bArmed = armed;
  if (notify) OnArmedChanged();
}

BOOL CTVTrackStrip::HasFxInsert(IFxChain** chain) {
  CTrack* track = GetTrack();
  if (track == nullptr) return FALSE;
  return track->GetStrip().GetFxInsert(nullptr, chain, 1, nullptr) != 0 ? TRUE : FALSE;
}

void CTVTrackStrip::SetMarker(BOOL on) {
  on = on ? TRUE : FALSE;
  if (on == m_bMarker) return;
  m_bMarker = on;
  if (GetSafeHwnd() != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

void CTVTrackStrip::RefreshInputMeter() { ++m_nRefreshes; }

void CTVTrackStrip::SetInputMeterShown(BOOL shown, BOOL repaint) {
  m_bInputShown = shown;
  if (repaint && GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CTVTrackStrip::UpdateMeter() {
  ++m_nRefreshes;
  CTVStripBase::UpdateMeter();
}

// The track pane makes the strip's track current as it activates the strip (SetActiveStrip).
void CTVTrackStrip::Activate(BOOL active) {
  m_bFocus = active ? TRUE : FALSE;
  CTVStripBase::Activate(active);
  InvalidateStrip();
}

BOOL CTVTrackStrip::IsCurrentTrack() {
  CKorvantaDoc* document = GetDocument();
  return document != nullptr && document->GetCurrentTrack() == m_nTrack ? TRUE : FALSE;
}

BOOL CTVTrackStrip::IsTrackSelected() {
  CTrackView* pane = TrackPane();
  return pane != nullptr ? pane->IsTrackSelected(m_nTrack) : FALSE;
}

void CTVTrackStrip::GetContainerGuid(GUID* out) {
  if (out != nullptr) *out = CONTAINER_TRACK;
}

void CTVTrackStrip::GetNameText(CString& text) { m_name.GetText(text); }

CString* CTVTrackStrip::GetStripName(CString* out) {
  if (out == nullptr) return out;
  CTrack* track = GetTrack();
  *out = track != nullptr ? CString(track->GetName()) : CString();
  if (out->IsEmpty()) out->Format(LoadStringRing(nullptr, kIdsStripName), m_nTrack + 1);
  return out;
}

void CTVTrackStrip::LayoutControls() {
  m_layout.Clear();
  POINT cursor{kNumberAreaRight + kGapX, 2};
  m_layout.FlowControls(&cursor, {&m_mute, &m_solo, &m_record, &m_name}, 1000, kGapX, kGapY, FALSE, TRUE);
  const int right = m_rcStrip.right - 2 * (CTVSizeButton::kWidth + 2);
  POINT buttons{right, 2};
  m_layout.FlowControls(&buttons, {&m_minimize, &m_maximize}, 10000, 2, kGapY, FALSE, TRUE);
  CTVStripBase::LayoutControls();
}

POINT CTVTrackStrip::LayoutHeaderRow(int* limit) {
  constexpr int kNameLeft = 48;
  m_layout.Clear();
  const RECT area = m_rcHeader;
  const POINT start{area.left, area.top + 2};
  int fixed = 0;
  for (CTVControl* c : {static_cast<CTVControl*>(&m_mute), static_cast<CTVControl*>(&m_solo),
                        static_cast<CTVControl*>(&m_record), static_cast<CTVControl*>(&m_minimize),
                        static_cast<CTVControl*>(&m_maximize)}) {
    SIZE size{};
    c->GetSize(&size);
    fixed += size.cx;
  }
  const int available = (area.right - area.left) - fixed - kNameLeft;
  if (m_name.GetFirstWidth() != -1) m_nNameWidth = std::min(m_name.GetFirstWidth(), available);
  const BOOL nameShown = m_nNameWidth >= GetMinNameWidth() ? TRUE : FALSE;
  if (!nameShown) m_nNameWidth = GetMinNameWidth();
  m_name.SetControlSize(SIZE{m_nNameWidth, (area.bottom - area.top) - 4}, FALSE);
  m_name.SetVisible(nameShown, FALSE);
  if (nameShown) {
    POINT at{kNameLeft, start.y};
    m_layout.FlowControls(&at, {&m_name}, 0, 0, 0, FALSE, TRUE);
  }
  POINT buttons{area.right - fixed, start.y};
  m_layout.FlowControls(&buttons, {&m_mute, &m_solo, &m_record, &m_minimize, &m_maximize}, 0, 0, kGapY, TRUE, TRUE);
  EnableDragHandle(m_mute.GetRect().left > kNameLeft ? TRUE : FALSE);
  EnableNumberArea(m_mute.GetRect().left > kNumberAreaRight ? TRUE : FALSE);
  if (limit != nullptr) *limit = area.right - fixed;
  return POINT{m_name.GetRect().right + kGapX, start.y};
}


// ---- hints ----

void CTVTrackStrip::OnUpdate(int hint) {
  if (hint == 5) InvalidateHeader();
  if (hint == 6) {
    if (CTrack* track = GetTrack()) {
      m_record.SetValue(track->GetStrip().GetArm() ? 1.0 : 0.0, 0);
      m_solo.SetValue(track->GetStrip().GetSolo() ? 1.0 : 0.0, 0);
      BYTE flags = 0;
      track->GetStrip().UpdateMuteState(&flags);
      m_mute.SetValue((flags & 1) != 0 ? 1.0 : 0.0, 0);
    }
    UpdateControlsFromModel();
    InvalidateStrip();
  }
  CTVStripBase::OnUpdate(hint);
}

// ---- automation ----

HRESULT CTVTrackStrip::RegisterAutomation() { return RegisterHeaderAutomation(TRUE); }

HRESULT CTVTrackStrip::RegisterHeaderAutomation(BOOL withMuteAutomation) {
  CString name;
  name.Format(LoadStringRing(nullptr, kIdsConnectionName), m_nTrack);
  const DWORD number = static_cast<DWORD>(m_nTrack);
  BYTE flags = 0;
  if (CTrack* track = GetTrack()) track->GetStrip().UpdateMuteState(&flags);
  struct Entry {
    CTVControl* control;
    const GUID* parameter;
    double neutral;
    const GUID* type;
  };
  const Entry entries[] = {
      {m_mute.GetGhost(), m_nKind == kStripAudioTrack ? &GUID_ParamAutoMute : &PARAMTYPE_AUTOMATED_MUTE, 0.0,
       &CONNTYPE_CONTROL},
      {&m_mute, &GUID_TVMuteButtonParam, (flags & 1) != 0 ? 1.0 : 0.0, &CONNTYPE_NORECORD},
      {&m_solo, &GUID_TVSoloButtonParam, 0.0, &CONNTYPE_NORECORD},
      {&m_record, &GUID_TVRecordButtonParam, 0.0, &CONNTYPE_NORECORD},
  };
  HRESULT hr = S_OK;
  for (const Entry& e : entries) {
    if (!withMuteAutomation && e.control == m_mute.GetGhost()) continue;
    const CString parameterName = GetNamedGuidName(e.parameter);
    hr = e.control->Connect(name, e.neutral, 0.0, e.type, &CONTAINER_TRACK, number, e.parameter, parameterName,
                            static_cast<DWORD>(-1));
    if (FAILED(hr)) return hr;
  }
  return hr;
}

// ---- menu ----

void CTVTrackStrip::PrepareStripMenu(CMenu* menu, int x, int y) {
  if (menu == nullptr) return;
  CCmdUI state;
  state.m_pMenu = menu;
  state.m_nIndexMax = static_cast<UINT>(menu->GetMenuItemCount());
  auto ask = [&](CCmdTarget* target, UINT id) {
    if (target == nullptr) return;
    for (UINT i = 0; i < state.m_nIndexMax; ++i) {
      if (menu->GetMenuItemID(static_cast<int>(i)) != id) continue;
      state.m_nIndex = i;
      state.m_nID = id;
      target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
      return;
    }
  };
  CKorvantaDoc* document = GetDocument();
  for (UINT id : {32927u, 32994u, 33572u, 32993u, 32917u}) ask(document, id);
  // The project's track view is the pane that holds this strip.
  CCmdTarget* view = TrackPane();
  for (UINT id : {33445u, 33446u, 32785u, 32929u}) ask(view, id);
  PruneMenu(menu->GetSafeHmenu());
  CTVStripBase::PrepareStripMenu(menu, x, y);
}

void CTVTrackStrip::SendToPane(UINT id) {
  CWnd* parent = GetSafeHwnd() != nullptr ? GetParent() : nullptr;
  if (parent == nullptr && m_pPane != nullptr) parent = m_pPane;
  if (parent != nullptr && parent->GetSafeHwnd() != nullptr) parent->SendMessage(WM_COMMAND, id, 0);
}

BOOL CTVTrackStrip::OnStripMenuCommand(UINT id, int x, int y) {
  switch (id) {
    case 32785:
    case 32993:
    case 32917:
    case 32927:
    case 32994:
    case 33572:
    case 32929:
    case 33520:
    case 32778:
      SendToPane(id);
      return TRUE;
    case 33445:
    case 33446:
      if (CTrackView* pane = TrackPane()) {
        if (id == 33445)
          pane->InsertAudioTrack(m_nTrack, -1);
        else
          pane->InsertMidiTrack(m_nTrack, 0);
      }
      return TRUE;
    case 33693:
      if (m_pPane != nullptr)
        if (CWnd* frame = m_pPane->GetTrackViewFrame()) frame->SendMessage(WM_COMMAND, id, 0);
      return TRUE;
    default:
      return CTVStripBase::OnStripMenuCommand(id, x, y);
  }
}

BOOL CTVTrackStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == kCmdNotify) {
    OnChildCommand();
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

// ---- mouse and keys ----

void CTVTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
  CTVStripBase::OnLButtonDown(flags, point);
  CRect client;
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  client.DeflateRect(0, kEdgeBand);
  if (point.x < kNumberSeparator && client.PtInRect(point) && m_bNumberArea)
    if (CTrackView* pane = TrackPane()) pane->OnStripClick(this, flags);
}

void CTVTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
  const bool inNumber = point.x < kNumberSeparator && point.y < m_rcStrip.top + kHeaderHeight;
  if (inNumber)
    if (CTrackView* pane = TrackPane()) pane->ToggleSelectAll();
  CTVStripBase::OnLButtonDblClk(flags, point);
  if (!inNumber && GetFocusControl() == nullptr) SendToPane(32778);
}

BOOL CTVTrackStrip::OnStripKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key != VK_OEM_COMMA) return CTVStripBase::OnStripKeyDown(key, repeat, flags);
  if (CTrackView* pane = TrackPane()) pane->OnStripClick(this, (::GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 ? MK_SHIFT : 0);
  return TRUE;
}

// ---- painting ----

void CTVTrackStrip::DrawSeparator(CDC* dc, int x) {
  const RECT line{x - 1, m_rcHeader.top + 3, x + 1, m_rcHeader.bottom - 3};
  dc->Draw3dRect(&line, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
}

void CTVTrackStrip::DrawHeader(CDC* dc) {
  if (dc == nullptr || !dc->RectVisible(&m_rcHeader)) return;
  CAutoDCRestorer restore(dc, 0xFF);
  if (CBitmap* tile = HeaderTile()) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    // A recorded target (a test's) sees the tiles' DC as well.
    if (kv::ui::DrawRecorder* recorder = kv::ui::GetDcRecorder(dc->GetSafeHdc()))
      kv::ui::SetDcRecorder(mem.GetSafeHdc(), recorder);
    CAutoDCRestorer restoreMem(&mem, 0x20);
    // The tiles take the target's palette.
    const HPALETTE palette = static_cast<HPALETTE>(::GetCurrentObject(dc->GetSafeHdc(), OBJ_PAL));
    const HPALETTE memPalette = palette != nullptr ? ::SelectPalette(mem.GetSafeHdc(), palette, FALSE) : nullptr;
    if (memPalette != nullptr) mem.RealizePalette();
    mem.SelectObject(tile->GetSafeHandle());
    const int width = m_rcHeader.right - m_rcHeader.left;
    for (int x = 0; x < width; x += kTileWidth) dc->BitBlt(x, 0, kTileWidth, kHeaderHeight, &mem, 0, 0, SRCCOPY);
    if (memPalette != nullptr) ::SelectPalette(mem.GetSafeHdc(), memPalette, FALSE);
  }
  DrawHeaderExtras(dc);
  if (IsCurrentTrack()) {
    CPatternBitmap tint(dc, 8, 8, 0, 0, 2, 85, GetScreenColor(41));
    RECT area = m_rcHeader;
    ::InflateRect(&area, -1, -1);
    tint.Fill(dc, area);
  }
  dc->SetBkMode(TRANSPARENT);
  if (IsTrackSelected()) {
    CPatternBitmap tint(dc, 8, 8, 0, 0, 2, 64, GetScreenColor(42));
    RECT cell{m_rcHeader.left, m_rcHeader.top, m_rcHeader.left + kNumberCellRight, m_rcHeader.top + kHeaderHeight};
    ::InflateRect(&cell, -1, -1);
    tint.Fill(dc, cell);
  }
  if (m_bNumberArea) {
    CString text;
    text.Format("%d", m_nTrack + 1);
    RECT cell{1, m_rcHeader.top, kNumberCellRight, m_rcHeader.bottom};
    dc->DrawText(text, text.GetLength(), &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawSeparator(dc, kNumberSeparator);
  }
  DrawSeparator(dc, m_record.GetRect().right + 1);
}

void CTVTrackStrip::OnPaint() {
  CPaintDC paint(this);
  CMemDC dc(&paint);
  CAutoDCRestorer restore(&dc, 0xFF);
  CRect client;
  GetClientRect(&client);
  CPalette* oldPalette = dc.SelectPalette(&g_palette, FALSE);
  dc.RealizePalette();
  CGdiObject* oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
  DrawHeader(&dc);
  DrawBackground(&dc);
  for (CTVControl* control : m_controls)
    if (dc.RectVisible(&control->GetRect())) control->Draw(&dc);
  if (m_bDropHighlight) DrawDropHighlight(&dc, &client);
  if (m_bMarker) {
    const RECT line{0, 0, client.right, 2};
    dc.FillSolidRect(&line, RGB(0, 0, 0));
  }
  RECT meter{0, 0, 0, 0};
  GetMeterRect(&meter);
  if (!::IsRectEmpty(&meter)) dc.ExcludeClipRect(&meter);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  if (oldPalette != nullptr) dc.SelectPalette(oldPalette, FALSE);
}
