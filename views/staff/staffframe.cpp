#include "views/staff/staffframe.h"

#include <algorithm>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/bars/barres.h"
#include "app/controls/zoomfader.h"
#include "app/controls/zoomstrip.h"
#include "app/controls/toolcursors.h"
#include "app/document/docfile.h"
#include "core/event.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/textprops.h"
#include "app/ruler/snapgrid.h"
#include "app/views/printpreview.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/frames.h"
#include "app/shell/prunemenu.h"
#include "app/shell/transportflags.h"
#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/plugins/pluginmanager.h"
#include "platform/mfc/file.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "edit/clipboard/dragdrop.h"
#include "edit/dialogs/trackdlgs.h"
#include "views/staff/printconfigdlg.h"
#include "views/staff/staffpalette.h"
#include "views/staff/stafftool.h"

namespace kv::staffview {

namespace {
// Tool bar 386 without the three buttons the frame takes off it; 0 is a separator.
const std::vector<UINT> kButtons = {32810, 32814, 32813, 32812, 0,     kSmaller, kSizeFader, kLarger, 0,     32816, 0,
                                    kSnapDisplay, 33009, 0,     33010, 0,        1647,       33020,   32818};
constexpr int kFaderPlace = 6;
constexpr int kSnapPlace = 11;
constexpr int kResolutionPlace = 16;
// Tool bar 388: the note values, dotted and triplet, the duration field, the marks, the read-out.
const std::vector<UINT> kNoteButtons = {32995, 32996, 32997, 32998, 32999, 33000, 0, 33001, 33002, 0, 33007,
                                        0, 33003, 33004, 33005, 33007, 33008, 0, 33011};
constexpr int kDurationPlace = 10;
constexpr int kNoteInfoPlace = 18;
// The preview's zoom buttons (the preview pages at one size for now).
constexpr UINT kPreviewZoomIn = 0xE305, kPreviewZoomOut = 0xE306;
// While the duration field has the focus the frame's accelerators wait here.
HACCEL g_parkedAccelerators = nullptr;

// Every staff window that lives, in whatever frame.
std::vector<CStaffWnd*>& StaffWindows() {
  static std::vector<CStaffWnd*> windows;
  return windows;
}

const StringTableEntry kStrings[] = {
    {16538, "In der Partituransicht können maximal Takte mit bis zu 16 Viertelnoten angezeigt werden."},
    {16583, "Partitur"},
    {kIdsFirstTiedHead, "Klicken Sie auf den ersten Notenkopf einer Reihe gebundener Notenköpfe."},
    {16894, "Eine Auswahl über das Lineal wählt alle Arten von Events aus, nicht nur Events, die in dieser Ansicht angezeigt werden."},
    {17232, "Spur %d %s"},
    {17234, "Mehrere Spuren"},
    {18179, "Partituransicht"},
    {ID_VIEW_STAFF, "Eine neue Partituransicht öffnen\nPartituransicht"},
    {32810, "Auswählen\nAuswählen [S]"},
    {32814, "Zeichnen\nZeichnen [D]"},
    {32813, "Löschen\nLöschen [E]"},
    {32812, "Scrubben\nScrubben [B]"},
    {kSmaller, "Verkleinern\nVerkleinern [Strg+Ab]"},
    {kLarger, "Vergrößern\nVergrößern [Strg+Auf]"},
    {kSizeFader, "Darstellungsgröße\nDarstellungsgröße"},
    {32816, "Anordnen\nAnordnen [N]"},
    {32818, "Spuren\nSpuren [T]"},
    {kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."},
    {16962, "Verwenden Sie dieses Auswahlwerkzeug, um einzelne oder mehrere Events auszuwählen und zu verschieben."},
    {16963, "Verwenden Sie dieses Scrub-Werkzeug und ziehen Sie horizontal über die Zeitachse, um Noten zu hören."},
    {16964, "Verwenden Sie dieses Zeichenwerkzeug, um einzelne Events hinzuzufügen, zu löschen und zu verschieben "
            "(Schaltflächen der Event-Typen rechts)."},
    {16965, "Verwenden Sie dieses Löschwerkzeug, um Events zu löschen."},
    {16967, "Das Zeichenwerkzeug wird nun für Noten-Events dieser Dauer funktionieren."},
    {16968, "Das Zeichenwerkzeug wird nun für Gesangstext-Events funktionieren."},
    {16969, "Das Zeichenwerkzeug wird nun für Akkord-Events funktionieren."},
    {16970, "Das Zeichenwerkzeug wird nun für Vortragszeichen-Events funktionieren."},
    {16971, "Das Zeichenwerkzeug wird nun für Dynamikgabel-Events funktionieren."},
    {16972, "Das Zeichen-Werkzeug wird nun für Pedal-Events funktionieren."},
    {32995, "Ändert einzufügende Note.\nGanze Note [1]"},
    {32996, "Ändert einzufügende Note.\nHalbe Note [2]"},
    {32997, "Ändert einzufügende Note.\nViertelnote [4]"},
    {32998, "Ändert einzufügende Note.\nAchtelnote [8]"},
    {32999, "Ändert einzufügende Note.\n16tel-Note [6]"},
    {33000, "Ändert einzufügende Note.\n32tel-Note [3]"},
    {33001, "Punktiert\nPunktiert [.]"},
    {33002, "Triole\nTriole [P]"},
    {33003, "Gesangstext\nGesangstext"},
    {33004, "Akkord\nAkkord"},
    {33005, "Vortragszeichen\nVortragszeichen"},
    {33007, "Gabel\nGabel"},
    {33008, "Pedal\nPedal"},
    {33009, "Füllen\nFüllen [F]"},
    {33010, "Trimmen\nTrimmen [M]"},
};
}  // namespace

void RegisterStaffViewResources() {
  static bool done = false;
  if (done) return;
  done = true;
  CStaffTool::pageOf = [](CWnd* window) -> CStaffView* {
    auto* wnd = dynamic_cast<CStaffWnd*>(window);
    return wnd != nullptr ? &wnd->Page() : nullptr;
  };
  for (const StringTableEntry& e : kStrings) {
    if (!kv::FindStringResource(nullptr, e.id)) kv::RegisterStringTable(nullptr, &e, 1);
  }
  const std::vector<kv::bars::Glyph> glyphs = kv::bars::CommandGlyphs(kButtons);
  kv::bars::RegisterToolBar(kToolBar, kButtons, glyphs);
  kv::bars::RegisterBitmap(kBitmap, glyphs);
  const std::vector<kv::bars::Glyph> noteGlyphs = kv::bars::CommandGlyphs(kNoteButtons);
  kv::bars::RegisterToolBar(kNoteToolBar, kNoteButtons, noteGlyphs);
  kv::bars::RegisterBitmap(kNoteBitmap, noteGlyphs);
  const BYTE v = FVIRTKEY;
  std::vector<ACCEL> keys = {{v | FCONTROL, VK_DOWN, kSmaller}, {v | FCONTROL, VK_UP, kLarger}, {v | FCONTROL, 'P', 33054},
                             {0, '.', 33001}, {0, '/', 32927}, {0, '1', 32995}, {0, '2', 32996}, {0, '3', 33000},
                             {0, '4', 32997}, {0, '6', 32999}, {0, '8', 32998}};
  const std::pair<WORD, WORD> letters[] = {{'B', 32812}, {'D', 32814}, {'E', 32813}, {'F', 33009}, {'L', 33020},
                                           {'M', 33010}, {'N', 32816}, {'P', 33002}, {'S', 32810}, {'T', 32818}};
  for (const auto& [key, command] : letters) {
    keys.push_back(ACCEL{v, key, command});
    keys.push_back(ACCEL{static_cast<BYTE>(v | FSHIFT), key, command});
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kToolBar, keys);
  // The print preview's bar; "Kon&figurieren..." is the staff print configuration.
  kv::ui::DialogTemplate bar;
  bar.style = WS_CHILD | DS_SETFONT;
  bar.cx = 420, bar.cy = 18;
  int x = 2;
  const std::pair<UINT, const char*> previewButtons[] = {
      {AFX_ID_PREVIEW_PRINT, "&Drucken..."},   {CPrintConfigDlg::kIdPrintConfig, "Kon&figurieren..."},
      {AFX_ID_PREVIEW_NEXT, "Seite &vor"},     {AFX_ID_PREVIEW_PREV, "Seite &zurück"},
      {AFX_ID_PREVIEW_NUMPAGE, "Zwei Seiten"}, {kPreviewZoomIn, "Ver&größern"},
      {kPreviewZoomOut, "Ver&kleinern"},       {AFX_ID_PREVIEW_CLOSE, "&Schließen"}};
  for (const auto& [id, text] : previewButtons) {
    bar.items.push_back(kv::ui::MakeDialogItem(id, "BUTTON", text, BS_PUSHBUTTON, x, 2, 50, 14));
    x += 52;
  }
  kv::ui::RegisterDialogTemplate(nullptr, kPreviewBar, std::move(bar));
}

const std::vector<CStaffWnd*>& LiveStaffWindows() { return StaffWindows(); }

void BroadcastToStaffViews(HWND skip, UINT message, WPARAM wParam, LPARAM lParam) {
  for (CStaffWnd* wnd : StaffWindows()) {
    const HWND h = wnd->GetSafeHwnd();
    if (h == nullptr || wnd->GetStaffFrame() == nullptr || wnd->GetStaffFrame()->GetSafeHwnd() == skip) continue;
    ::PostMessageA(h, message, wParam, lParam);
  }
}

}  // namespace kv::staffview

using namespace kv::staffview;

// ---- the resolution combo ---------------------------------------------------------------------

void CResolutionComboBox::MeasureItem(LPMEASUREITEMSTRUCT item) {
  if (item == nullptr || item->CtlID != kResolutionCombo) return;
  item->itemWidth = kItemWidth;
  item->itemHeight = kItemHeight;
}

void CResolutionComboBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item == nullptr || item->CtlID != kResolutionCombo || item->itemID == static_cast<UINT>(-1)) return;
  const HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF ink = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  HBRUSH brush = ::CreateSolidBrush(back);
  ::FillRect(dc, &item->rcItem, brush);
  ::DeleteObject(brush);
  // The note: a filled head, a stem up and one flag for each halving after the quarter.
  const int flags = static_cast<int>(item->itemData) - 377;
  const int cx = (item->rcItem.left + item->rcItem.right) / 2 - 3;
  const int cy = item->rcItem.bottom - 6;
  HBRUSH inkBrush = ::CreateSolidBrush(ink);
  HPEN pen = ::CreatePen(PS_SOLID, 1, ink);
  HGDIOBJ oldBrush = ::SelectObject(dc, inkBrush);
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  ::Ellipse(dc, cx - 4, cy - 3, cx + 4, cy + 3);
  const int top = item->rcItem.top + 3;
  ::MoveToEx(dc, cx + 3, cy, nullptr);
  ::LineTo(dc, cx + 3, top);
  for (int f = 0; f < flags && f < 3; ++f) {
    ::MoveToEx(dc, cx + 3, top + 4 * f, nullptr);
    ::LineTo(dc, cx + 8, top + 4 * f + 5);
  }
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(inkBrush);
  ::DeleteObject(pen);
  if ((item->itemState & ODS_FOCUS) != 0) ::DrawFocusRect(dc, &item->rcItem);
}

