#include "edit/plugins/fadeenvelope.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/shell/screencolor.h"
#include "audio/mix/audfx.h"
#include "base/strres.h"
#include "platform/ui/cursors.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

using kv::ui::MakeDialogItem;

constexpr int kLinesColor = 2;  // "Zeilen"
constexpr int kDrawColor = 5;   // "Zeichnen"

struct FadeChoice {
  int type;
  UINT textId;
  const char* text;
};
constexpr FadeChoice kFades[] = {{4, 16844, "Exponentielle Einblende"},
                                 {5, 16845, "Exponentielle Ausblende"},
                                 {6, 16848, "Umgekehrt exponentielle Einblende"},
                                 {7, 16849, "Umgekehrt exponentielle Ausblende"},
                                 {2, 16846, "Lineare Einblende"},
                                 {3, 16847, "Lineare Ausblende"}};
constexpr FadeChoice kCrossfades[] = {{5, 16867, "Exponentielle Überblendung"},
                                      {7, 16868, "Umgekehrt exponentielle Überblendung"},
                                      {3, 16866, "Lineare Überblendung"}};

// A pencil writing down to the left; its tip is the hot spot.
void RegisterPencilCursor() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char* const kRows[] = {
        "            XX  ", "           X..X ", "          X...X ", "         X.X.X  ", "        X.X.X   ",
        "       X.X.X    ", "      X.X.X     ", "     X.X.X      ", "    X.X.X       ", "   X.X.X        ",
        "  XX.X.X        ", "  X.X.X         ", " X..XX          ", " XXX            ", "XX              ",
        "X               "};
    kv::ui::CursorPicture picture;
    picture.argb.assign(32 * 32, 0);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const char c = kRows[y][x];
        if (c == 'X') picture.argb[static_cast<std::size_t>(y * 32 + x)] = 0xFF000000u;
        if (c == '.') picture.argb[static_cast<std::size_t>(y * 32 + x)] = 0xFFFFFFFFu;
      }
    }
    picture.hotSpot = {0, 15};
    kv::ui::RegisterCursorResource("PENCIL", picture);
  });
}

void RegisterFadeResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<StringTableEntry> strings;
    for (const FadeChoice& f : kFades) strings.push_back({f.textId, f.text});
    for (const FadeChoice& f : kCrossfades) strings.push_back({f.textId, f.text});
    strings.push_back({CFadeEnvelopeDlg::kCrossfadeCaptionId, "Überblendung"});
    static const std::vector<StringTableEntry> kept = strings;
    kv::RegisterStringTable(nullptr, kept.data(), kept.size());
  });
  RegisterDialogTemplateOnce(CFadeEnvelopeDlg::kTemplateId, "Blende/Hüllkurve", 230, 150,
                             {MakeDialogItem(0xFFFF, "STATIC", "&Name:", SS_LEFT, 7, 9, 30, 9),
                              MakeDialogItem(CFadeEnvelopeDlg::kNameComboId, "COMBOBOX", "",
                                             CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 40, 7, 126, 100),
                              MakeDialogItem(0xFFFF, "STATIC", "100%", SS_RIGHT, 7, 26, 20, 9),
                              MakeDialogItem(0xFFFF, "STATIC", "50%", SS_RIGHT, 7, 71, 20, 9),
                              MakeDialogItem(0xFFFF, "STATIC", "0%", SS_RIGHT, 7, 116, 20, 9),
                              MakeDialogItem(CFadeEnvelopeDlg::kFrameId, "STATIC", "", SS_ETCHEDFRAME, 30, 26, 136, 99),
                              MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 173, 7, 50, 14),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 173, 24, 50, 14),
                              MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 173, 41, 50, 14),
                              MakeDialogItem(CFadeEnvelopeDlg::kResetId, "BUTTON", "Rücksetzen", BS_PUSHBUTTON | WS_TABSTOP,
                                             173, 111, 50, 14)});
}

// x' of the line through a and b at y, or y' at x (a and b in client coordinates).
int LineXAt(POINT a, POINT b, int y) { return a.y == b.y ? a.x : a.x + MulDiv(b.x - a.x, y - a.y, b.y - a.y); }
int LineYAt(POINT a, POINT b, int x) { return a.x == b.x ? a.y : a.y + MulDiv(b.y - a.y, x - a.x, b.x - a.x); }

