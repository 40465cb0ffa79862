#include "views/console/strips/consolestrip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "app/controls/zoomfader.h"
#include "app/framework/baseapp.h"
#include "app/framework/colormenu.h"
#include "base/ui/drawhelpers.h"
#include "core/fadertaper.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "views/console/consolebase.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/patchpoint.h"

namespace {

int g_livingStrips = 0;
HBITMAP g_buttons[CBaseConsoleStrip::kButtonBitmapCount] = {};
SIZE g_backgroundSize{0, 0};
bool g_backgroundSizeRead = false;
// The strip whose tip window last had the pointer.
CBaseConsoleStrip* g_tipStrip = nullptr;

struct ButtonNames {
  const char* deep;
  const char* plain;
};
// In the order of ButtonBitmap.
constexpr ButtonNames kButtonNames[CBaseConsoleStrip::kButtonBitmapCount] = {
    {"IDB_ISOLATED_SOLO_ON_24BIT", "IDB_ISOLATED_SOLO_ON"},
    {"IDB_ISOLATED_SOLO_OFF_24BIT", "IDB_ISOLATED_SOLO_OFF"},
    {"IDB_ISOLATED_MUTE_ON_24BIT", "IDB_ISOLATED_MUTE_ON"},
    {"IDB_ISOLATED_MUTE_OFF_24BIT", "IDB_ISOLATED_MUTE_OFF"},
    {"IDB_ISOLATED_ARM_ON_24BIT", "IDB_ISOLATED_ARM_ON"},
    {"IDB_ISOLATED_ARM_OFF_24BIT", "IDB_ISOLATED_ARM_OFF"},
    {"IDB_ISOLATED_ARCHIVE_24BIT", "IDB_ISOLATED_ARCHIVED"},
    {"IDB_ISOLATED_PHASE_OUT_24BIT", "IDB_ISOLATED_PHASE_OUT"},
    {"IDB_ISOLATED_PHASE_IN_24BIT", "IDB_ISOLATED_PHASE_IN"},
    {"IDB_ISOLATED_INTERLEAVE_STEREO_24BIT", "IDB_ISOLATED_INTERLEAVE_STEREO"},
    {"IDB_ISOLATED_INTERLEAVE_MONO_24BIT", "IDB_ISOLATED_INTERLEAVE_MONO"},
    {"IDB_ISOLATED_INTERLEAVE_AUTO_STEREO_24BIT", "IDB_ISOLATED_INTERLEAVE_AUTO_STEREO"},
    {"IDB_ISOLATED_INTERLEAVE_AUTO_MONO_24BIT", "IDB_ISOLATED_INTERLEAVE_AUTO_MONO"},
};

CString StringOr(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBaseConsoleStrip, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CBaseConsoleStrip::CBaseConsoleStrip(CBaseConsoleView* view, int kind) : m_nKind(kind), m_pView(view) {
  if (g_livingStrips == 0) LoadButtonBitmaps();
  ++g_livingStrips;
  m_crBackground = ::GetSysColor(COLOR_BTNFACE);
}

CBaseConsoleStrip::~CBaseConsoleStrip() {
  if (g_tipStrip == this) g_tipStrip = nullptr;
  if (m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->DestroyWindow();
  m_pToolTip.reset();
  if (--g_livingStrips == 0) FreeButtonBitmaps();
  for (auto& [id, record] : m_controls) {
    delete record->text;
    delete record;
  }
  m_controls.clear();
}

void CBaseConsoleStrip::LoadButtonBitmaps() {
  // The console's pictures are registered with the shared bitmaps' resources.
  AcquireConsoleBitmaps();
  for (int i = 0; i < kButtonBitmapCount; ++i) {
    g_buttons[i] = kv::ctl::LoadConsoleBitmap(kv::ctl::PickVariant(kButtonNames[i].deep, kButtonNames[i].plain));
  }
}

void CBaseConsoleStrip::FreeButtonBitmaps() {
  for (HBITMAP& bitmap : g_buttons) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    bitmap = nullptr;
  }
  ReleaseConsoleBitmaps();
}

HBITMAP CBaseConsoleStrip::GetButtonBitmap(ButtonBitmap which) {
  return which >= 0 && which < kButtonBitmapCount ? g_buttons[which] : nullptr;
}

int CBaseConsoleStrip::LivingStripsForTesting() { return g_livingStrips; }
SIZE CBaseConsoleStrip::BackgroundSizeForTesting() { return g_backgroundSize; }

BOOL CBaseConsoleStrip::CreateControls(BOOL withTitle) {
  if (!withTitle) return TRUE;
  const int h = m_pView != nullptr ? m_pView->GetLineHeight() : 13;
  const int e = ::GetSystemMetrics(SM_CXEDGE);
  m_rcCursor = RECT{0, 0, m_nWidth - 4, e + h};
  m_rcStrip = RECT{0, 0, m_nWidth, 200};
  auto* title = new ControlInfo{kTitle, m_rcCursor, new CString(m_strName), FALSE, 0};
  AddRecord(title);
  ::OffsetRect(&m_rcCursor, 0, e + h + 1);
  m_bCreated = TRUE;
  return TRUE;
}

void CBaseConsoleStrip::AddRecord(ControlInfo* record) {
  auto [it, added] = m_controls.emplace(record->id, record);
  if (!added) {
    delete it->second->text;
    delete it->second;
    it->second = record;
  }
}

CBaseConsoleStrip::ControlInfo* CBaseConsoleStrip::FindRecord(EStripControlIds id) const {
  auto it = m_controls.find(id);
  return it != m_controls.end() ? it->second : nullptr;
}

HPALETTE GetConsolePalette() { return static_cast<HPALETTE>(g_palette.GetSafeHandle()); }

void HandConsolePalette(CWnd* window) {
  const HPALETTE palette = GetConsolePalette();
  if (auto* fader = dynamic_cast<CMFC_Fader*>(window)) fader->SetPalette(palette);
  else if (auto* pan = dynamic_cast<CMFC_PanFader*>(window)) pan->SetPalette(palette);
  else if (auto* knob = dynamic_cast<CMFC_Knob2*>(window)) knob->SetPalette(palette);
  else if (auto* zoom = dynamic_cast<CZoomFader*>(window)) zoom->m_hPalette = palette;
  else if (auto* lamp = dynamic_cast<CMFC_LEDIndicator*>(window)) lamp->m_hPalette = palette;
}

void CBaseConsoleStrip::MapWindow(HWND window, EStripControlIds id) {
  m_handles[window] = id;
  HandConsolePalette(CWnd::FromHandlePermanent(window));
}

CBaseConsoleStrip::EStripControlIds CBaseConsoleStrip::RecordAt(POINT point) const {
  for (const auto& [id, record] : m_controls)
    if (::PtInRect(&record->rect, point)) return record->id;
  return static_cast<EStripControlIds>(0);
}

CBaseConsoleStrip::EStripControlIds CBaseConsoleStrip::GetSelectedRecord() const {
  for (const auto& [id, record] : m_controls)
    if (record->selected) return record->id;
  return static_cast<EStripControlIds>(0);
}

void CBaseConsoleStrip::SetName(const CString& name) {
  m_strName = name;
  ControlInfo* title = FindRecord(kTitle);
  if (title == nullptr) return;
  *title->text = name;
  if (GetSafeHwnd() != nullptr) InvalidateRect(&title->rect, TRUE);
}

void CBaseConsoleStrip::MoveStrip(int x, int y, BOOL /*resize*/) {
  ::OffsetRect(&m_rcStrip, x - m_rcStrip.left, y - m_rcStrip.top);
  if (!m_bCreated) return;
  RECT window{};
  if (GetSafeHwnd() != nullptr) GetWindowRect(&window);
  m_rcCursor = RECT{2, 2, (window.right - window.left) - 2, 2};
  if (ControlInfo* title = FindRecord(kTitle)) {
    ::OffsetRect(&title->rect, m_rcCursor.left - title->rect.left, m_rcCursor.top - title->rect.top);
    if (GetSafeHwnd() != nullptr) InvalidateRect(&title->rect, TRUE);
    ::OffsetRect(&m_rcCursor, 0, title->rect.bottom - title->rect.top);
  }
  m_bLaidOut = TRUE;
}

void CBaseConsoleStrip::SetStripHeight(int height) {
  if (m_rcStrip.bottom - m_rcStrip.top == height) return;
  m_rcStrip.bottom = m_rcStrip.top + height;
}

void CBaseConsoleStrip::UpdateTitleWidth() {
  ControlInfo* title = FindRecord(kTitle);
  if (title == nullptr) return;
  title->rect.right = title->rect.left + m_nWidth - 4;
  if (GetSafeHwnd() != nullptr) InvalidateRect(&title->rect, TRUE);
}

void CBaseConsoleStrip::HideStrip() {
  if (!m_bCreated) return;
  if (GetSafeHwnd() != nullptr) ShowWindow(SW_HIDE);
  m_bVisible = FALSE;
}

void CBaseConsoleStrip::ShowStrip() {
  if (!m_bCreated) return;
  if (GetSafeHwnd() != nullptr) ShowWindow(SW_SHOW);
  m_bVisible = TRUE;
}

void CBaseConsoleStrip::FocusStrip(BOOL first) {
  CWnd* target = first ? m_pFirstFocus : m_pLastFocus;
  if (target != nullptr && target->GetSafeHwnd() != nullptr) target->SetFocus();
  if (m_bFocused) return;
  m_bFocused = TRUE;
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

int CBaseConsoleStrip::GetTitleHeight() {
  ControlInfo* title = FindRecord(kTitle);
  return title != nullptr ? title->rect.bottom - title->rect.top + 2 : 2;
}

CBaseConsoleStrip::EStripControlIds CBaseConsoleStrip::IdFromWindow(HWND window) const {
  auto it = m_handles.find(window);
  return it != m_handles.end() ? it->second : static_cast<EStripControlIds>(0);
}

// ---- tool tips ----

CString CBaseConsoleStrip::GetTipText(EStripControlIds id) {
  CString text;
  auto fixed = m_tips.find(id);
  if (id == kTitle && FindRecord(kTitle) != nullptr) {
    text = m_strName;
  } else if (fixed != m_tips.end()) {
    text = fixed->second;
  } else if (!GetToolText(id, text)) {
    text.Empty();
  }
  return text.GetLength() > 79 ? text.Left(79) : text;
}

CToolTipCtrl* CBaseConsoleStrip::GetToolTipCtrl() const {
  return m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr ? m_pToolTip.get() : nullptr;
}

void CBaseConsoleStrip::SyncToolTips() {
  if (GetSafeHwnd() == nullptr || (m_pToolTip == nullptr && m_controls.empty() && m_handles.empty())) return;
  if (m_pToolTip == nullptr) m_pToolTip = std::make_unique<COurToolTipCtrl>();
  if (m_pToolTip->GetSafeHwnd() == nullptr && !m_pToolTip->Create(this, TTS_ALWAYSTIP)) return;
  const HWND tip = m_pToolTip->GetSafeHwnd();
  // The strip relays the mouse itself (PreTranslateMessage): no tool subclasses a window.
  const auto send = [tip](UINT message, UINT flags, HWND owner, UINT_PTR id, const RECT& rect) {
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.uFlags = flags;
    info.hwnd = owner;
    info.uId = id;
    info.rect = rect;
    info.lpszText = LPSTR_TEXTCALLBACKA;
    ::SendMessageA(tip, message, 0, reinterpret_cast<LPARAM>(&info));
  };
  for (auto it = m_recordTools.begin(); it != m_recordTools.end();) {
    if (m_controls.count(it->first) != 0) {
      ++it;
      continue;
    }
    send(TTM_DELTOOLA, 0, m_hWnd, static_cast<UINT_PTR>(it->first), it->second);
    it = m_recordTools.erase(it);
  }
  for (const auto& [id, record] : m_controls) {
    auto known = m_recordTools.find(id);
    if (known == m_recordTools.end()) {
      send(TTM_ADDTOOLA, 0, m_hWnd, static_cast<UINT_PTR>(id), record->rect);
      m_recordTools.emplace(id, record->rect);
    } else if (!::EqualRect(&known->second, &record->rect)) {
      send(TTM_NEWTOOLRECTA, 0, m_hWnd, static_cast<UINT_PTR>(id), record->rect);
      known->second = record->rect;
    }
  }
  const RECT none{0, 0, 0, 0};
  for (auto it = m_windowTools.begin(); it != m_windowTools.end();) {
    if (m_handles.count(*it) != 0 && ::IsWindow(*it)) {
      ++it;
      continue;
    }
    send(TTM_DELTOOLA, TTF_IDISHWND, m_hWnd, reinterpret_cast<UINT_PTR>(*it), none);
    it = m_windowTools.erase(it);
  }
  for (const auto& [window, id] : m_handles) {
    if (m_windowTools.count(window) != 0 || !::IsWindow(window)) continue;
    send(TTM_ADDTOOLA, TTF_IDISHWND, m_hWnd, reinterpret_cast<UINT_PTR>(window), none);
    m_windowTools.insert(window);
  }
}

void CBaseConsoleStrip::TakeTipHover() {
  if (g_tipStrip == this) return;
  if (g_tipStrip != nullptr && g_tipStrip->GetToolTipCtrl() != nullptr) {
    // As a leave, so that coming back to the same tool shows its tip again.
    MSG leave{g_tipStrip->m_hWnd, WM_MOUSELEAVE, 0, 0, 0, {}};
    g_tipStrip->GetToolTipCtrl()->RelayEvent(&leave);
  }
  g_tipStrip = this;
}

BOOL CBaseConsoleStrip::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || GetSafeHwnd() == nullptr || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)))
    return CWnd::PreTranslateMessage(msg);
  if (msg->message == WM_MOUSEMOVE) {
    // The innermost strip under the pointer owns the hover (an aux strip, not its container).
    for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
      if (auto* strip = dynamic_cast<CBaseConsoleStrip*>(CWnd::FromHandlePermanent(h))) {
        if (strip == this) TakeTipHover();
        break;
      }
    }
    SyncToolTips();
    if (msg->hwnd == m_hWnd) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
      ::TrackMouseEvent(&track);
    }
  }
  CToolTipCtrl* tip = GetToolTipCtrl();
  if (tip == nullptr) return CWnd::PreTranslateMessage(msg);
  if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) {
    tip->RelayEvent(msg);
  } else if (msg->message == WM_MOUSELEAVE && msg->hwnd == m_hWnd) {
    // Onto a child window of the strip is no leave: its tool takes over.
    POINT cursor{};
    RECT window{};
    ::GetCursorPos(&cursor);
    GetWindowRect(&window);
    if (!::PtInRect(&window, cursor)) tip->RelayEvent(msg);
  }
  return CWnd::PreTranslateMessage(msg);
}