// ---- the page's window ----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CStaffWnd, CView)
BEGIN_MESSAGE_MAP(CStaffWnd, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_COMMAND(kv::staffview::kSmaller, OnSmaller)
ON_COMMAND(kv::staffview::kLarger, OnLarger)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_TIMER()
ON_WM_CANCELMODE()
ON_WM_CONTEXTMENU()
ON_COMMAND(kv::staffview::kCmdSelectTool, OnSelectTool)
ON_COMMAND(kv::staffview::kCmdDrawTool, OnDrawTool)
ON_COMMAND(kv::staffview::kCmdEraseTool, OnEraseTool)
ON_COMMAND(kv::staffview::kCmdScrubTool, OnScrubTool)
ON_COMMAND_RANGE(kv::staffview::kCmdWhole, kv::staffview::kCmdDynamic, OnPalette)
ON_COMMAND_RANGE(kv::staffview::kCmdHairpin, kv::staffview::kCmdPedal, OnPalette)
ON_COMMAND_RANGE(kv::staffview::kCmdFill, kv::staffview::kCmdTrim, OnDurationSwitch)
ON_COMMAND(kv::staffview::kCmdSnap, OnSnap)
ON_COMMAND(kv::staffview::kCmdSnapProperties, OnSnapProperties)
ON_COMMAND(kv::staffview::kCmdPickTracks, OnPickTracks)
ON_UPDATE_COMMAND_UI(kv::staffview::kCmdSelectTool, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI(kv::staffview::kCmdDrawTool, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI(kv::staffview::kCmdEraseTool, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI(kv::staffview::kCmdScrubTool, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI(kv::staffview::kCmdSnap, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI_RANGE(kv::staffview::kCmdWhole, kv::staffview::kCmdDynamic, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI_RANGE(kv::staffview::kCmdHairpin, kv::staffview::kCmdTrim, OnUpdateStaffCommand)
ON_UPDATE_COMMAND_UI_RANGE(kv::staffview::kSmaller, kv::staffview::kLarger, OnUpdateStaffCommand)
ON_COMMAND(33020, OnFormat)
ON_COMMAND(ID_FILE_PRINT, OnPrintCommand)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
ON_COMMAND(CPrintConfigDlg::kIdPrintConfig, OnPrintConfig)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdatePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, OnUpdatePrint)
ON_COMMAND(33279, OnTablature)
ON_COMMAND(33313, OnTablature)
ON_COMMAND(33344, OnTablature)
ON_COMMAND(33345, OnTablature)
ON_UPDATE_COMMAND_UI(33279, OnUpdateTablature)
ON_UPDATE_COMMAND_UI(33313, OnUpdateTablature)
ON_UPDATE_COMMAND_UI(33344, OnUpdateTablature)
ON_UPDATE_COMMAND_UI(33345, OnUpdateTablature)
ON_MESSAGE(kv::staffview::kMsgPlayPosition, OnStaffMessage)
ON_MESSAGE(kv::staffview::kMsgPedalDisplay, OnStaffMessage)
ON_MESSAGE(kv::staffview::kMsgResolution, OnResolutionMessage)
ON_MESSAGE(kv::staffview::kMsgDurationFill, OnDurationMessage)
ON_MESSAGE(kv::staffview::kMsgDurationTrim, OnDurationMessage)
END_MESSAGE_MAP()

CStaffWnd::CStaffWnd() { StaffWindows().push_back(this); }
CStaffWnd::~CStaffWnd() {
  HideNoteFeedback();
  std::erase(StaffWindows(), this);
}

void CStaffWnd::ShowNoteFeedback(const RECT& column, int staff, int x, int step, int value32) {
  HideNoteFeedback();
  if (m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  CRect kept;
  if (!kept.IntersectRect(&column, &client)) return;
  CClientDC dc(this);
  const HDC screen = dc.GetSafeHdc();
  m_noteDC = ::CreateCompatibleDC(screen);
  m_noteBitmap = ::CreateCompatibleBitmap(screen, kept.Width(), kept.Height());
  if (m_noteDC == nullptr || m_noteBitmap == nullptr) {
    if (m_noteBitmap != nullptr) ::DeleteObject(m_noteBitmap);
    if (m_noteDC != nullptr) ::DeleteDC(m_noteDC);
    m_noteDC = nullptr;
    m_noteBitmap = nullptr;
    return;
  }
  m_noteOldBitmap = ::SelectObject(m_noteDC, m_noteBitmap);
  ::BitBlt(m_noteDC, 0, 0, kept.Width(), kept.Height(), screen, kept.left, kept.top, SRCCOPY);
  m_noteColumn = kept;
  ::IntersectClipRect(screen, kept.left, kept.top, kept.right, kept.bottom);
  ::SetWindowOrgEx(screen, m_page.scrollOrigin[0], m_page.scrollOrigin[1], nullptr);
  ::SetTextColor(screen, m_page.screenColor ? m_page.screenColor(15) : RGB(0, 0, 0));
  m_page.DrawNote(screen, staff, x, step, value32);
}

void CStaffWnd::HideNoteFeedback() {
  if (m_noteDC == nullptr) return;
  if (m_hWnd != nullptr) {
    CClientDC dc(this);
    ::BitBlt(dc.GetSafeHdc(), m_noteColumn.left, m_noteColumn.top, m_noteColumn.right - m_noteColumn.left,
             m_noteColumn.bottom - m_noteColumn.top, m_noteDC, 0, 0, SRCCOPY);
  }
  ::SelectObject(m_noteDC, m_noteOldBitmap);
  ::DeleteObject(m_noteBitmap);
  ::DeleteDC(m_noteDC);
  m_noteDC = nullptr;
  m_noteBitmap = nullptr;
  m_noteOldBitmap = nullptr;
}

LRESULT CStaffWnd::OnStaffMessage(WPARAM wParam, LPARAM lParam) {
  // Playback starts (1) or stops (0): the sounding notes' highlight.
  if (m_hWnd != nullptr && m_page.staffFonts[CStaffView::kNoteFont] != nullptr) {
    CClientDC dc(this);
    const HDC h = dc.GetSafeHdc();
    ::SetWindowOrgEx(h, m_page.scrollOrigin[0], m_page.scrollOrigin[1], nullptr);
    ::SelectObject(h, m_page.staffFonts[CStaffView::kNoteFont]);
    const auto tick = static_cast<TIME>(lParam);
    if (wParam == 1) {
      m_page.RepaintChangedNotes(h, 0x7FFFFFFF, tick, false, false);
    } else if (wParam == 0) {
      m_page.RepaintChangedNotes(h, tick, 0x7FFFFFFF, true, false);
    }
  }
  return 0;
}

LRESULT CStaffWnd::OnResolutionMessage(WPARAM, LPARAM) {
  OnResolutionChanged();
  return 0;
}

LRESULT CStaffWnd::OnDurationMessage(WPARAM, LPARAM) {
  OnDurationSettingChanged();
  return 0;
}

void CStaffWnd::OnResolutionChanged() {
  if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->SyncResolution();
  CStaffView& p = m_page;
  p.ApplyResolution();
  p.Relayout(-1);
  if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->Invalidate(TRUE);
}

void CStaffWnd::OnDurationSettingChanged() {
  CStaffViewMDIFrame* frame = GetStaffFrame();
  if (frame != nullptr && frame->GetToolBar().GetSafeHwnd() != nullptr) frame->GetToolBar().OnUpdateCmdUI(frame, FALSE);
  m_page.Relayout(-1);
  if (frame != nullptr) frame->Invalidate(TRUE);
}

CStaffViewMDIFrame* CStaffWnd::GetStaffFrame() const {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent()) {
    if (auto* frame = dynamic_cast<CStaffViewMDIFrame*>(w)) return frame;
  }
  return nullptr;
}

BOOL CStaffWnd::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= WS_HSCROLL | WS_VSCROLL;
  return CView::PreCreateWindow(cs);
}

void CStaffWnd::Wire() {
  CStaffView& p = m_page;
  p.invalidateAll = [this] {
    if (m_hWnd != nullptr) Invalidate(TRUE);
    CStaffViewMDIFrame* frame = GetStaffFrame();
    if (frame != nullptr && frame->GetRuler().GetSafeHwnd() != nullptr) {
      frame->GetRuler().Invalidate(TRUE);
      frame->GetRuler().UpdateWindow();
    }
  };
  p.invalidatePage = p.invalidateAll;
  p.invalidateBand = [this](int top, int bottom) {
    if (m_hWnd == nullptr) return;
    CRect client;
    GetClientRect(&client);
    client.top = std::max<LONG>(client.top, top);
    client.bottom = std::min<LONG>(client.bottom, bottom);
    InvalidateRect(&client, TRUE);
  };
  p.updateTitle = [this] {
    if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->UpdateTitle();
  };
  p.setScrollBar = [this](int bar, int minimum, int maximum, int position) {
    if (m_hWnd == nullptr) return;
    const int which = bar == 0 ? SB_HORZ : SB_VERT;
    if (maximum < minimum) {
      SetScrollRange(which, 0, 0, TRUE);
      EnableScrollBar(which, ESB_DISABLE_BOTH);
      return;
    }
    EnableScrollBar(which, ESB_ENABLE_BOTH);
    SetScrollRange(which, minimum, maximum, FALSE);
    SetScrollPos(which, position, TRUE);
  };
  p.moveNowLine = [this](int oldX, int newX) {
    if (m_hWnd == nullptr) return;
    CClientDC dc(this);
    CRect client;
    GetClientRect(&client);
    const HDC h = dc.GetSafeHdc();
    ::SetWindowOrgEx(h, m_page.scrollOrigin[0], m_page.scrollOrigin[1], nullptr);
    ::SetROP2(h, R2_NOT);
    for (int x : {oldX, newX}) {
      if (x == kNoX) continue;
      ::MoveToEx(h, x, m_page.scrollOrigin[1], nullptr);
      ::LineTo(h, x, m_page.scrollOrigin[1] + client.Height());
    }
  };
  p.closeFrame = [this] { m_page.CloseFrame(false); };
  p.closeFrameHow = [this](bool wait) {
    CWnd* frame = GetParentFrame();
    if (frame == nullptr || frame->GetSafeHwnd() == nullptr) return;
    if (wait) {
      frame->SendMessage(WM_CLOSE, 0, 0);
    } else {
      frame->PostMessage(WM_CLOSE, 0, 0);
    }
  };
  p.setSizeFader = [this](int size) {
    CStaffViewMDIFrame* frame = GetStaffFrame();
    if (frame != nullptr && frame->GetSizeFader() != nullptr) frame->GetSizeFader()->SetPos(static_cast<float>(size), FALSE);
  };
  p.recreateFonts = [this] { RemakeFonts(); };
  p.setNoteInfoText = [this](const CString& text) {
    if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->SetNoteInfoText(text.GetString());
  };
  p.focusInView = [this] {
    HWND focus = ::GetFocus();
    return focus != nullptr && (focus == m_hWnd || ::IsChild(m_hWnd, focus));
  };
  p.scrollLockOn = [] { return (::GetKeyState(VK_SCROLL) & 1) != 0; };
  p.previewShowing = [this] { return m_page.previewing; };
  p.frameTitle = [this] {
    CString title;
    if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->GetTitle(title);
    return title;
  };
  WireTools();
}

void CStaffWnd::WireTools() {
  CStaffView& p = m_page;
  CStaffView::ToolHooks& h = p.tool;
  h.hasCapture = [this] { return m_hWnd != nullptr && ::GetCapture() == m_hWnd; };
  h.capture = [this](bool take) {
    if (m_hWnd == nullptr) return;
    if (take) {
      SetCapture();
    } else if (::GetCapture() == m_hWnd) {
      ::ReleaseCapture();
    }
  };
  h.setTimer = [this](UINT_PTR id, UINT ms) {
    if (m_hWnd != nullptr) SetTimer(id, ms, nullptr);
  };
  h.killTimer = [this](UINT_PTR id) {
    if (m_hWnd != nullptr) KillTimer(id);
  };
  h.movePointer = [this](int x, int y) {
    if (m_hWnd == nullptr) return;
    CPoint at(x, y);
    ClientToScreen(&at);
    ::SetCursorPos(at.x, at.y);
  };
  h.pointer = [this](POINT* at) {
    if (m_hWnd == nullptr || !::GetCursorPos(at)) return false;
    ScreenToClient(at);
    return true;
  };
  h.showCursor = [this](const char* name) {
    if (name == nullptr) {
      if (m_page.currentTool != nullptr) m_page.currentTool->SetCursor();
      return;
    }
    RegisterToolCursors();
    ::SetCursor(::LoadCursorA(nullptr, name));
  };
  h.beep = [] { ::MessageBeep(0); };
  h.keyHeld = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
  h.showStatus = [](int id) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(kv::ui::LoadResString(static_cast<UINT>(id)));
  };
  p.selection = [this]() -> CTrkEvtSelection* {
    CDocSelection* holder = m_page.document != nullptr ? m_page.document->GetDocSelection() : nullptr;
    return holder != nullptr ? holder->GetSelection() : nullptr;
  };
  h.dragDrop = [this](TIME timeDelta, int trackDelta, int pitchDelta, int flags) {
    CTrkEvtSelection* selection = m_page.selection();
    if (selection == nullptr || m_page.seq == nullptr) return;
    CCmdDragDrop::TrackList tracks;
    for (int entry = 0; entry < m_page.trackEntryCount; ++entry) {
      const int number = m_page.trackEntries[entry].track;
      if (CTrack* track = m_page.seq->GetTrack(number)) tracks.emplace_back(number, track);
    }
    CCmdDragDrop::Perform(selection, &tracks, timeDelta, trackDelta, pitchDelta, flags, 0, FALSE);
  };
  h.deleteSelection = [this] {
    CTrkEvtSelection* selection = m_page.selection();
    if (HasEditableTimeRange(selection)) CCmdDelete::RunWithoutDialog(selection, TRUE);
  };
  h.xorFrame = [this](const RECT& rect) {
    if (m_hWnd == nullptr) return;
    CClientDC dc(this);
    const HDC d = dc.GetSafeHdc();
    const int rop = ::SetROP2(d, R2_NOT);
    HGDIOBJ brush = ::SelectObject(d, ::GetStockObject(NULL_BRUSH));
    HGDIOBJ pen = ::SelectObject(d, ::GetStockObject(BLACK_PEN));
    for (int k = 0; k < 3; ++k) ::Rectangle(d, rect.left + k, rect.top + k, rect.right - k, rect.bottom - k);
    ::SelectObject(d, pen);
    ::SelectObject(d, brush);
    ::SetROP2(d, rop);
  };
  h.selectionChanged = [this] {
    if (m_hWnd != nullptr) Invalidate(FALSE);
    if (CStaffViewMDIFrame* frame = GetStaffFrame(); frame != nullptr && frame->GetRuler().GetSafeHwnd() != nullptr)
      frame->GetRuler().Invalidate(TRUE);
    if (m_page.document != nullptr && m_page.document->GetDocSelection() != nullptr) m_page.document->GetDocSelection()->NotifyChanged(nullptr);
  };
  h.scrubLine = [this](int oldX, int newX) {
    const auto page = [this](int x) { return x == kNoX ? kNoX : x + m_page.scrollOrigin[0]; };
    if (m_page.moveNowLine) m_page.moveNowLine(page(oldX), page(newX));
  };
  h.repaintHighlight = [this](TIME from, TIME to, bool notesUnchanged) {
    if (m_hWnd == nullptr || m_page.staffFonts[CStaffView::kNoteFont] == nullptr) return;
    CClientDC dc(this);
    const HDC d = dc.GetSafeHdc();
    ::SetWindowOrgEx(d, m_page.scrollOrigin[0], m_page.scrollOrigin[1], nullptr);
    ::SelectObject(d, m_page.staffFonts[CStaffView::kNoteFont]);
    m_page.RepaintChangedNotes(d, from, to, false, notesUnchanged);
  };
  h.showNote = [this](const RECT& column, int staff, int x, int step, int value32) { ShowNoteFeedback(column, staff, x, step, value32); };
  h.hideNote = [this] { HideNoteFeedback(); };
  h.editText = [this](const RECT& box, bool expression, CString* text, UINT* endKey) { return EditText(box, expression, text, endKey); };
  h.handFocusToFrame = [this] {
    if (::GetFocus() != m_hWnd) return;
    if (CFrameWnd* frame = GetParentFrame()) frame->SetFocus();
  };
  h.setDurationField = [this](int ticks) { SetDurationField(ticks); };
  h.setSnapPane = [this](int ticks) { SetSnapPane(ticks); };
  h.delayDragStart = [this] {
    if (m_hWnd == nullptr) return;
    UpdateWindow();
    DelayDragStart(this, nullptr, 100);
  };
}

int CStaffWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  Wire();
  auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
  m_page.seq = base != nullptr ? base->GetSeq() : nullptr;
  m_page.AttachStaffDoc(dynamic_cast<CKorvantaDoc*>(GetDocument()), GetDocument());
  if (m_page.setSizeFader) m_page.setSizeFader(m_page.pointSize);
  CSeq* seq = m_page.seq;
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  m_page.nowTick = seq != nullptr ? seq->GetNow() : 0;
  int measure = 1;
  if (meters != nullptr) {
    measure = std::max(1, meters->TicksToMeasure(m_page.nowTick));
    meters->MBTToTicks(&m_page.layoutStartTick, measure, 1, 0);
  }
  m_page.pageAligned = true;
  m_page.UpdateHorzScrollBar(measure);
  m_page.UpdateVertScrollBar(0);
  CClientDC dc(this);
  m_page.CreateStaffFonts(dc.GetSafeHdc(), false);
  return 0;
}

void CStaffWnd::RemakeFonts() {
  if (m_hWnd == nullptr) return;
  m_page.DeleteStaffFonts();
  CClientDC dc(this);
  m_page.CreateStaffFonts(dc.GetSafeHdc(), false);
}

void CStaffWnd::SetPointSize(int size) {
  // A size out of range is taken as the standard one.
  if (size < 7 || size > 128) size = 26;
  if (size == m_page.pointSize) return;
  m_page.pointSize = static_cast<std::int16_t>(size);
  if (m_page.staffDoc != nullptr) m_page.staffDoc->SetPointSizeDisplay(size);
  RemakeFonts();
  m_page.Relayout(-1);
  m_page.UpdateVertScrollBar(0);
}

void CStaffWnd::OnSmaller() {
  SetPointSize(CStaffView::NextDisplaySize(m_page.pointSize, kSmaller, (::GetKeyState(VK_SHIFT) & 0x8000) != 0));
  if (m_page.setSizeFader) m_page.setSizeFader(m_page.pointSize);
}

void CStaffWnd::OnLarger() {
  SetPointSize(CStaffView::NextDisplaySize(m_page.pointSize, kLarger, (::GetKeyState(VK_SHIFT) & 0x8000) != 0));
  if (m_page.setSizeFader) m_page.setSizeFader(m_page.pointSize);
}

void CStaffWnd::ShowTrackViewSelection() {
  CSet<CTrack*> tracks(16, 0, FALSE);
  auto* tracksShown = new CStaffView::TrackSet(16, 0, FALSE);
  if (CAppView::GetTrackViewTracks(dynamic_cast<CBaseDocument*>(GetDocument()), 1, tracks)) {
    for (int i = 0; i < tracks.GetCount(); ++i) {
      if (CTrack* track = tracks.GetAt(i)) tracksShown->SetAt(track->GetTrackIndex(), track);
    }
  }
  m_page.SetTracks(tracksShown);
}

void CStaffWnd::OnInitialUpdate() {
  ShowTrackViewSelection();
  if (!m_page.closing) {
    if (m_page.Relayout(-1) == -2) return;
    m_page.initialized = true;
  }
}

void CStaffWnd::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  LONG value = -1;
  const CStream* stream = nullptr;
  const std::int16_t* table = nullptr;
  if (auto* object = dynamic_cast<CHintObject*>(hintObject)) {
    const kv::hint::Payload& payload = object->GetPayload();
    if (const LONG* number = std::get_if<LONG>(&payload)) value = *number;
    if (const auto* ref = std::get_if<kv::hint::StreamRef>(&payload)) stream = ref->stream;
    if (const auto* remap = std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(&payload)) {
      if (*remap != nullptr) table = (*remap)->data();
    }
  }
  m_page.OnHint(static_cast<int>(hint), value, stream, table);
}

void CStaffWnd::OnDraw(CDC* dc) {
  m_page.nowMarkerX = kNoX;
  if (m_page.drawingSuspended) {
    m_page.paintPending = true;
    return;
  }
  m_page.DrawStaves(dc->GetSafeHdc(), m_page.FirstShownMeasure(), m_page.scrollOrigin[0], m_page.clientWidth, FALSE);
  if (m_hWnd != nullptr) {
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    ShowPointerInfo(at, false);
  }
  SetDurationField(m_page.insertDuration);
  SetSnapPane(m_page.snapGridOn ? m_page.snapValue : 1);
}

void CStaffWnd::PointerInfo(CPoint point, bool overRuler, TIME* time, int* staff, int* pitch) {
  StaffHit hit;
  const BYTE mode = m_page.hitMode;
  m_page.hitMode = CEvent::kNote;
  const int code = m_page.HitTest(m_page.FirstShownMeasure(), point.x, overRuler ? 0 : point.y, &hit, false,
                                  m_page.snapEnabled != 0, false);
  m_page.hitMode = mode;
  *time = hit.time;
  *staff = hit.staff;
  *pitch = -1;
  switch (code) {
    case kHitFree:
      if (!overRuler) *pitch = hit.pitch;
      break;
    case kHitLyricNote: case kHitChordFree: case kHitExpressionFree: case kHitHairpinFree: case kHitPedalFree: case kHitNoNote:
      break;
    default:
      *time = m_page.layoutStartTick;
      *staff = 0;
      break;
  }
}

void CStaffWnd::ShowPointerInfo(CPoint point, bool overRuler) {
  TIME time = 0;
  int staff = 0, pitch = -1;
  PointerInfo(point, overRuler, &time, &staff, &pitch);
  m_page.ShowNoteInfo(time, staff, pitch);
}

std::string CStaffWnd::GetReadout() {
  CPoint point(0, 0);
  ::GetCursorPos(&point);
  if (m_hWnd != nullptr) ScreenToClient(&point);
  TIME time = 0;
  int staff = 0, pitch = -1;
  PointerInfo(point, false, &time, &staff, &pitch);
  return m_page.FormatNoteInfo(time, staff, pitch).GetString();
}

namespace {
// The music's display size (the frame's size fader, 7..128) as the staff view's one zoom.
class SizeZoom final : public kv::docauto::IZoomControl {
 public:
  explicit SizeZoom(CStaffWnd* wnd) : m_pWnd(wnd) {}
  float GetLower() const override { return 7.0f; }
  float GetUpper() const override { return 128.0f; }
  float GetValue() const override { return static_cast<float>(m_pWnd->Page().pointSize); }
  void SetValueNotify(float value) override {
    const int size = std::clamp(static_cast<int>(value), 7, 128);
    CStaffViewMDIFrame* frame = m_pWnd->GetStaffFrame();
    if (frame != nullptr && frame->GetSizeFader() != nullptr) {
      frame->GetSizeFader()->SetPos(static_cast<float>(size), TRUE);
    } else {
      m_pWnd->SetPointSize(size);
    }
  }

 private:
  CStaffWnd* m_pWnd;
};
}  // namespace

kv::docauto::IZoomControl* CStaffWnd::GetZoomControl(int which) {
  if (which != 0) return nullptr;
  if (m_sizeZoom == nullptr) m_sizeZoom = std::make_unique<SizeZoom>(this);
  return m_sizeZoom.get();
}

void CStaffWnd::SetDurationField(int ticks) {
  if (ticks == m_page.shownDuration) return;
  m_page.shownDuration = ticks;
  if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->SetDuration(ticks);
}

void CStaffWnd::SetSnapPane(int ticks) {
  const int shown = m_page.snapEnabled != 0 ? ticks : 0;
  if (shown == m_page.shownSnap) return;
  m_page.shownSnap = shown;
  CString text;
  if (shown != 0) CPropDur(shown).Format(text, m_page.seq);
  if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->SetSnapText(text.GetString());
}

void CStaffWnd::OnMouseMove(UINT flags, CPoint point) {
  if (m_page.currentTool != nullptr) {
    m_page.currentTool->OnMouseMove(&m_page, flags, point.x, point.y);
  } else {
    ShowPointerInfo(point, false);
  }
}

void CStaffWnd::OnLButtonDown(UINT flags, CPoint point) {
  m_page.durationCommandUsed = false;
  SetFocus();
  if (m_page.currentTool != nullptr) m_page.currentTool->OnLButtonDown(&m_page, flags, point.x, point.y);
}

void CStaffWnd::OnLButtonUp(UINT flags, CPoint point) {
  if (m_page.currentTool == nullptr) return;
  m_page.currentTool->OnLButtonUp(&m_page, flags, point.x, point.y);
  if (m_page.currentTool != nullptr) m_page.currentTool->ClearChromatic();
}

void CStaffWnd::OnRButtonDown(UINT flags, CPoint point) {
  // The right button during a drag turns it chromatic; its release brings no menu then.
  if (::GetCapture() == m_hWnd && (flags & MK_LBUTTON) != 0 && m_page.currentTool != nullptr) {
    m_page.currentTool->SetChromatic();
    m_page.swallowRightButtonUp = true;
    return;
  }
  Default();
  (void)point;
}

void CStaffWnd::OnRButtonUp(UINT flags, CPoint point) {
  if (m_page.swallowRightButtonUp) {
    m_page.swallowRightButtonUp = false;
    return;
  }
  Default();
  (void)flags;
  (void)point;
}

void CStaffWnd::OnTimer(UINT_PTR id) {
  if (m_page.currentTool != nullptr) m_page.currentTool->OnTimer(&m_page, id);
}

void CStaffWnd::OnCancelMode() {
  if (m_page.currentTool != nullptr && ::GetCapture() == m_hWnd) m_page.currentTool->OnCancelMode(&m_page);
}

void CStaffWnd::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL && m_page.currentTool != nullptr) m_page.currentTool->OnControlKey(&m_page, false);
  Default();
}

