// Printing the event list: a paginated table of columns 1..8 with a header line, in the view's
// own fixed-pitch print font, into the printers of the window layer (PDF files).
#include <algorithm>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "app/views/printpreview.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "views/eventlist/eventframe.h"
#include "views/eventlist/eventview.h"

namespace {

constexpr UINT kIdsPrintFace = 16742;
constexpr UINT kIdsPageHeader = 16743;

CString ResText(UINT id, const char* fallback) {
  const CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

void BlackRect(CDC* dc, int left, int top, int right, int bottom) {
  const RECT r{left, top, std::max(right, left + 1), std::max(bottom, top + 1)};
  dc->FillSolidRect(&r, RGB(0, 0, 0));
}

}  // namespace

int CEventView::RowsPerPage(int vertRes, int logPixelsY, int lineHeight) {
  const int margin = logPixelsY / 2;
  const int h = std::max(1, lineHeight);
  int y = margin + h + h / 2 + h + h / 4;
  int rows = 0;
  while (y + h <= vertRes - margin) {
    y += h;
    ++rows;
  }
  return std::max(1, rows);
}

BOOL CEventView::OnPreparePrinting(CPrintInfo* info) {
  m_nLastPage = -1;
  info->SetMaxPage(65535);
  return DoPreparePrinting(info);
}

bool CEventView::CreatePrintFont(CDC* printerDC) {
  m_printLogFont.lfHeight = -::MulDiv(m_nPrintPointSize, printerDC->GetDeviceCaps(LOGPIXELSY), 72);
  m_printFont.DeleteObject();
  return m_printFont.CreateFontIndirect(&m_printLogFont) != FALSE;
}

void CEventView::ResetPrintLogFont() {
  std::memset(&m_printLogFont, 0, sizeof m_printLogFont);
  m_printLogFont.lfWeight = FW_NORMAL;
  m_printLogFont.lfCharSet = 0;
  m_printLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  const CString face = ResText(kIdsPrintFace, "Courier New");
  std::strncpy(m_printLogFont.lfFaceName, face.GetString(), sizeof m_printLogFont.lfFaceName - 1);
}

void CEventView::ChoosePrintFont() {
  CWinApp* app = AfxGetApp();
  CDC printer;
  if (app == nullptr || !app->CreatePrinterDC(printer)) return;
  if (!m_bPrintFontChosen) ResetPrintLogFont();
  const LONG oldHeight = m_printLogFont.lfHeight;
  CClientDC screen(nullptr);
  const int screenDpi = screen.GetDeviceCaps(LOGPIXELSY);
  const int printerDpi = std::max(1, printer.GetDeviceCaps(LOGPIXELSY));
  LOGFONTA font = m_printLogFont;
  font.lfHeight = ::MulDiv(font.lfHeight, screenDpi, printerDpi);
  // Screen and printer fonts, fixed pitch, scalable, as the printer shows them.
  constexpr DWORD kFlags = 0x3D843;
  CFontDialog dlg(&font, kFlags, &printer, this);
  dlg.m_cf.iPointSize = m_nPrintPointSize * 10;
  if (dlg.DoModal() != IDOK) {
    m_printLogFont.lfHeight = oldHeight;
    return;
  }
  m_printLogFont = dlg.m_lf;
  m_nPrintPointSize = std::max(1, dlg.GetSize() / 10);
  m_bPrintFontChosen = 1;
  if (CreatePrintFont(&printer)) {
    if (m_hWnd != nullptr) Invalidate();
  } else {
    m_bPrintOk = 0;
    m_printLogFont.lfHeight = oldHeight;
  }
  m_printFont.DeleteObject();
}

void CEventView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  if (!m_bPrintFontChosen) ResetPrintLogFont();
  const bool ok = CreatePrintFont(dc);
  m_bPrintOk = ok ? 1 : 0;
  info->m_bContinuePrinting = ok ? TRUE : FALSE;
  if (!ok) return;
  // The page count is known before the first page: a preview pages forward only onto pages
  // that hold rows.
  CFont* old = dc->SelectObject(&m_printFont);
  TEXTMETRICA metrics{};
  dc->GetTextMetrics(&metrics);
  dc->SelectObject(old);
  const int perPage = RowsPerPage(dc->GetDeviceCaps(VERTRES), dc->GetDeviceCaps(LOGPIXELSY), metrics.tmHeight);
  const int rows = GetRowCount();
  if (info->m_pPD != nullptr) info->SetMaxPage(static_cast<UINT>(std::max(1, (rows + perPage - 1) / perPage)));
  CView::OnBeginPrinting(dc, info);
}