BOOL CBaseConsoleStrip::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  CToolTipCtrl* tip = GetToolTipCtrl();
  if (header == nullptr || tip == nullptr || header->hwndFrom != tip->GetSafeHwnd() || header->code != TTN_NEEDTEXTA)
    return CWnd::OnNotify(wParam, lParam, result);
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
  const EStripControlIds id = (info->uFlags & TTF_IDISHWND) != 0 ? IdFromWindow(reinterpret_cast<HWND>(header->idFrom))
                                                                 : static_cast<EStripControlIds>(header->idFrom);
  const CString text = GetTipText(id);
  const int n = std::min(text.GetLength(), static_cast<int>(sizeof info->szText) - 1);
  std::memcpy(info->szText, text.GetString(), static_cast<std::size_t>(n));
  info->szText[n] = '\0';
  info->lpszText = info->szText;
  if (result != nullptr) *result = 0;
  return TRUE;
}

BOOL CBaseConsoleStrip::FormatControlTip(EStripControlIds id, CString& text) {
  CBaseConsoleControl* control = GetControl(id);
  if (control == nullptr) return FALSE;
  control->GetName(text);
  const float x = control->GetValue();
  CString v;
  switch (control->GetValueTextKind()) {
    case CBaseConsoleControl::kTextName: return TRUE;
    case CBaseConsoleControl::kTextGain:
      CBaseConsoleView::FormatGain(v, static_cast<float>(FaderPosToGain(x / 127.0f)));
      break;
    case CBaseConsoleControl::kTextPan:
      if (x == 64.0f) {
        v = "C";
      } else if (x < 64.0f) {
        v.Format("%d%% L", static_cast<int>((64.0f - x) * 1.5625f));
      } else {
        v.Format("%d%% R", static_cast<int>((x - 64.0f) * 1.5873016f));
      }
      break;
    case CBaseConsoleControl::kTextRoundedUp: v.Format("%d", static_cast<int>(std::ceil(x))); break;
    case CBaseConsoleControl::kTextTruncated: v.Format("%d", static_cast<int>(x)); break;
    case CBaseConsoleControl::kTextInterleave:
      if (GetInterleaveSetting() != 0) {
        text = GetInterleaveSetting() == 1 ? StringOr(26743, "Mono (manuelle Auswahl)") : StringOr(26744, "Stereo (manuelle Auswahl)");
      } else {
        text = GetAutoInterleave() == 1 ? StringOr(26741, "Mono (automatische Auswahl)")
                                        : StringOr(26742, "Stereo (automatische Auswahl)");
      }
      return TRUE;
    default: return FALSE;
  }
  text += " = ";
  text += v;
  return TRUE;
}