void CStaffWnd::OnSelectTool() { m_page.ChooseTool(kv::staffview::kCmdSelectTool); }
void CStaffWnd::OnDrawTool() { m_page.ChooseTool(kv::staffview::kCmdDrawTool); }
void CStaffWnd::OnEraseTool() { m_page.ChooseTool(kv::staffview::kCmdEraseTool); }
void CStaffWnd::OnScrubTool() { m_page.ChooseTool(kv::staffview::kCmdScrubTool); }

void CStaffWnd::OnPalette(UINT id) { m_page.OnPaletteCommand(id); }

void CStaffWnd::OnDurationSwitch(UINT id) {
  CancelToolAction(CStaffTool::kCancel);
  m_page.ToggleDurationSetting(id);
  BroadcastToStaffViews(nullptr, id == kv::staffview::kCmdFill ? kMsgDurationFill : kMsgDurationTrim, 0, 0);
}

void CStaffWnd::OnSnap() {
  // Shift-click on the button (Shift+N toggles like N).
  if ((::GetKeyState(VK_SHIFT) & 0x8000) != 0 && (::GetKeyState('N') & 0x8000) == 0) {
    RunSnapDialog(nullptr);
    return;
  }
  m_page.snapGridOn = !m_page.snapGridOn;
  m_page.snapEnabled = m_page.snapGridOn ? 1 : 0;
  if (m_page.currentTool != nullptr) m_page.currentTool->Refresh(&m_page);
  SetSnapPane(m_page.snapGridOn ? m_page.snapValue : 1);
}