bool Near(POINT a, POINT b) { return std::abs(a.x - b.x) <= CEnvelopeCtl::kHitSlack && std::abs(a.y - b.y) <= CEnvelopeCtl::kHitSlack; }

}  // namespace

// ---- the control ---------------------------------------------------------------------------------

CEnvelopeCtl::CEnvelopeCtl(int yMinimum, int yMaximum, BOOL mirror) : m_yMin(yMinimum), m_yMax(yMaximum), m_mirror(mirror) {
  RegisterPencilCursor();
  m_pencil = ::LoadCursorA(nullptr, "PENCIL");
}

CEnvelopeCtl::~CEnvelopeCtl() {
  if (m_hWnd != nullptr) DestroyWindow();
}

POINT& CEnvelopeCtl::At(int index) { return *reinterpret_cast<POINT*>(m_points.ElementAt(index)); }

POINT CEnvelopeCtl::GetPoint(int index) const {
  return *reinterpret_cast<const POINT*>(m_points.ElementAt(index));
}

void CEnvelopeCtl::SetPoints(const POINT* points, int count) {
  m_points.SetLength(count);
  for (int i = 0; i < count; ++i) At(i) = points[i];
}

void CEnvelopeCtl::LoadStockFade(int fadeType) {
  const AudFadeParams* segments = AudGetStockFade(fadeType);
  if (segments == nullptr || segments[0].weight == 0) return;
  const LONGLONG scale = m_yMax;
  LONGLONG total = 0;
  int count = 0;
  for (; segments[count].weight != 0; ++count) total += segments[count].weight;
  if (total == 0) return;
  m_points.SetLength(0);
  LONGLONG before = 0;
  auto add = [this](LONGLONG x, LONGLONG y) {
    const int at = m_points.GetLength();
    m_points.InsertAt(at, 1);
    At(at) = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
  };
  for (int i = 0; i < count; ++i) {
    const AudFadeParams& s = segments[i];
    add(scale * before / total, s.denominator != 0 ? scale * s.startNumerator / s.denominator : 0);
    before += s.weight;
  }
  const AudFadeParams& last = segments[count - 1];
  add(scale, last.denominator != 0 ? scale * last.endNumerator / last.denominator : 0);
}

void CEnvelopeCtl::RefreshRange() {
  if (GetPointCount() >= 2) {
    m_xFirst = GetPoint(0).x;
    m_xLast = GetPoint(GetPointCount() - 1).x;
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

POINT CEnvelopeCtl::ToClient(POINT value) const {
  const int width = m_plot.right - m_plot.left;
  const int height = m_plot.bottom - m_plot.top;
  return POINT{m_plot.left + MulDiv(width, value.x - m_xFirst, m_xLast - m_xFirst),
               m_plot.bottom - MulDiv(height, value.y - m_yMin, m_yMax - m_yMin)};
}

POINT CEnvelopeCtl::ToValue(POINT client) const {
  const int width = m_plot.right - m_plot.left;
  const int height = m_plot.bottom - m_plot.top;
  return POINT{m_xFirst + MulDiv(client.x - m_plot.left, m_xLast - m_xFirst, width),
               m_yMin + MulDiv(m_plot.bottom - client.y, m_yMax - m_yMin, height)};
}

BOOL CEnvelopeCtl::PreCreateWindow(CREATESTRUCT& cs) {
  const int count = GetPointCount();
  if (count < 2) return FALSE;
  for (int i = 0; i + 1 < count; ++i) {
    if (GetPoint(i).x > GetPoint(i + 1).x) return FALSE;
  }
  m_xFirst = GetPoint(0).x;
  m_xLast = GetPoint(count - 1).x;
  // The control takes the place of the parent's item of its id.
  const int id = static_cast<int>(reinterpret_cast<UINT_PTR>(cs.hMenu));
  if (HWND item = ::GetDlgItem(cs.hwndParent, id)) {
    RECT r{};
    ::GetWindowRect(item, &r);
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ::ScreenToClient(cs.hwndParent, &topLeft);
    ::ScreenToClient(cs.hwndParent, &bottomRight);
    ::DestroyWindow(item);
    cs.x = topLeft.x, cs.y = topLeft.y;
    cs.cx = bottomRight.x - topLeft.x, cs.cy = bottomRight.y - topLeft.y;
  }
  cs.style |= WS_CHILD | WS_VISIBLE | WS_BORDER;
  static LPCSTR className = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_BTNFACE));
  cs.lpszClass = className;
  return TRUE;
}