void CBaseConsoleStrip::PaintBackground(CDC* dc) {
  kv::ctl::PaintPalette palette(dc->GetSafeHdc(), GetConsolePalette());
  RECT r{};
  GetClientRect(&r);
  ConsoleBitmaps* shared = GetConsoleBitmaps();
  // The tiles cover the strip; the colour shows only without them.
  if (shared == nullptr || shared->consoleBackground.GetSafeHandle() == nullptr) dc->FillSolidRect(&r, m_crBackground);
  if (shared != nullptr && shared->consoleBackground.GetSafeHandle() != nullptr) {
    if (!g_backgroundSizeRead) {
      BITMAP info{};
      shared->consoleBackground.GetBitmap(&info);
      g_backgroundSize = SIZE{info.bmWidth, info.bmHeight};
      g_backgroundSizeRead = true;
    }
    const int bw = g_backgroundSize.cx;
    const int bh = g_backgroundSize.cy;
    if (bw > 0 && bh > 0) {
      CDC memory;
      memory.CreateCompatibleDC(dc);
      CBitmap* old = memory.SelectObject(&shared->consoleBackground);
      const int offset = m_pView != nullptr ? m_pView->GetStripOffset(this) : 0;
      const int phase = offset % bw;
      for (int y = r.top; y < r.bottom; y += bh) {
        const int h = std::min(bh, static_cast<int>(r.bottom - y));
        int x = r.left;
        int sx = phase;
        while (x < r.right) {
          const int w = std::min(bw - sx, static_cast<int>(r.right - x));
          dc->BitBlt(x, y, w, h, &memory, sx, 0, SRCCOPY);
          x += w;
          sx = 0;
        }
      }
      memory.SelectObject(old);
    }
  }
  dc->Draw3dRect(&r, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
}

void CBaseConsoleStrip::DrawTitleRecord(CDC* dc, const ControlInfo& record) {
  kv::ctl::PaintPalette palette(dc->GetSafeHdc(), GetConsolePalette());
  RECT r = record.rect;
  dc->DrawEdge(&r, EDGE_RAISED, BF_RECT | BF_SOFT);
  RECT inner{r.left + 1, r.top + 1, r.right, r.bottom};
  dc->FillSolidRect(&inner, RGB(0, 0, 0));
  if (ConsoleBitmaps* shared = GetConsoleBitmaps(); shared != nullptr && shared->menuGlint.GetSafeHandle() != nullptr) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&shared->menuGlint);
    dc->BitBlt(r.left + 1, r.top + 2, 14, 7, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
  }
  const COLORREF oldText = dc->SetTextColor(record.selected ? RGB(255, 255, 255) : RGB(0, 255, 255));
  const COLORREF oldBack = dc->SetBkColor(RGB(0, 0, 0));
  // The program's standard font, whatever the strip selected: the DC's own is far wider.
  CFont* oldFont = g_fontNormal.GetSafeHandle() != nullptr ? dc->SelectObject(&g_fontNormal) : nullptr;
  RECT text{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  const CString& shown = record.text != nullptr ? *record.text : m_strName;
  const CSize extent = dc->GetTextExtent(shown.GetString(), shown.GetLength());
  const int room = text.right - text.left;
  if (extent.cx < room) ::OffsetRect(&text, (room - extent.cx) / 2, 0);
  dc->DrawText(shown.GetString(), shown.GetLength(), &text, DT_LEFT | DT_TOP | DT_SINGLELINE);
  if (oldFont != nullptr) dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

void CBaseConsoleStrip::DrawButtonRecord(CDC* dc, const ControlInfo& record) {
  kv::ctl::PaintPalette palette(dc->GetSafeHdc(), GetConsolePalette());
  RECT r = record.rect;
  dc->DrawEdge(&r, EDGE_RAISED, BF_RECT | BF_SOFT);
  if (ConsoleBitmaps* shared = GetConsoleBitmaps(); shared != nullptr && shared->menuButtonBackground.GetSafeHandle() != nullptr) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&shared->menuButtonBackground);
    dc->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
  }
  if (record.selected) {
    CPen dotted(PS_DOT, 1, RGB(0, 0, 0));
    CPen* oldPen = dc->SelectObject(&dotted);
    CBrush* oldBrush = static_cast<CBrush*>(dc->SelectStockObject(NULL_BRUSH));
    dc->Rectangle(r.left + 1, r.top, r.right - 1, r.bottom - 1);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
  }
  const COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  RECT text{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  const CString& shown = record.text != nullptr ? *record.text : m_strName;
  const CSize extent = dc->GetTextExtent(shown.GetString(), shown.GetLength());
  const UINT align = extent.cx < text.right - text.left ? DT_CENTER : DT_LEFT;
  dc->DrawText(shown.GetString(), shown.GetLength(), &text, align | DT_VCENTER | DT_SINGLELINE);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
}

void CBaseConsoleStrip::DrawBitmapRecord(CDC* dc, const ControlInfo& record, HBITMAP bitmap, const RECT* focus) {
  const RECT& r = record.rect;
  if (bitmap != nullptr) {
    kv::ctl::PaintPalette palette(dc->GetSafeHdc(), GetConsolePalette());
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), bitmap);
    dc->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.GetSafeHdc(), old);
  }
  if (!record.selected) return;
  const RECT frame = focus != nullptr ? *focus : RECT{r.left, r.top + 2, r.right, r.bottom - 2};
  CPen dotted(PS_DOT, 1, RGB(255, 255, 255));
  CPen* oldPen = dc->SelectObject(&dotted);
  CBrush* oldBrush = static_cast<CBrush*>(dc->SelectStockObject(NULL_BRUSH));
  dc->Rectangle(&frame);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