bool CStaffWnd::EditText(const RECT& box, bool expression, CString* text, UINT* endKey) {
  *endKey = 0;
  if (m_hWnd == nullptr) return false;
  HFONT font = m_page.staffFonts[expression ? CStaffView::kExprFont : CStaffView::kLyricFont];
  CFont* shown = font != nullptr ? CFont::FromHandle(font) : nullptr;
  // One line of the font, kept inside the client area.
  CClientDC dc(this);
  HGDIOBJ old = font != nullptr ? ::SelectObject(dc.GetSafeHdc(), font) : nullptr;
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(dc.GetSafeHdc(), &metrics);
  if (old != nullptr) ::SelectObject(dc.GetSafeHdc(), old);
  CRect client;
  GetClientRect(&client);
  CRect cell(box);
  cell.bottom = cell.top + metrics.tmHeight + 2 + 2 * ::GetSystemMetrics(SM_CYBORDER);
  cell.OffsetRect(std::max<LONG>(0, client.left + 1 - cell.left), std::max<LONG>(0, client.top + 1 - cell.top));
  cell.OffsetRect(std::min<LONG>(0, client.right - 1 - cell.right), std::min<LONG>(0, client.bottom - 1 - cell.bottom));
  // A wedge on the box's top edge marks the note (XOR: drawn again it is gone).
  const int u = m_page.noteUnit, g = m_page.lineGap;
  const int cx = (box.left + box.right) / 2;
  const auto wedge = [&] {
    const int rop = ::SetROP2(dc.GetSafeHdc(), R2_NOT);
    HGDIOBJ pen = ::SelectObject(dc.GetSafeHdc(), ::GetStockObject(BLACK_PEN));
    const POINT points[3] = {{cx - u / 2 + 1, cell.top - 1}, {cx, cell.top - g}, {cx + u / 2, cell.top}};
    ::Polyline(dc.GetSafeHdc(), points, 3);
    ::SelectObject(dc.GetSafeHdc(), pen);
    ::SetROP2(dc.GetSafeHdc(), rop);
  };
  wedge();
  CPropLyric lyric(text->GetString(), 32);
  CPropText mark(text->GetString());
  CProperty* property = expression ? static_cast<CProperty*>(&mark) : &lyric;
  CCellPropEditCtrl editor(m_page.document, property);
  const BOOL committed = editor.EditInPlace(this, cell, WS_BORDER, 0, 0, shown, kTextEntryId);
  wedge();
  *endKey = editor.m_exitKey;
  if (!committed) return false;
  *text = expression ? mark.m_text : lyric.m_text;
  // The hyphen that ended a syllable stays with it (the minus key types it, the keypad's does not).
  if (!expression && *endKey == '-' && (text->IsEmpty() || text->GetAt(text->GetLength() - 1) != '-')) *text += "-";
  return true;
}

