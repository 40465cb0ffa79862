// Printing the markers: a header and column headings on every page, then one line per marker with
// its SMPTE time, lock, measure:beat:tick and name, in a fixed-pitch font of the printer.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/controls/staffdraw.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "base/strres.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/markers/markersview.h"

#include "app/views/printpreview.h"

namespace {

constexpr UINT kIdsHeader = 17005;
constexpr UINT kIdsPrintFace = 16742;
// Printer and screen fonts, scalable, fixed pitch, existing, as the printer shows them, without
// vector fonts and simulations, starting from the description.
constexpr DWORD kFontDialogFlags = 0x3D843;
constexpr std::size_t kNameLimit = 255;
// The font type the dialog starts from: a printer font.
constexpr WORD kPrinterFontType = 0x4000;

void RegisterPrintResources() {
  static bool done = false;
  if (done) return;
  done = true;
  static const StringTableEntry kStrings[] = {
      {kIdsHeader, "Markierungsansicht -- \"%s\" -- Seite %d"}, {kIdsPrintFace, "Courier New"},
      {16758, "St:Mi:Se:Fr"}, {16759, "Lk"}, {16744, "T:S:T"}, {16761, "Name"},
      {CMarkersView::kPrintFont, "Schriftart für Ausdruck festlegen.\nKonfigurieren."},
  };
  for (const StringTableEntry& entry : kStrings) {
    if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
  }
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CMarkersView::kPreviewBar)) != nullptr) return;
  // The preview's bar: its "Kon&figurieren..." chooses the print font.
  kv::views::RegisterPreviewBar(CMarkersView::kPreviewBar, CMarkersView::kPrintFont);
}

bool ShiftJisInterface() { return kv::app::Settings().IsShiftJisCharset(); }

}  // namespace

int CMarkersView::LinesPerPage(int vertRes, int logPixelsY, int textHeight) {
  const int m = logPixelsY / 2, c = std::max(1, textHeight);
  int y = m + c + c / 2 + c + c / 4;
  int lines = 0;
  for (; y + c <= vertRes - m; y += c) ++lines;
  return lines;
}

void CMarkersView::InitPrintLogFont() {
  std::memset(&m_printLogFont, 0, sizeof m_printLogFont);
  m_printLogFont.lfWeight = FW_NORMAL;
  m_printLogFont.lfCharSet = static_cast<BYTE>(kv::app::Settings().charset);
  m_printLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  const CString face = kv::doc::Text(kIdsPrintFace, "Courier New");
  std::strncpy(m_printLogFont.lfFaceName, face.GetString(), sizeof m_printLogFont.lfFaceName - 1);
  m_bPrintLogFontInit = TRUE;
}

bool CMarkersView::MakePrintFonts(CDC* printer) {
  m_printLogFont.lfHeight = -::MulDiv(m_nPrintPointSize, printer->GetDeviceCaps(LOGPIXELSY), 72);
  m_printFont.DeleteObject();
  m_printNameFont.DeleteObject();
  if (!m_printFont.CreateFontIndirect(&m_printLogFont)) return false;
  if (ShiftJisInterface()) {
    // The names take the text character set.
    LOGFONTA names = m_printLogFont;
    names.lfCharSet = g_textCharset;
    if (!m_printNameFont.CreateFontIndirect(&names)) return false;
    m_printLogFont.lfCharSet = static_cast<BYTE>(kv::app::Settings().charset);
  }
  return true;
}

BOOL CMarkersView::OnPreparePrinting(CPrintInfo* info) {
  RegisterPrintResources();
  m_nLastPage = -1;
  info->SetMaxPage(65535);
  return DoPreparePrinting(info);
}

void CMarkersView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  if (!m_bPrintLogFontInit) InitPrintLogFont();
  m_bContinuePrinting = MakePrintFonts(dc) ? TRUE : FALSE;
  info->m_bContinuePrinting = m_bContinuePrinting;
  CView::OnBeginPrinting(dc, info);
}

void CMarkersView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info == nullptr) return;
  if (m_nLastPage > 0 && info->m_nCurPage <= static_cast<UINT>(m_nLastPage)) {
    info->m_bContinuePrinting = TRUE;
  } else {
    info->m_bContinuePrinting = m_bContinuePrinting;
  }
}