void CBaseConsoleStrip::PaintTitle(CDC* dc) {
  if (ControlInfo* title = FindRecord(kTitle)) DrawTitleRecord(dc, *title);
}

void CBaseConsoleStrip::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc);
  PaintTitle(&dc);
}

BOOL CBaseConsoleStrip::CreateEffectsBin(CPatchPointCtrl& bin, const RECT& rect) {
  if (!bin.Create(rect, this, kEffectsBin)) return FALSE;
  MapWindow(bin.m_hWnd, kEffectsBin);
  bin.SetSelectedTextColor(RGB(255, 255, 255));
  bin.SetBackColor(m_crBackground);
  bin.SetTextColor(RGB(0, 255, 255));
  if (m_pView != nullptr) bin.SetItemFont(m_pView->GetConsoleFont());
  return TRUE;
}

BOOL CBaseConsoleStrip::TabFromRecord(EStripControlIds current, UINT key) {
  if (key != VK_TAB) return FALSE;
  if ((::GetKeyState(VK_SHIFT) & 0x8000) != 0) FocusPrevious(current);
  else FocusNext(current);
  return TRUE;
}

BOOL CBaseConsoleStrip::HandleNavigationKey(EStripControlIds current) {
  const bool tab = (::GetKeyState(VK_TAB) & 0x8000) != 0;
  if (tab) {
    const BOOL focused = (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? FocusPrevious(current) : FocusNext(current);
    if (focused != m_bFocused) {
      m_bFocused = focused;
      if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
    }
    return TRUE;
  }
  if ((::GetKeyState(VK_ESCAPE) & 0x8000) == 0) return FALSE;
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->SetFocus();
  return TRUE;
}

LRESULT CMyEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_TAB) {
    if (CWnd* strip = GetParent()) {
      strip->PostMessage(WM_COMMAND, MAKEWPARAM(CBaseConsoleStrip::kTitle, 1), reinterpret_cast<LPARAM>(m_hWnd));
    }
  }
  return CCellPropEditCtrl::WindowProc(message, wParam, lParam);
}