void CStaffWnd::OnSnapProperties() { RunSnapDialog(nullptr); }

bool CStaffWnd::RunSnapDialog(const POINT* at) {
  CSnapGrid grid(FALSE, FALSE);
  grid.SetDocument(m_page.document);
  grid.m_nResolution = m_page.snapGridOn && m_page.snapValue >= 1 ? m_page.snapValue : m_page.StepTicks();
  // The note values from the quarter down.
  if (!grid.DoDialog(4, -1, nullptr, at, this)) return false;
  m_page.snapValue = std::clamp(grid.m_nResolution, 1, CStaffDoc::kTicksPerQuarter);
  m_page.snapGridOn = true;
  m_page.snapEnabled = 1;
  if (m_page.currentTool != nullptr) m_page.currentTool->Refresh(&m_page);
  SetSnapPane(m_page.snapValue);
  return true;
}

void CStaffWnd::OnPickTracks() {
  CSeq* seq = m_page.seq;
  if (seq == nullptr) return;
  CSet<int> chosen;
  for (int entry = 0; entry < m_page.trackEntryCount; ++entry) chosen.Add(m_page.trackEntries[entry].track);
  int last = 0;
  for (int number = 0; number < 2048; ++number)
    if (seq->GetTrack(number) != nullptr) last = number;
  CPickTracksDlg dialog(last, &chosen, this);
  if (dialog.DoModal() != IDOK) return;
  auto* tracks = new CStaffView::TrackSet(16, 0, FALSE);
  for (int i = 0; i < chosen.GetCount(); ++i) {
    const int number = chosen.GetAt(i);
    CTrack* track = seq->GetTrack(number);
    if (track != nullptr && m_page.findOrCreateStream && m_page.findOrCreateStream(seq, number) != nullptr) tracks->SetAt(number, track);
  }
  m_page.SetTracks(tracks);
}

