#include "app/views/bigtimeview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/document/hints.h"
#include "app/framework/appsettings.h"
#include "app/framework/basedoc.h"
#include "app/properties/timeprops.h"
#include "app/shell/frames.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "platform/mfc/file.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "app/framework/appregkey.h"

namespace {

constexpr const char* kKey = "Big Time";
constexpr const char* kFitText = "10000:99:000";
// Only the character sets of ANSI scripts are offered.
constexpr DWORD kScriptsOnly = 0x00000400;

CString ResText(UINT id, const char* fallback) {
  const CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

HFONT SystemFontMaker(const LOGFONTA* font) { return ::CreateFontIndirectA(font); }
CBigTimeView::FontMaker g_fontMaker = &SystemFontMaker;

}  // namespace

IMPLEMENT_DYNCREATE(CBigTimeView, CView)
BEGIN_MESSAGE_MAP(CBigTimeView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CBigTimeView::CBigTimeView() : CAppView(ID_VIEW_BIGTIME) {
  // A time display set to time code starts in time code.
  m_nDisplayFormat = kv::app::Settings().displayTimeMBT ? 0 : 1;
}

CBigTimeView::~CBigTimeView() {
  if (m_hFont != nullptr) ::DeleteObject(m_hFont);
}

void CBigTimeView::SetFontMaker(FontMaker maker) { g_fontMaker = maker != nullptr ? maker : &SystemFontMaker; }

CBaseAppViewFactory* CBigTimeView::GetFactory() { return &GetBigTimeViewFactory(); }

void CBigTimeView::GetTitle(CString& title) {
  CString out;
  out.Format("%s - %s", title.GetString(), ResText(17238, "Zeitanzeige").GetString());
  title = out;
}

BOOL CBigTimeView::SaveViewData(CFile* file, BOOL) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (CWnd* parent = GetParent()) parent->GetWindowPlacement(&placement);
  try {
    file->Write(&placement, sizeof placement);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

int CBigTimeView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  if (auto* frame = dynamic_cast<CBaseAppFrame*>(CView::GetParentFrame())) SetFrame(frame);
  m_pBaseDoc = dynamic_cast<CBaseDocument*>(GetDocument());
  if (m_pBaseDoc != nullptr) AttachToDocument(m_pBaseDoc);
  return 0;
}

void CBigTimeView::OnDestroy() {
  if (m_pBaseDoc != nullptr) DetachFromDocument(m_pBaseDoc);
  m_pBaseDoc = nullptr;
  if (m_hFont != nullptr) ::DeleteObject(m_hFont);
  m_hFont = nullptr;
  CView::OnDestroy();
}

void CBigTimeView::LoadSettings() {
  CAppRegKey key(kKey, FALSE);
  CString name;
  if (!key.IsOpen() || !key.GetString("FontName", "", name) || name.IsEmpty()) name = ResText(16927, "Arial");
  if (name.GetLength() > 128) name = name.Left(128);
  m_strFontName = name;
  m_nFontSize = key.IsOpen() ? static_cast<int>(key.GetDword("FontSize", 30)) : 30;
  CString colour;
  if (!key.IsOpen() || !key.GetString("FontColor", "255", colour)) colour = "255";
  // A text that is no number reads as 0: black.
  m_crFontColor = static_cast<COLORREF>(std::strtol(colour.GetString(), nullptr, 10));
}

void CBigTimeView::SaveSettings() const {
  CAppRegKey key(kKey, TRUE);
  if (!key.IsOpen()) return;
  key.SetString("FontName", m_strFontName.GetString());
  key.SetDword("FontSize", static_cast<DWORD>(m_nFontSize));
  char colour[24];
  std::snprintf(colour, sizeof colour, "%ld", static_cast<long>(m_crFontColor));
  key.SetString("FontColor", colour);
}

LOGFONTA CBigTimeView::MakeLogFont() const {
  LOGFONTA font{};
  CClientDC screen(nullptr);
  font.lfHeight = -::MulDiv(m_nFontSize, screen.GetDeviceCaps(LOGPIXELSY), 72);
  font.lfWeight = 900;
  font.lfCharSet = static_cast<BYTE>(kv::app::Settings().charset);
  std::strncpy(font.lfFaceName, m_strFontName.GetString(), sizeof font.lfFaceName - 1);
  return font;
}

void CBigTimeView::CreateBigTimeFont(BOOL resizeFrame) {
  if (m_hFont != nullptr) ::DeleteObject(m_hFont);
  LOGFONTA font = MakeLogFont();
  m_hFont = g_fontMaker(&font);
  if (m_hFont == nullptr) {
    // The fallback is kept as the current choice but not written.
    m_nFontSize = 8;
    m_strFontName = ResText(16651, "MS Sans Serif");
    font = MakeLogFont();
    m_hFont = g_fontMaker(&font);
  }
  CWnd* main = AfxGetMainWnd();
  CClientDC dc(main != nullptr ? main : nullptr);
  HGDIOBJ old = m_hFont != nullptr ? dc.SelectObject(m_hFont) : nullptr;
  const CSize text = dc.GetTextExtent(kFitText, static_cast<int>(std::strlen(kFitText)));
  if (old != nullptr) dc.SelectObject(old);
  m_nFrameWidth = text.cx + 3 * ::GetSystemMetrics(SM_CXFRAME);
  m_nFrameHeight = text.cy + 3 * ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYCAPTION);
  if (!resizeFrame || m_hWnd == nullptr) return;
  if (!IsZoomed()) {
    if (CWnd* parent = GetParent()) {
      parent->SetWindowPos(nullptr, 0, 0, m_nFrameWidth, m_nFrameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  Repaint(TRUE);
}

void CBigTimeView::OnInitialUpdate() {
  LoadSettings();
  CreateBigTimeFont(TRUE);
  CView::OnInitialUpdate();
}

void CBigTimeView::Repaint(BOOL erase) {
  ++m_nInvalidations;
  if (m_hWnd != nullptr) Invalidate(erase);
}

CSeq* CBigTimeView::Seq() { return m_pBaseDoc != nullptr ? m_pBaseDoc->GetSeq() : m_pSeq; }

TIME CBigTimeView::NowTicks() {
  if (m_bNowOverride) return m_nowOverride;
  CSeq* seq = Seq();
  return seq != nullptr ? seq->GetNow() : 0;
}

void CBigTimeView::MeasureAndBeat(TIME ticks, int* measure, int* beat) {
  CSeq* seq = Seq();
  int tick = 0;
  if (seq != nullptr && seq->GetMeterMap() != nullptr) {
    seq->GetMeterMap()->TicksToMBT(ticks, measure, beat, &tick);
    return;
  }
  // Without a sequence: 4/4 at 960 ticks per quarter.
  *measure = static_cast<int>(ticks / 3840) + 1;
  *beat = static_cast<int>((ticks % 3840) / 960) + 1;
}

void CBigTimeView::OnUpdate(CView*, LPARAM hint, CObject*) {
  switch (hint) {
    case kv::hint::kTempoChanged:
    case kv::hint::kMetersRestored:
    case kv::hint::kTimebaseChanged: Repaint(FALSE); return;
    case 13: {
      if (!m_bMinimized) {
        Repaint(FALSE);
        return;
      }
      // The hint follows the move: the sequence's now time is the new time.
      int measure = 0;
      int beat = 0;
      MeasureAndBeat(NowTicks(), &measure, &beat);
      if (measure != m_nLastMeasure || beat != m_nLastBeat) Repaint(FALSE);
      return;
    }
    default: return;
  }
}

void CBigTimeView::OnSize(UINT type, int cx, int cy) {
  m_bMinimized = type == SIZE_MINIMIZED ? TRUE : FALSE;
  CView::OnSize(type, cx, cy);
}

void CBigTimeView::OnLButtonDown(UINT, CPoint) {
  m_nDisplayFormat = m_nDisplayFormat == 0 ? 1 : 0;
  Repaint(TRUE);
}

void CBigTimeView::OnRButtonDown(UINT, CPoint) { ChooseBigTimeFont(); }

void CBigTimeView::ChooseBigTimeFont() {
  LOGFONTA font = MakeLogFont();
  CHOOSEFONTA choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = m_hWnd;
  choose.lpLogFont = &font;
  choose.rgbColors = m_crFontColor;
  choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_NOVECTORFONTS | CF_FORCEFONTEXIST | CF_LIMITSIZE | CF_INITTOLOGFONTSTRUCT |
                 (kv::app::Settings().charset == 1 ? 0 : kScriptsOnly);
  choose.nSizeMin = 18;
  choose.nSizeMax = 96;
  if (!::ChooseFontA(&choose)) return;
  m_nFontSize = choose.iPointSize / 10;
  m_strFontName = font.lfFaceName;
  m_crFontColor = choose.rgbColors;
  SaveSettings();
  CreateBigTimeFont(FALSE);
  Repaint(TRUE);
}

std::string CBigTimeView::FormatNow() {
  const TIME now = NowTicks();
  CString text;
  if (m_nDisplayFormat == 0) {
    CPropMBT(LONGLONG{now} << 16, 0, LONGLONG{0x7FFFFFFF} << 16).Format(text, Seq());
  } else {
    CPropHMSF(now, 0, 0x7FFFFFFF).Format(text, Seq());
  }
  return text.GetString();
}

void CBigTimeView::DrawTime(CDC* dc, const RECT& client) {
  if (m_bMinimized) {
    MeasureAndBeat(NowTicks(), &m_nLastMeasure, &m_nLastBeat);
    CBrush black(RGB(0, 0, 0));
    dc->FrameRect(&client, &black);
    RECT inner = client;
    ::InflateRect(&inner, -1, -1);
    char text[32];
    std::snprintf(text, sizeof text, ResText(16652, "%d:%d").GetString(), m_nLastMeasure, m_nLastBeat);
    HGDIOBJ old = dc->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkColor(RGB(255, 255, 255));
    dc->DrawText(text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old != nullptr) dc->SelectObject(old);
    return;
  }
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  CDC memory;
  CBitmap bitmap;
  if (!memory.CreateCompatibleDC(dc) || !bitmap.CreateCompatibleBitmap(dc, width, height)) return;
  CBitmap* oldBitmap = memory.SelectObject(&bitmap);
  // Black text needs a white ground; every other colour stands on black.
  const COLORREF ground = m_crFontColor == RGB(0, 0, 0) ? RGB(255, 255, 255) : RGB(0, 0, 0);
  memory.SetBkColor(ground);
  memory.SetTextColor(m_crFontColor);
  HGDIOBJ oldFont = m_hFont != nullptr ? memory.SelectObject(m_hFont) : nullptr;
  RECT area{0, 0, width, height};
  memory.FillSolidRect(&area, ground);
  const std::string text = FormatNow();
  memory.SetBkMode(OPAQUE);
  memory.DrawText(text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc->BitBlt(client.left, client.top, width, height, &memory, 0, 0, SRCCOPY);
  if (oldFont != nullptr) memory.SelectObject(oldFont);
  memory.SelectObject(oldBitmap);
}

void CBigTimeView::OnDraw(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  DrawTime(dc, client);
}

// ---- factory and frames ----

CBigTimeViewFactory::CBigTimeViewFactory()
    : CFixedViewFactory({CLSID_BigTimeView, GUID_ViewCategoryB, 421, 18174, 507, TRUE, RUNTIME_CLASS(CBigTimeViewMDIFrame),
                         RUNTIME_CLASS(CBigTimeView)}) {}

CBigTimeViewFactory& GetBigTimeViewFactory() {
  static CBigTimeViewFactory factory;
  return factory;
}

IMPLEMENT_DYNCREATE(CBigTimeViewMDIFrame, CChildFrame)

CBigTimeViewMDIFrame::CBigTimeViewMDIFrame() : CChildFrame(TRUE) {
  GUID category{};
  GetBigTimeViewFactory().GetCategoryID(&category);
  SetID(&category);
  SetName(ResText(18174, "Zeitanzeige groß").GetString());
}

void CBigTimeViewMDIFrame::OnFloatRequest(const RECT& rect) {
  SwitchFrame(this, &GetBigTimeViewFactory(), rect, GUID_FloatingFrame);
}

IMPLEMENT_DYNCREATE(CBigTimeViewFloatingFrame, CFloatingFrame)

void CBigTimeViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchFrame(this, &GetBigTimeViewFactory(), MapFrameRectToMDIClient(rect), GUID_MDIChildFrame);
}