void CBaseConsoleStrip::ShowControlMenu(const RECT& rect, CBaseConsoleControl* control, BOOL button) {
  if (m_pView == nullptr) return;
  const int x = (rect.left + rect.right) / 2;
  const int y = (rect.top + rect.bottom) / 2;
  if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0) m_pView->ShowStripMenu(this, x, y);
  else if (control != nullptr && button) m_pView->ShowButtonMenu(control, x, y);
  else if (control != nullptr) m_pView->ShowControlMenu(control, x, y);
}

void CBaseConsoleStrip::OnRButtonDown(UINT, CPoint point) {
  if (m_pView == nullptr) return;
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  m_pView->ShowStripMenu(this, screen.x, screen.y);
}

void ClearRecordSelection(CBaseConsoleStrip* strip) {
  for (auto& [id, record] : strip->m_controls) {
    if (!record->selected) continue;
    record->selected = FALSE;
    if (strip->GetSafeHwnd() != nullptr) strip->InvalidateRect(&record->rect, TRUE);
    return;
  }
}

IAutomationDoc* CKorvConsoleStrip::GetAutomationDoc() { return m_pView != nullptr ? m_pView->GetAutomationDocument() : nullptr; }

void CKorvConsoleStrip::SetDocumentModified() {
  if (m_pView != nullptr) m_pView->SetDocumentModified();
}