void CStaffWnd::OnUpdateStaffCommand(CCmdUI* ui) {
  ui->Enable(m_page.IsCommandEnabled(ui->m_nID) ? TRUE : FALSE);
  if (ui->m_nID != kSmaller && ui->m_nID != kLarger) ui->SetCheck(m_page.IsCommandChecked(ui->m_nID) ? 1 : 0);
}

BOOL CStaffWnd::OnPreparePrinting(CPrintInfo* info) { return DoPreparePrinting(info); }

void CStaffWnd::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  m_page.drawingSuspended = true;
  m_page.OnBeginPrinting(dc, info);
}

void CStaffWnd::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info != nullptr) m_page.OnPrepareDC(dc, info);
}

void CStaffWnd::OnPrint(CDC* dc, CPrintInfo* info) { m_page.OnPrint(dc, info); }

void CStaffWnd::OnEndPrinting(CDC* dc, CPrintInfo* info) {
  m_page.OnEndPrinting(dc, info);
  m_page.drawingSuspended = false;
  if (m_page.paintPending) {
    m_page.paintPending = false;
    Invalidate(TRUE);
  }
}

void CStaffWnd::OnPrintCommand() { CView::OnFilePrint(); }

void CStaffWnd::OnPrintConfig() { m_page.OnPrintConfig(this); }

void CStaffWnd::OnUpdatePrint(CCmdUI* ui) { ui->Enable(g_bPlaying == FALSE && m_page.trackEntryCount > 0 ? TRUE : FALSE); }

void CStaffWnd::OnFilePrintPreview() {
  RegisterStaffViewResources();
  m_page.previewing = true;
  auto* state = new CPrintPreviewState;
  state->lpfnCloseProc = [](CFrameWnd*) {
    for (CStaffWnd* wnd : StaffWindows()) wnd->Page().previewing = false;
  };
  if (!kv::views::PreviewInMainWindow(this, kPreviewBar, state)) m_page.previewing = false;
}

void CStaffWnd::OnFormat() {
  if (m_page.RunFormatDialog(this) != IDOK) return;
  m_page.Relayout(-1);
  if (CStaffViewMDIFrame* frame = GetStaffFrame()) frame->Invalidate(TRUE);
}

void CStaffWnd::OnContextMenu(CWnd*, CPoint point) {
  CPoint client = point;
  ScreenToClient(&client);
  StaffHit hit;
  const int code = m_page.HitTest(m_page.FirstShownMeasure(), client.x, client.y, &hit, false, m_page.snapEnabled != 0, true);
  switch (code) {
    case kHitNote: case kHitLyric: case kHitChord: case kHitExpression: case kHitHairpin: case kHitPedal:
      m_page.EditEventProperties(code, hit, this);
      return;
    case kHitTiedNote:
      if (m_page.showWarning) m_page.showWarning(kIdsFirstTiedHead, 0);
      return;
    default:
      break;
  }
  if (CMenu* popup = GetContextMenu()) {
    PruneMenu(popup->GetSafeHmenu());
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : this);
  }
}

void CStaffWnd::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  if (activate && activated == this && m_page.document != nullptr) m_page.document->ActivateDocFrame();
  CView::OnActivateView(activate, activated, deactivated);
}

CMenu* CStaffWnd::GetContextMenu() {
  if (m_contextMenu.m_hMenu == nullptr) {
    using kv::ui::MenuTemplateItem;
    static const bool registered = [] {
      const MenuTemplateItem separator{};
      const auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
      kv::ui::RegisterMenuTemplate(
          nullptr, 613,
          {MenuTemplateItem{"Notation", 0, 0,
                            {item("MIDI PLUGIN ROOT", 33122), separator, item("&Format...", 33020),
                             item("Tabulatu&r erneuern...", 33279), item("Als ASCII-TA&B exportieren...", 33344), separator,
                             item("&Ausfiltern...", 32846), item("&Verschieben...", 32835), item("&Quantisieren...", 32865),
                             item("&Groove-Quantisierung...", 32866), item("&Interpolieren...", 32867), item("&Länge..", 32868),
                             item("&Umkehren", 32869), item("&Transponieren..", 32870), item("T&onstärke skalieren...", 32871),
                             item("An &Zeit anpassen...", 32872), item("I&mprovisation anpassen", 32873)}}});
      return true;
    }();
    (void)registered;
    if (!m_contextMenu.LoadMenu(613)) return nullptr;
    if (CMenu* popup = m_contextMenu.GetSubMenu(0)) CMidiPlugInManager::GetInstance()->InsertPlugInMenu(popup, FALSE);
  }
  return m_contextMenu.GetSubMenu(0);
}

// The tablature commands are never available in this program.
void CStaffWnd::OnTablature() {}
void CStaffWnd::OnUpdateTablature(CCmdUI* ui) { ui->Enable(FALSE); }

void CStaffWnd::CancelToolAction(UINT flags) {
  const HWND capture = ::GetCapture();
  CStaffViewMDIFrame* frame = GetStaffFrame();
  if (frame != nullptr && capture != nullptr && capture == frame->GetRuler().GetSafeHwnd()) {
    frame->GetRuler().EndDrag(flags, 0);
  } else if (capture != nullptr && capture == m_hWnd) {
    SendMessage(WM_LBUTTONUP, flags, 0);
  }
}

void CStaffWnd::OnKeyDown(UINT key, UINT, UINT) {
  const bool captured = ::GetCapture() != nullptr;
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const auto scroll = [&](bool horizontal, int code) {
    if (captured) {
      ::MessageBeep(0);
      return;
    }
    if (horizontal) {
      m_page.ScrollHorz(code, 0);
    } else {
      m_page.ScrollVert(code, 0);
    }
  };
  switch (key) {
    case VK_ESCAPE:
      if (captured) {
        CancelToolAction(0xFFFE);
      } else {
        ::MessageBeep(0);
      }
      return;
    case VK_DELETE:
      if (captured) {
        CancelToolAction(0xFFFF);
      } else if (CKorvantaDoc* doc = m_page.document) {
        CDocSelection* holder = doc->GetDocSelection();
        CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
        if (HasEditableTimeRange(selection)) CCmdDelete::RunWithoutDialog(selection, TRUE);
      }
      return;
    case VK_UP: scroll(false, 0); return;
    case VK_DOWN: scroll(false, 1); return;
    case VK_LEFT: scroll(true, 0); return;
    case VK_RIGHT: scroll(true, 1); return;
    case VK_PRIOR: scroll(ctrl, 2); return;
    case VK_NEXT: scroll(ctrl, 3); return;
    case VK_HOME: scroll(ctrl, 6); return;
    case VK_END: scroll(ctrl, 7); return;
    case VK_CONTROL:
      if (m_page.currentTool != nullptr) m_page.currentTool->OnControlKey(&m_page, true);
      Default();
      return;
    default: Default(); return;
  }
}

void CStaffWnd::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  m_page.clientWidth = cx;
  m_page.clientHeight = cy;
  if (type == SIZE_MINIMIZED || !m_page.initialized) return;
  const CMeterMap* meters = m_page.seq != nullptr ? m_page.seq->GetMeterMap() : nullptr;
  const int first = meters != nullptr ? std::max(1, meters->TicksToMeasure(m_page.layoutStartTick)) : 1;
  m_page.LayoutMeasures(-1, first, cx, nullptr);
}

void CStaffWnd::OnHScroll(UINT code, UINT pos, CScrollBar*) { m_page.ScrollHorz(static_cast<int>(code), static_cast<int>(pos)); }

void CStaffWnd::OnVScroll(UINT code, UINT pos, CScrollBar*) { m_page.ScrollVert(static_cast<int>(code), static_cast<int>(pos)); }

// ---- the duration field -----------------------------------------------------------------------

void CDurationEdit::Leave(bool commit) {
  m_commit = commit;
  m_leaving = true;
  if (CFrameWnd* frame = GetParentFrame()) {
    if (CView* view = frame->GetActiveView()) {
      view->SetFocus();
    } else {
      frame->SetFocus();
    }
  }
}

LRESULT CDurationEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    int start = 0, end = 0;
    GetSel(start, end);
    const int length = GetWindowTextLength();
    switch (wParam) {
      case VK_ESCAPE: Leave(false); return 0;
      case VK_UP: case VK_DOWN: Leave(true); return 0;
      case VK_LEFT:
        if (start == 0 && end == 0) {
          Leave(true);
          return 0;
        }
        break;
      case VK_RIGHT:
        if (start >= length) {
          Leave(true);
          return 0;
        }
        break;
      default: break;
    }
  } else if (message == WM_CHAR) {
    switch (wParam) {
      case 27: Leave(false); return 0;
      case '\r': case '\t': case '\n': case ' ': Leave(true); return 0;
      default: break;
    }
  }
  return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