void CEventView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info == nullptr) return;
  if (m_nLastPage > 0) {
    info->m_bContinuePrinting = info->m_nCurPage <= static_cast<UINT>(m_nLastPage) ? TRUE : FALSE;
  } else {
    info->m_bContinuePrinting = m_bPrintOk ? TRUE : FALSE;
  }
}

void CEventView::OnPrint(CDC* dc, CPrintInfo* info) {
  m_bPrintOk = 1;
  CFont* old = dc->SelectObject(&m_printFont);
  TEXTMETRICA metrics{};
  dc->GetTextMetrics(&metrics);
  const int h = std::max<int>(1, metrics.tmHeight);
  const int w = std::max<int>(1, metrics.tmAveCharWidth);
  const int dpi = dc->GetDeviceCaps(LOGPIXELSY);
  const int horz = dc->GetDeviceCaps(HORZRES);
  const int vert = dc->GetDeviceCaps(VERTRES);
  const int m = dpi / 2;
  const int page = static_cast<int>(info->m_nCurPage);
  CString name;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    name = doc->GetProjectName();
  } else if (CDocument* doc = GetDocument()) {
    name = doc->GetTitle();
  }
  const CString pattern = ResText(kIdsPageHeader, "\"%s\"  Seite %d");
  CString header;
  header.Format(pattern.GetString(), name.GetString(), page);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));

  const int rows = GetRowCount();
  const int start1 = s_columns[1].start;
  auto columnX = [&](int c) { return (s_columns[c].start - start1) * w + m; };
  int row = 0;
  int laidOut = 0;
  for (int k = 1; k <= page && row < rows; ++k) {
    const bool draw = k == page;
    laidOut = k;
    if (draw) {
      const CSize extent = dc->GetTextExtent(header.GetString(), header.GetLength());
      dc->TextOut((horz - extent.cx) / 2, m, header.GetString(), header.GetLength());
    }
    int y = m + h + h / 2;
    if (draw) {
      for (int c = 1; c <= 6; ++c) {
        const char* text = s_columns[c].header;
        const int x = columnX(c);
        dc->TextOut(x, y, text, static_cast<int>(std::strlen(text)));
        if (c <= 5) {
          const int rule = x + s_columns[c].width * w + w / 2;
          BlackRect(dc, rule, y, rule + 1, vert - m);
        }
      }
      BlackRect(dc, m, y + h + 1, horz - m, y + h + 2);
    }
    y += h + h / 4;
    while (row < rows && y + h <= vert - m) {
      if (draw) {
        CStream* stream = nullptr;
        int index = 0;
        if (m_cursor.GetAtRow(row, &stream, &index)) {
          for (int c = 1; c <= 8; ++c) {
            CString text;
            bool right = true;
            if (GetCellText(stream, index, c, text, &right, nullptr) == 0) continue;
            const int x = columnX(c);
            if (right) {
              const CSize extent = dc->GetTextExtent(text.GetString(), text.GetLength());
              dc->TextOut(x + s_columns[c].width * w - extent.cx, y, text.GetString(), text.GetLength());
            } else {
              dc->TextOut(x, y, text.GetString(), text.GetLength());
            }
          }
        }
      }
      y += h;
      ++row;
    }
  }
  if (row >= rows) {
    // Everything is laid out: the job ends after this page.
    m_bPrintOk = 0;
    m_nLastPage = laidOut;
    if (info->m_pPD != nullptr) info->SetMaxPage(static_cast<UINT>(std::max(1, laidOut)));
  }
  dc->SelectObject(old);
}

void CEventView::OnEndPrinting(CDC* dc, CPrintInfo* info) {
  m_printFont.DeleteObject();
  CView::OnEndPrinting(dc, info);
}

void CEventView::OnUpdateFilePrint(CCmdUI* cmdUI) { cmdUI->Enable(!Playing() && GetRowCount() > 0 ? TRUE : FALSE); }

void CEventView::OnFilePrintPreview() {
  RegisterEventListResources();
  kv::views::PreviewInMainWindow(this, kEventListPreviewBar);
}