bool IsGestureKey(UINT key) {
  return key == 0 || key == 0xBB || key == 0xBD || key == 0x6B || key == 0x6D || key == 0xDB || key == 0xDD;
}

BEGIN_MESSAGE_MAP(CKorvConsoleStrip, CBaseConsoleStrip)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CKorvConsoleStrip::OnDestroy() {
  OnDestroyStrip();
  CBaseConsoleStrip::OnDestroy();
}

void CKorvConsoleStrip::EndGestureAt(POINT point) {
  if (const EStripControlIds id = RecordAt(point); id != 0) OnGangGesture(id, WM_LBUTTONUP, 0);
}

void CKorvConsoleStrip::ForwardKeyUp(UINT key, UINT repeat, UINT flags) {
  if (const EStripControlIds selected = GetSelectedRecord(); selected != 0) OnGangGesture(selected, WM_KEYUP, 0);
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
}

void CKorvConsoleStrip::OnGangGesture(EStripControlIds id, UINT message, UINT key) {
  auto* control = dynamic_cast<CKorvConsoleControl*>(GetControl(id));
  if (control == nullptr) return;
  if (message == WM_LBUTTONUP || message == WM_KEYUP) {
    control->RejoinGang();
    return;
  }
  if ((::GetKeyState(VK_CONTROL) & 0x8000) == 0) return;
  if (message == WM_LBUTTONDOWN || (message == WM_KEYDOWN && IsGestureKey(key))) control->SuspendGang();
}