// ---- the frame ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CStaffViewMDIFrame, CEmptyViewFrame)
BEGIN_MESSAGE_MAP(CStaffViewMDIFrame, CEmptyViewFrame)
ON_WM_CREATE()
ON_COMMAND(kv::staffview::kPreviousTracks, OnPreviousTracks)
ON_COMMAND(kv::staffview::kNextTracks, OnNextTracks)
ON_CONTROL(CBN_SELCHANGE, kv::staffview::kResolutionCombo, OnResolutionChosen)
ON_CONTROL(CBN_CLOSEUP, kv::staffview::kResolutionCombo, OnResolutionCloseUp)
ON_CONTROL(EN_SETFOCUS, kv::staffview::kDurationEdit, OnDurationFocus)
ON_CONTROL(EN_KILLFOCUS, kv::staffview::kDurationEdit, OnDurationFocusLost)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolDropDown)
ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CStaffViewMDIFrame::CStaffViewMDIFrame() : CEmptyViewFrame(ID_VIEW_STAFF, TRUE, "Partitur") {}
CStaffViewMDIFrame::~CStaffViewMDIFrame() = default;

CBaseAppViewFactory* CStaffViewMDIFrame::GetFactory() { return &GetStaffViewFactory(); }

CStaffWnd* CStaffViewMDIFrame::GetStaffWnd() const { return m_pStaff; }

void CStaffViewMDIFrame::GetTitle(CString& title) {
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  CString which = kv::doc::Text(17234, "Mehrere Spuren");
  CStaffWnd* wnd = GetStaffWnd();
  if (wnd != nullptr && wnd->Page().trackEntryCount == 1 && wnd->Page().seq != nullptr) {
    const int number = wnd->Page().trackEntries[0].track;
    if (CTrack* track = wnd->Page().seq->GetTrack(number)) {
      which.Format(kv::doc::Text(17232, "Spur %d %s").GetString(), number + 1, track->GetName());
    }
  }
  title.Format("%s - %s - %s", doc != nullptr ? doc->GetTitle().GetString() : "", kv::doc::Text(16583, "Partitur").GetString(),
               which.GetString());
}

void CStaffViewMDIFrame::UpdateTitle() {
  if (m_hWnd == nullptr) return;
  CString title;
  GetTitle(title);
  SetWindowText(title);
}

BOOL CStaffViewMDIFrame::GetTracks(int kind, CSet<CTrack*>& tracks) {
  CStaffWnd* wnd = GetStaffWnd();
  return wnd != nullptr ? wnd->Page().GetTracks(kind, tracks) : FALSE;
}

int CStaffViewMDIFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CEmptyViewFrame::OnCreate(cs) == -1) return -1;
  RegisterStaffViewResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kToolBar));
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kToolBar) || !m_toolBar.LoadBitmap(kBitmap)) {
    return -1;
  }
  m_toolBar.SetBarStyle(m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  // The tracks button opens the track step menu from its arrow.
  m_toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  if (const int tracks = m_toolBar.CommandToIndex(32818); tracks >= 0)
    m_toolBar.SetButtonStyle(tracks, m_toolBar.GetButtonStyle(tracks) | TBSTYLE_DROPDOWN);
  const int w = std::max(1, g_nAvgCharWidth);
  m_toolBar.SetButtonInfo(kFaderPlace, kSizeFader, TBBS_SEPARATOR, 12 * w);
  // The snap display's place takes its final width before the controls after it are placed: a
  // later change would move the buttons under the resolution combo.
  CClientDC measure(this);
  ::SelectObject(measure.GetSafeHdc(), g_fontSmall.GetSafeHandle());
  SIZE text{};
  ::GetTextExtentPoint32A(measure.GetSafeHdc(), "0:000", 5, &text);
  m_toolBar.SetButtonInfo(kSnapPlace, kSnapDisplay, TBBS_SEPARATOR, text.cx);
  m_sizeFader = kv::controls::MakeZoomFader(7.0f, 128.0f, 26.0f, 1);
  CRect place;
  m_toolBar.GetItemRect(kFaderPlace, &place);
  if (!m_sizeFader->Create(place, &m_toolBar, kSizeFader, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return -1;
  m_sizeFader->SetOwner(this);
  // The resolution combo in its place, moved onto the separator before it.
  const bool japanese = kv::app::Settings().IsJapanese();
  m_toolBar.SetButtonInfo(kResolutionPlace, kResolutionCombo, TBBS_SEPARATOR, (japanese ? 9 : 6) * w);
  m_toolBar.GetItemRect(kResolutionPlace, &place);
  CRect before;
  m_toolBar.GetItemRect(kResolutionPlace - 1, &before);
  place.bottom += 17 * std::max(8, g_nLineHeight);
  const DWORD comboStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
  if (!m_resolution.Create(comboStyle, place, &m_toolBar, kResolutionCombo)) return -1;
  m_resolution.SetOwner(this);
  m_resolution.SetWindowPos(nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_resolution.SetItemHeight(-1, CResolutionComboBox::kItemHeight - 4);
  m_resolution.SetItemHeight(0, CResolutionComboBox::kItemHeight);
  const char* const names[] = {"Note04", "Note08", "Note16", "Note32"};
  for (int i = 0; i < 4; ++i) m_resolution.SetItemData(m_resolution.AddString(names[i]), static_cast<DWORD_PTR>(377 + i));
  // The snap display: the snap width in the place after the snap button.
  m_toolBar.GetItemRect(kSnapPlace, &place);
  const int mid = (place.top + place.bottom) / 2 - text.cy / 2 + 1;
  if (!m_snapDisplay.Create("0:000", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(place.left, mid, place.right, mid + text.cy),
                            &m_toolBar, kSnapDisplay)) {
    return -1;
  }
  m_snapDisplay.SetFont(&g_fontSmall);
  // The note tool bar below the main one, with the duration field and the note information.
  if (!m_noteBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR + 1) ||
      !m_noteBar.LoadToolBar(kNoteToolBar) || !m_noteBar.LoadBitmap(kNoteBitmap)) {
    return -1;
  }
  m_noteBar.SetBarStyle(m_noteBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  m_noteBar.SetButtonInfo(kDurationPlace, kDurationEdit, TBBS_SEPARATOR, text.cx + (japanese ? 3 : 1) * w + 2);
  m_noteBar.GetItemRect(kDurationPlace, &place);
  const int editHeight = text.cy + text.cy / 4;
  const int editTop = (place.top + place.bottom) / 2 - editHeight / 2;
  if (!m_durationEdit.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_CENTER,
                               CRect(place.left, editTop, place.right, editTop + editHeight), &m_noteBar, kDurationEdit)) {
    return -1;
  }
  m_durationEdit.SetOwner(this);
  m_durationEdit.SetFont(&g_fontSmall);
  SIZE info{};
  ::GetTextExtentPoint32A(measure.GetSafeHdc(), "18:888 G#8 (88)", 15, &info);
  m_noteBar.SetButtonInfo(kNoteInfoPlace, kNoteInfo, TBBS_SEPARATOR, info.cx);
  m_noteBar.GetItemRect(kNoteInfoPlace, &place);
  const int infoTop = (place.top + place.bottom) / 2 - text.cy / 2;
  if (!m_noteInfo.Create("", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(place.left, infoTop, place.right, infoTop + text.cy), &m_noteBar,
                         kNoteInfo)) {
    return -1;
  }
  m_noteInfo.SetFont(&g_fontSmall);
  // Both bars stay at the top; the note bar goes to the right of the main one.
  EnableDocking(CBRS_ALIGN_ANY);
  m_toolBar.EnableDocking(CBRS_ALIGN_TOP);
  m_noteBar.EnableDocking(CBRS_ALIGN_TOP);
  DockControlBar(&m_toolBar, AFX_IDW_DOCKBAR_TOP);
  DockNoteBar();
  // Without its ruler the view still works.
  m_ruler.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kRulerId);
  // The client (the view) was made by the base creation, before the bars.
  if (m_pStaff != nullptr) {
    m_sizeFader->SetPos(static_cast<float>(m_pStaff->Page().pointSize), FALSE);
    SyncResolution();
    SetDuration(m_pStaff->Page().insertDuration);
  }
  RecalcLayout();
  return 0;
}

void CStaffViewMDIFrame::DockNoteBar() {
  RecalcLayout();
  CRect main;
  m_toolBar.GetWindowRect(&main);
  const CSize size = m_noteBar.CalcFixedLayout(FALSE, TRUE);
  CRect place(main.right - 2, main.top, main.right - 2 + size.cx, main.top + size.cy);
  CRect host;
  GetWindowRect(&host);
  if (host.right < place.right) {
    // The start of the next row of the top dock.
    CRect area;
    GetClientRect(&area);
    ClientToScreen(&area);
    place.OffsetRect(area.left + 2 - place.left, main.Height());
  }
  CRect now;
  m_noteBar.GetWindowRect(&now);
  if (m_noteBar.m_pDockBar == nullptr || now != place) DockControlBar(&m_noteBar, AFX_IDW_DOCKBAR_TOP, &place);
}

void CStaffViewMDIFrame::OnToolDropDown(NMHDR* header, LRESULT* result) {
  auto* bar = reinterpret_cast<NMTOOLBAR*>(header);
  *result = 0;
  if (bar->iItem == 32818) kv::bars::ShowTrackStepMenu(&m_toolBar, bar->rcButton, this);
}

void CStaffViewMDIFrame::OnContextMenu(CWnd* wnd, CPoint point) {
  const int index = m_toolBar.GetSafeHwnd() != nullptr ? m_toolBar.CommandToIndex(kv::staffview::kCmdSnap) : -1;
  if (index >= 0 && m_pStaff != nullptr) {
    CRect button;
    m_toolBar.GetItemRect(index, &button);
    CPoint client = point;
    m_toolBar.ScreenToClient(&client);
    if (button.PtInRect(client)) {
      CPoint corner(button.left, button.bottom);
      m_toolBar.ClientToScreen(&corner);
      m_pStaff->RunSnapDialog(&corner);
      return;
    }
  }
  CEmptyViewFrame::OnContextMenu(wnd, point);
}

LRESULT CStaffViewMDIFrame::OnDisplayChange(WPARAM, LPARAM) {
  m_toolBar.Invalidate(TRUE);
  m_noteBar.Invalidate(TRUE);
  return 0;
}

BOOL CStaffViewMDIFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CEmptyViewFrame::OnCreateClient(cs, context)) return FALSE;
  m_pStaff = dynamic_cast<CStaffWnd*>(GetDlgItem(AFX_IDW_PANE_FIRST));
  if (m_pStaff != nullptr) m_ruler.SetView(&m_pStaff->Page());
  SyncResolution();
  if (m_pStaff != nullptr && m_sizeFader != nullptr) m_sizeFader->SetPos(static_cast<float>(m_pStaff->Page().pointSize), FALSE);
  return m_pStaff != nullptr;
}