void CMarkersView::OnPrint(CDC* dc, CPrintInfo* info) {
  CMarkerMap* markers = Markers();
  CSeq* seq = GetSeq();
  m_bContinuePrinting = TRUE;
  if (markers == nullptr || seq == nullptr || m_printFont.GetSafeHandle() == nullptr) {
    m_bContinuePrinting = FALSE;
    return;
  }
  CFont* old = dc->SelectObject(&m_printFont);
  TEXTMETRICA metrics{};
  dc->GetTextMetrics(&metrics);
  const int a = std::max<int>(1, metrics.tmAveCharWidth);
  const int m = dc->GetDeviceCaps(LOGPIXELSY) / 2;
  const int horz = dc->GetDeviceCaps(HORZRES), vert = dc->GetDeviceCaps(VERTRES);
  const int requested = static_cast<int>(info->m_nCurPage);
  CString name = m_pDoc != nullptr ? m_pDoc->GetProjectName() : CString();
  const CString pattern = kv::doc::Text(kIdsHeader, "Markierungsansicht -- \"%s\" -- Seite %d");
  const HDC hdc = dc->GetSafeHdc();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  auto text = [&](int x, int y, const CString& s) { dc->TextOut(x, y, s.GetString(), s.GetLength()); };
  const int count = markers->GetCount();
  int index = 0, page = 0;
  for (page = 1; page <= requested && index < count; ++page) {
    const bool draw = page == requested;
    CString header;
    header.Format(pattern.GetString(), name.GetString(), page);
    const CSize extent = dc->GetTextExtent(header.GetString(), header.GetLength());
    const int c = std::max<int>(1, extent.cy);
    if (draw) text((horz - extent.cx) / 2, m, header);
    int y = m + c + c / 2;
    if (draw) {
      text(m, y, kv::doc::Text(16758, "St:Mi:Se:Fr"));
      FillBlackRect(hdc, m + 13 * a + a / 2, y, m + 13 * a + a / 2, vert - m);
      text(m + 14 * a + a / 2, y, kv::doc::Text(16759, "Lk"));
      FillBlackRect(hdc, m + 18 * a, y, m + 18 * a, vert - m);
      text(m + 19 * a, y, kv::doc::Text(16744, "T:S:T"));
      FillBlackRect(hdc, m + 32 * a + a / 2, y, m + 32 * a + a / 2, vert - m);
      text(m + 33 * a + a / 2, y, kv::doc::Text(16761, "Name"));
      FillBlackRect(hdc, m, y + c + 1, horz - m, y + c + 1);
    }
    y += c + c / 4;
    for (; index < count && y + c <= vert - m; ++index, y += c) {
      if (!draw) continue;
      const Marker& marker = markers->GetAt(index);
      const TIME tick = kv::markers::WholeTick(markers->GetMarkerTime(marker));
      char smpte[32], mbt[32];
      seq->GetTempoMap()->FormatSmpte(tick, smpte, sizeof smpte);
      seq->GetMeterMap()->FormatMBT(tick, mbt, sizeof mbt, 1);
      dc->TextOut(m, y, smpte, static_cast<int>(std::strlen(smpte)));
      if (marker.format != kMarkerMusical) kv::markers::DrawLock(dc, m + 15 * a, y + (c - a) / 2, a, a);
      const UINT align = dc->SetTextAlign(TA_RIGHT);
      dc->TextOut(m + 31 * a + a / 2, y, mbt, static_cast<int>(std::strlen(mbt)));
      dc->SetTextAlign(align);
      CFont* names = ShiftJisInterface() && m_printNameFont.GetSafeHandle() != nullptr ? dc->SelectObject(&m_printNameFont) : nullptr;
      const char* label = marker.GetName();
      dc->TextOut(m + 33 * a + a / 2, y, label, static_cast<int>(std::min(std::strlen(label), kNameLimit)));
      if (names != nullptr) dc->SelectObject(names);
    }
  }
  if (index >= count) {
    // Every marker is laid out: the job ends after this page.
    m_bContinuePrinting = FALSE;
    m_nLastPage = std::max(1, page - 1);
    info->SetMaxPage(static_cast<UINT>(m_nLastPage));
  }
  dc->SelectObject(old);
}

void CMarkersView::OnEndPrinting(CDC* dc, CPrintInfo* info) {
  m_printFont.DeleteObject();
  m_printNameFont.DeleteObject();
  CView::OnEndPrinting(dc, info);
}

void CMarkersView::OnChoosePrintFont() {
  RegisterPrintResources();
  CWinApp* app = AfxGetApp();
  CDC printer;
  if (app == nullptr || !app->CreatePrinterDC(printer)) return;
  if (!m_bPrintLogFontInit) InitPrintLogFont();
  const LONG oldHeight = m_printLogFont.lfHeight;
  CClientDC screen(nullptr);
  LOGFONTA font = m_printLogFont;
  font.lfHeight = ::MulDiv(font.lfHeight, screen.GetDeviceCaps(LOGPIXELSY), std::max(1, printer.GetDeviceCaps(LOGPIXELSY)));
  CFontDialog dlg(&font, kFontDialogFlags, &printer, this);
  dlg.m_cf.iPointSize = m_nPrintPointSize * 10;
  dlg.m_cf.nFontType = kPrinterFontType;
  dlg.m_cf.rgbColors = RGB(0, 0, 0);
  if (dlg.DoModal() != IDOK) {
    m_printLogFont.lfHeight = oldHeight;
    return;
  }
  m_printLogFont = dlg.m_lf;
  m_nPrintPointSize = std::max(1, dlg.GetSize() / 10);
  if (ShiftJisInterface() && dlg.m_lf.lfCharSet != g_textCharset) SetTextCharset(dlg.m_lf.lfCharSet);
  if (MakePrintFonts(&printer)) {
    if (CWnd* main = AfxGetMainWnd()) {
      if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(main)) {
        if (CFrameWnd* active = mdi->GetActiveFrame()) {
          if (CView* view = active->GetActiveView()) view->Invalidate();
        }
      }
    }
  } else {
    m_bContinuePrinting = FALSE;
    m_printLogFont.lfHeight = oldHeight;
  }
  m_printFont.DeleteObject();
  m_printNameFont.DeleteObject();
}

void CMarkersView::OnFilePrintPreview() {
  RegisterPrintResources();
  kv::views::PreviewInMainWindow(this, kPreviewBar);
}