void CEnvelopeCtl::Draw(HDC dc) {
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
  const int count = GetPointCount();
  std::vector<POINT> line(static_cast<std::size_t>(count));
  if (m_mirror) {
    for (int i = 0; i < count; ++i) {
      POINT p = GetPoint(i);
      p.y = m_yMax - p.y + m_yMin;
      line[static_cast<std::size_t>(i)] = ToClient(p);
    }
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetScreenColor(kLinesColor));
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::Polyline(dc, line.data(), count);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
  }
  for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = ToClient(GetPoint(i));
  HPEN pen = ::CreatePen(PS_SOLID, 1, GetScreenColor(kDrawColor));
  HGDIOBJ old = ::SelectObject(dc, pen);
  ::Polyline(dc, line.data(), count);
  for (const POINT& p : line) ::Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
  ::SelectObject(dc, oldBrush);
}

void CEnvelopeCtl::OnHover(POINT p) {
  const int count = GetPointCount();
  m_hoverSegment = -1;
  m_hoverNode = -1;
  for (int i = 0; i + 1 < count; ++i) {
    const POINT a = ToClient(GetPoint(i));
    const POINT b = ToClient(GetPoint(i + 1));
    if (!(a.x <= p.x && p.x < b.x)) continue;
    const int distance = a.y == b.y ? std::abs(p.y - a.y)
                                    : std::max(std::abs(LineXAt(a, b, p.y) - p.x), std::abs(LineYAt(a, b, p.x) - p.y));
    if (distance > kHitSlack) break;
    m_hoverSegment = i;
    m_segmentLeft = a;
    m_segmentRight = b;
    if (Near(p, a)) m_hoverNode = i;
    else if (Near(p, b)) m_hoverNode = i + 1;
    break;
  }
  ::SetCursor(m_hoverSegment >= 0 ? m_pencil : ::LoadCursorA(nullptr, IDC_ARROW));
}