BOOL CStaffViewMDIFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kSizeFader && HIWORD(wParam) == CZoomFader::kNotifyChanged) {
    if (m_pStaff != nullptr && m_sizeFader != nullptr) m_pStaff->SetPointSize(static_cast<int>(m_sizeFader->GetPos()));
    return TRUE;
  }
  return CEmptyViewFrame::OnCommand(wParam, lParam);
}

BOOL CStaffViewMDIFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
      ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) {
    return TRUE;
  }
  return CEmptyViewFrame::PreTranslateMessage(msg);
}

void CStaffViewMDIFrame::SyncResolution() {
  if (m_resolution.GetSafeHwnd() == nullptr || m_pStaff == nullptr) return;
  const int r = m_pStaff->Page().GetResolution();
  if (m_resolution.GetCurSel() != r) {
    m_resolution.SetCurSel(r);
    m_resolution.Invalidate(TRUE);
  }
}

void CStaffViewMDIFrame::OnResolutionChosen() {
  if (m_pStaff == nullptr || m_resolution.GetSafeHwnd() == nullptr) return;
  const int r = m_resolution.GetCurSel();
  CStaffDoc* settings = m_pStaff->Page().GetStaffDoc();
  if (r < 0 || r > 3 || settings == nullptr || r == m_pStaff->Page().GetResolution()) return;
  settings->SetResolution(r);
  // The next project's staff settings start from it.
  settings->SaveSettings();
  BroadcastToStaffViews(nullptr, kMsgResolution, 0, 0);
}

void CStaffViewMDIFrame::OnResolutionCloseUp() {
  if (m_pStaff != nullptr && ::GetFocus() == m_resolution.GetSafeHwnd()) m_pStaff->SetFocus();
}

void CStaffViewMDIFrame::SetDuration(int ticks) {
  m_duration = CPropDur(ticks);
  if (m_durationEdit.GetSafeHwnd() == nullptr) return;
  CString text;
  m_duration.Format(text, m_pStaff != nullptr ? m_pStaff->Page().seq : nullptr);
  m_durationEdit.SetWindowText(text);
  m_durationEdit.Invalidate(TRUE);
}

void CStaffViewMDIFrame::SetSnapText(const char* text) {
  if (m_snapDisplay.GetSafeHwnd() == nullptr) return;
  m_snapDisplay.SetWindowText(text);
  m_snapDisplay.Invalidate(TRUE);
}

void CStaffViewMDIFrame::SetNoteInfoText(const char* text) {
  if (m_noteInfo.GetSafeHwnd() == nullptr) return;
  m_noteInfo.SetWindowText(text);
  m_noteInfo.Invalidate(TRUE);
}

void CStaffViewMDIFrame::OnDurationFocus() {
  // Digits and letters typed into the field are no commands meanwhile.
  g_parkedAccelerators = m_hAccel;
  m_hAccel = nullptr;
  m_durationEdit.m_commit = true;
}

void CStaffViewMDIFrame::OnDurationFocusLost() {
  if (m_hAccel == nullptr) m_hAccel = g_parkedAccelerators;
  g_parkedAccelerators = nullptr;
  if (m_pStaff == nullptr) return;
  CString text;
  m_durationEdit.GetWindowText(text);
  CPropDur parsed(m_duration);
  CSeq* seq = m_pStaff->Page().seq;
  if (m_durationEdit.m_commit && parsed.Parse(text.GetString(), seq)) {
    m_duration = parsed;
    m_pStaff->Page().insertDuration = m_duration.m_value;
  }
  SetDuration(m_pStaff->Page().insertDuration);
}

void CStaffViewMDIFrame::OnPreviousTracks() {
  if (m_pStaff != nullptr) m_pStaff->Page().ShowNeighbourTracks(-1);
}

void CStaffViewMDIFrame::OnNextTracks() {
  if (m_pStaff != nullptr) m_pStaff->Page().ShowNeighbourTracks(+1);
}

BOOL CStaffViewMDIFrame::SaveViewData(CFile* file, BOOL) {
  if (m_pStaff == nullptr) return FALSE;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  return m_pStaff->Page().SaveViewData(file, placement);
}

BOOL CStaffViewMDIFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  if (m_pStaff == nullptr || classId == nullptr) return FALSE;
  const bool current = ::IsEqualGUID(*classId, CLSID_StaffView) != FALSE;
  const bool older = ::IsEqualGUID(*classId, CLSID_StaffViewOlder) != FALSE;
  if (!current && !older) return FALSE;
  WINDOWPLACEMENT placement{};
  if (!m_pStaff->Page().RestoreViewData(file, older, size, false, &placement)) return FALSE;
  RecalcLayout();
  placement.length = sizeof placement;
  CalcInitialFrameRect(&placement);
  UpdateTitle();
  m_pStaff->Invalidate(TRUE);
  return TRUE;
}

void CStaffViewMDIFrame::OnFloatRequest(const RECT& rect) {
  if (m_pStaff == nullptr) return;
  CMemFile data(1024);
  if (!SaveViewData(&data, FALSE)) return;
  const auto size = static_cast<DWORD>(data.GetLength());
  CBaseAppViewFactory* factory = GetFactory();
  CFrameWnd* created = SwitchFrameTo(this, factory->GetFrameClass(&GUID_FloatingFrame), factory->GetViewClass(), rect);
  auto* next = dynamic_cast<CStaffViewMDIFrame*>(created);
  if (next == nullptr || next->GetStaffWnd() == nullptr) return;
  data.SeekToBegin();
  next->RestoreViewData(&data, &CLSID_StaffView, size, FALSE);
  next->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
}

// ---- the factory ----------------------------------------------------------------------------

CStaffViewFactory::CStaffViewFactory()
    : CFixedViewFactory({CLSID_StaffView, GUID_ViewCategoryA, 416, 18179, kToolBar, FALSE, RUNTIME_CLASS(CStaffViewMDIFrame),
                         RUNTIME_CLASS(CStaffWnd)}) {}

BOOL CStaffViewFactory::MatchesClassID(const GUID* classId, DWORD size) {
  if (classId != nullptr && ::IsEqualGUID(*classId, CLSID_StaffViewOlder)) return TRUE;
  return CFixedViewFactory::MatchesClassID(classId, size);
}

CBaseAppView* CStaffViewFactory::CreateView(CBaseDocument* document, const GUID* frameKind) {
  RegisterStaffViewResources();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  const auto warn = [](int id, int) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarning(kv::ui::LoadResString(static_cast<UINT>(id)), 0);
  };
  if (CStaffView::HasTooLongMeter(seq, warn)) return nullptr;
  return CFixedViewFactory::CreateView(document, frameKind);
}

CStaffViewFactory& GetStaffViewFactory() {
  static CStaffViewFactory factory;
  return factory;
}
