#include "platform/ui/afxprint.h"

#include "platform/ui/app.h"
#include "platform/ui/docview.h"

IMPLEMENT_DYNAMIC(CPrintDialog, CCommonDialog)

BOOL PrintDlgA(PRINTDLGA* pd) {
  if (!pd || pd->lStructSize < sizeof(PRINTDLGA)) return FALSE;
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    std::optional<BOOL> answer;
    if (kv::ui::DialogService* service = kv::ui::GetDialogService()) answer = service->PrintDialog(*pd);
    if (answer && !*answer) return FALSE;
    if (!answer) {
      // Nobody to ask: everything, once, on the default printer.
      pd->Flags &= ~(PD_PAGENUMS | PD_SELECTION);
      pd->nFromPage = pd->nMinPage;
      pd->nToPage = pd->nMaxPage;
    }
  }
  if (pd->nCopies == 0) pd->nCopies = 1;
  if (pd->Flags & PD_RETURNDC) {
    pd->hDC = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, nullptr, nullptr);
    if (!pd->hDC) return FALSE;
  }
  return TRUE;
}

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  m_pd.lStructSize = sizeof m_pd;
  m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nCopies = 1;
  m_pd.nMinPage = 1;
  m_pd.nMaxPage = 0xFFFF;
  m_pd.nFromPage = 1;
  m_pd.nToPage = 0xFFFF;
}

INT_PTR CPrintDialog::DoModal() {
  m_pd.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  return PrintDlgA(&m_pd) ? IDOK : IDCANCEL;
}

HDC CPrintDialog::CreatePrinterDC() {
  m_pd.hDC = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, nullptr, nullptr);
  return m_pd.hDC;
}

CPrintInfo::CPrintInfo() : m_pPD(new CPrintDialog(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION)) {
  SetMinPage(1);
  SetMaxPage(0xFFFF);
  m_pPD->m_pd.nFromPage = 1;
  m_pPD->m_pd.nToPage = 0xFFFF;
}

CPrintInfo::~CPrintInfo() {
  if (m_pPD && m_pPD->m_pd.hDC) ::DeleteDC(m_pPD->m_pd.hDC);
  delete m_pPD;
}

UINT CPrintInfo::GetFromPage() const { return m_pPD->PrintRange() ? m_pPD->m_pd.nFromPage : GetMinPage(); }
UINT CPrintInfo::GetToPage() const { return m_pPD->PrintRange() ? m_pPD->m_pd.nToPage : GetMaxPage(); }

// ---- views ------------------------------------------------------------------------------------

void CView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  (void)dc;
  if (info) info->m_bContinuePrinting = info->GetMaxPage() != 0xFFFF || info->m_nCurPage == 1;
}

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  if (!info) return FALSE;
  PRINTDLGA& pd = info->m_pPD->m_pd;
  if (info->m_bDirect) {
    pd.Flags |= PD_RETURNDEFAULT;
    if (!PrintDlgA(&pd)) return FALSE;
  } else if (info->m_pPD->DoModal() != IDOK) {
    return FALSE;
  }
  if (!pd.hDC) return FALSE;
  if (pd.nFromPage < pd.nMinPage) pd.nFromPage = pd.nMinPage;
  if (pd.nToPage > pd.nMaxPage) pd.nToPage = pd.nMaxPage;
  return TRUE;
}

void CView::OnFilePrint() {
  CPrintInfo info;
  if (const MSG* m = GetCurrentMessage(); m && m->message == WM_COMMAND && LOWORD(m->wParam) == ID_FILE_PRINT_DIRECT) info.m_bDirect = TRUE;
  if (!OnPreparePrinting(&info)) return;
  CDC dc;
  dc.Attach(info.m_pPD->m_pd.hDC);
  info.m_pPD->m_pd.hDC = nullptr;  // the CDC deletes it
  dc.m_bPrinting = TRUE;
  CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
  DOCINFOA di{static_cast<int>(sizeof di), title.IsEmpty() ? nullptr : title.GetString(), nullptr, nullptr, 0};
  OnBeginPrinting(&dc, &info);
  bool failed = dc.StartDoc(&di) == SP_ERROR;
  UINT last = info.GetToPage();
  for (info.m_nCurPage = info.GetFromPage(); !failed && info.m_nCurPage <= last; ++info.m_nCurPage) {
    OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    info.m_rectDraw = CRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    if (dc.StartPage() == SP_ERROR) {
      failed = true;
      break;
    }
    OnPrint(&dc, &info);
    if (dc.EndPage() == SP_ERROR) failed = true;
    last = info.GetToPage();  // the view may learn the last page while printing
  }
  OnEndPrinting(&dc, &info);
  if (failed) dc.AbortDoc();
  else dc.EndDoc();
  dc.DeleteDC();
}

// ---- the application ------------------------------------------------------------------------

BOOL CWinApp::CreatePrinterDC(CDC& dc) {
  HDC h = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, nullptr, nullptr);
  if (!h) return FALSE;
  if (dc.m_hDC) dc.DeleteDC();
  return dc.Attach(h);
}

void CWinApp::OnFilePrintSetup() {
  CPrintDialog dlg(TRUE);
  dlg.DoModal();
}