void CEnvelopeCtl::RepaintAround(int node) {
  if (m_hWnd == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  RECT strip = client;
  if (node > 0) strip.left = ToClient(GetPoint(node - 1)).x - kHitSlack;
  if (node + 1 < GetPointCount()) strip.right = ToClient(GetPoint(node + 1)).x + kHitSlack;
  InvalidateRect(&strip, TRUE);
}

void CEnvelopeCtl::OnPress(POINT p) {
  if (m_hoverSegment < 0) return;
  if (m_hoverNode < 0) {
    const int at = m_hoverSegment + 1;
    m_points.InsertAt(at, 1);
    At(at) = ToValue(p);
    m_hoverNode = at;
    RECT span{m_segmentLeft.x - kHitSlack, 0, m_segmentRight.x + kHitSlack, 0};
    RECT client{};
    GetClientRect(&client);
    span.top = client.top, span.bottom = client.bottom;
    InvalidateRect(&span, TRUE);
  }
  const int node = m_hoverNode;
  const int last = GetPointCount() - 1;
  RECT confine{m_plot.left, m_plot.top, m_plot.right, m_plot.bottom + 1};
  if (node == 0) {
    confine.left = m_plot.left, confine.right = m_plot.left + 1;
  } else if (node == last) {
    confine.left = m_plot.right - 1, confine.right = m_plot.right;
  } else {
    confine.left = ToClient(GetPoint(node - 1)).x;
    confine.right = ToClient(GetPoint(node + 1)).x;
  }
  POINT topLeft{confine.left, confine.top}, bottomRight{confine.right, confine.bottom};
  ClientToScreen(&topLeft);
  ClientToScreen(&bottomRight);
  RECT screen{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  ::ClipCursor(&screen);
  ::SetCursor(m_pencil);
  SetCapture();
  m_dragging = true;
}

void CEnvelopeCtl::OnDragMove(POINT p) {
  if (m_hoverNode < 0 || m_hoverNode >= GetPointCount()) return;
  RepaintAround(m_hoverNode);
  POINT value = ToValue(p);
  // The end nodes keep the curve's ends: they move only up and down.
  if (m_hoverNode == 0 || m_hoverNode == GetPointCount() - 1) value.x = GetPoint(m_hoverNode).x;
  At(m_hoverNode) = value;
  RepaintAround(m_hoverNode);
}

void CEnvelopeCtl::OnRelease(POINT p) {
  const int node = m_hoverNode;
  const int last = GetPointCount() - 1;
  if (node > 0 && node < last &&
      (Near(p, ToClient(GetPoint(node - 1))) || Near(p, ToClient(GetPoint(node + 1))))) {
    m_points.RemoveAt(node, 1);
    m_hoverNode = -1;
    RefreshRange();
  }
  EndDrag();
}

void CEnvelopeCtl::EndDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  ::ClipCursor(nullptr);
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

LRESULT CEnvelopeCtl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_CREATE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      GetClientRect(&m_plot);
      ::InflateRect(&m_plot, -kPlotInset, -kPlotInset);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = ::BeginPaint(m_hWnd, &ps);
      Draw(dc);
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_NCPAINT:
      if ((GetStyle() & WS_BORDER) != 0) {
        HDC dc = ::GetWindowDC(m_hWnd);
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        ::OffsetRect(&r, -r.left, -r.top);
        ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        ::ReleaseDC(m_hWnd, dc);
        return 0;
      }
      break;
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) EndDrag();
      return 0;
    case WM_KEYUP: return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      EndDrag();
      break;
    case WM_MOUSEMOVE:
      if (m_dragging) OnDragMove(p);
      else OnHover(p);
      return 0;
    case WM_LBUTTONDOWN:
      if (!m_dragging) {
        OnHover(p);
        OnPress(p);
      }
      return 0;
    case WM_LBUTTONUP:
      if (m_dragging) OnRelease(p);
      return 0;
    case WM_SETCURSOR:
      if (m_dragging || m_hoverSegment >= 0) {
        ::SetCursor(m_pencil);
        return TRUE;
      }
      break;
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

std::vector<AudFadeParams> EnvelopeToFadeParams(const CEnvelopeCtl& control) {
  std::vector<AudFadeParams> out;
  for (int i = 0; i + 1 < control.GetPointCount(); ++i) {
    const POINT a = control.GetPoint(i), b = control.GetPoint(i + 1);
    out.push_back(AudFadeParams{static_cast<std::int32_t>(b.x - a.x), static_cast<std::int32_t>(a.y),
                                static_cast<std::int32_t>(b.y), 10000});
  }
  out.push_back(AudFadeParams{0, 0, 0, 0});
  return out;
}

// ---- the dialog ----------------------------------------------------------------------------------

CFadeEnvelopeDlg::CFadeEnvelopeDlg(CEnvelopeCtl* control, int fadeType, BOOL crossfade, CWnd* parent)
    : CGenDialog((RegisterFadeResources(), kTemplateId), parent),
      m_pControl(control),
      m_fadeType(fadeType),
      m_bCrossfade(crossfade) {}

BOOL CFadeEnvelopeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_bCrossfade) {
    SetWindowText(kv::ui::LoadResString(kCrossfadeCaptionId).GetString());
    m_nIDHelp = kCrossfadeHelpId;
  }
  m_combo.SubclassDlgItem(kNameComboId, this);
  auto fill = [this](const FadeChoice* choices, int count) {
    for (int i = 0; i < count; ++i) {
      const int at = m_combo.AddString(kv::ui::LoadResString(choices[i].textId).GetString());
      m_combo.SetItemData(at, static_cast<DWORD_PTR>(choices[i].type));
      if (choices[i].type == m_fadeType) m_combo.SetCurSel(at);
    }
  };
  if (m_bCrossfade) fill(kCrossfades, static_cast<int>(std::size(kCrossfades)));
  else fill(kFades, static_cast<int>(std::size(kFades)));
  if (m_pControl != nullptr) m_pControl->Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), this, kFrameId);
  return TRUE;
}

void CFadeEnvelopeDlg::ChooseSelected() {
  const int selected = m_combo.GetCurSel();
  if (selected < 0 || m_pControl == nullptr) return;
  m_fadeType = static_cast<int>(m_combo.GetItemData(selected));
  m_pControl->LoadStockFade(m_fadeType);
  m_pControl->RefreshRange();
}

BOOL CFadeEnvelopeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if ((id == kNameComboId && HIWORD(wParam) == CBN_SELCHANGE) || (id == kResetId && HIWORD(wParam) == BN_CLICKED)) {
    ChooseSelected();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
