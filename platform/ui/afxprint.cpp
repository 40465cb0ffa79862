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
    if (!answer && (pd->Flags & PD_PRINTSETUP)) {
      if (!kv::ui::RunPrintSetupDialog(pd->hwndOwner)) return FALSE;
    } else if (!answer) {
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
  CPrintDialog dlg(TRUE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION, m_pMainWnd);
  dlg.DoModal();
}

// ---- print preview ---------------------------------------------------------------------------

#include "platform/ui/bars.h"

IMPLEMENT_DYNCREATE(CPreviewView, CView)

BEGIN_MESSAGE_MAP(CPreviewView, CView)
ON_COMMAND(AFX_ID_PREVIEW_CLOSE, OnClose)
ON_COMMAND(AFX_ID_PREVIEW_NEXT, OnNext)
ON_COMMAND(AFX_ID_PREVIEW_PREV, OnPrev)
ON_COMMAND(AFX_ID_PREVIEW_PRINT, OnPrint)
ON_UPDATE_COMMAND_UI(AFX_ID_PREVIEW_NEXT, OnUpdateNext)
ON_UPDATE_COMMAND_UI(AFX_ID_PREVIEW_PREV, OnUpdatePrev)
END_MESSAGE_MAP()

BOOL CView::DoPrintPreview(UINT barId, CView* printView, const CRuntimeClass* previewClass, CPrintPreviewState* state) {
  // The state is the preview's from here on, also when it cannot start.
  CFrameWnd* frame = GetParentFrame();
  if (!frame || !printView || !previewClass || !state) {
    delete state;
    return FALSE;
  }
  CObject* o = previewClass->CreateObject();
  auto* preview = dynamic_cast<CPreviewView*>(o);
  if (!preview) {
    delete o;
    delete state;
    return FALSE;
  }
  kv::ui::WndDeletionWatch watch(preview);
  if (!preview->Start(frame, barId, printView, state)) {
    if (!watch.Deleted()) delete preview;  // a view may have deleted itself in PostNcDestroy
    return FALSE;
  }
  return TRUE;
}

CPreviewView::~CPreviewView() {
  delete state_;
  delete info_;
  if (dc_) ::DeleteDC(dc_);
  delete bar_;
}

BOOL CPreviewView::Start(CFrameWnd* frame, UINT barId, CView* printView, CPrintPreviewState* state) {
  frame_ = frame, printView_ = printView, state_ = state;
  info_ = new CPrintInfo;
  info_->m_bPreview = TRUE;
  info_->m_bDirect = TRUE;
  if (!printView->OnPreparePrinting(info_)) return FALSE;
  // The preview draws on a page of its own; the printer's DC made for the preparation goes.
  if (info_->m_pPD->m_pd.hDC) ::DeleteDC(info_->m_pPD->m_pd.hDC), info_->m_pPD->m_pd.hDC = nullptr;
  dc_ = kv::ui::CreatePreviewDC();
  if (!dc_) return FALSE;
  // The frame's bars step aside for the preview bar, and its view for this one.
  for (CControlBar* b : frame->GetControlBars())
    if (b->m_hWnd && !b->IsDockBar()) bars_.emplace_back(b->m_hWnd, (b->GetStyle() & WS_VISIBLE) != 0);
  for (auto& [h, shown] : bars_)
    if (shown) ::ShowWindow(h, SW_HIDE);
  bar_ = new CDialogBar;
  if (!bar_->Create(frame, barId, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_PREVIEW_BAR)) {
    End();
    return FALSE;
  }
  oldPane_ = ::GetDlgItem(frame->m_hWnd, static_cast<int>(state->nIDMainPane));
  state->hWndFocus = ::GetFocus();
  if (oldPane_) {
    ::SetWindowLongPtrA(oldPane_, GWLP_ID, 0);
    ::ShowWindow(oldPane_, SW_HIDE);
  }
  if (!Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), frame, state->nIDMainPane)) {
    End();
    return FALSE;
  }
  CDC pdc;
  pdc.Attach(dc_);
  pdc.m_bPrinting = TRUE;
  printView->OnBeginPrinting(&pdc, info_);
  pdc.Detach();
  page_ = info_->GetFromPage();
  frame->SetActiveView(this);
  frame->RecalcLayout();
  Invalidate();
  return TRUE;
}

CRect CPreviewView::PageRect() const {
  CRect c;
  GetClientRect(&c);
  c.DeflateRect(8, 8);
  double scale = std::min(static_cast<double>(std::max<LONG>(1, c.Width())) / 2480.0, static_cast<double>(std::max<LONG>(1, c.Height())) / 3508.0);
  int w = static_cast<int>(2480 * scale), h = static_cast<int>(3508 * scale);
  int x = c.left + (c.Width() - w) / 2, y = c.top + (c.Height() - h) / 2;
  return CRect(x, y, x + w, y + h);
}

bool CPreviewView::PageExists(UINT page) {
  if (page < info_->GetMinPage() || page > info_->GetMaxPage()) return false;
  CDC pdc;
  pdc.Attach(dc_);
  pdc.m_bPrinting = TRUE;
  UINT keep = info_->m_nCurPage;
  info_->m_nCurPage = page;
  info_->m_bContinuePrinting = TRUE;
  printView_->OnPrepareDC(&pdc, info_);
  bool ok = info_->m_bContinuePrinting;
  info_->m_nCurPage = keep;
  pdc.Detach();
  return ok;
}

void CPreviewView::OnDraw(CDC* dc) {
  CRect c;
  GetClientRect(&c);
  ::FillRect(dc->m_hDC, &c, ::GetSysColorBrush(COLOR_APPWORKSPACE));
  if (!dc_ || !printView_) return;
  kv::ui::ClearPreviewPage(dc_);
  CDC pdc;
  pdc.Attach(dc_);
  pdc.m_bPrinting = TRUE;
  info_->m_nCurPage = page_;
  info_->m_bContinuePrinting = TRUE;
  int saved = pdc.SaveDC();
  printView_->OnPrepareDC(&pdc, info_);
  if (info_->m_bContinuePrinting) {
    info_->m_rectDraw = CRect(0, 0, pdc.GetDeviceCaps(HORZRES), pdc.GetDeviceCaps(VERTRES));
    printView_->OnPrint(&pdc, info_);
  }
  pdc.RestoreDC(saved);
  pdc.Detach();
  CRect page = PageRect();
  ::SetStretchBltMode(dc->m_hDC, HALFTONE);
  ::StretchBlt(dc->m_hDC, page.left, page.top, page.Width(), page.Height(), dc_, 0, 0, 2480, 3508, SRCCOPY);
  ::FrameRect(dc->m_hDC, &page, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
}

void CPreviewView::OnNext() {
  if (PageExists(page_ + 1)) ++page_, Invalidate();
}

void CPreviewView::OnPrev() {
  if (page_ > info_->GetMinPage()) --page_, Invalidate();
}

void CPreviewView::OnUpdateNext(CCmdUI* ui) { ui->Enable(PageExists(page_ + 1)); }
void CPreviewView::OnUpdatePrev(CCmdUI* ui) { ui->Enable(page_ > info_->GetMinPage()); }

void CPreviewView::OnPrint() {
  CView* view = printView_;
  OnClose();
  if (view && view->m_hWnd) view->SendMessage(WM_COMMAND, ID_FILE_PRINT);
}

void CPreviewView::End() {
  if (dc_) {
    CDC pdc;
    pdc.Attach(dc_);
    pdc.m_bPrinting = TRUE;
    if (printView_ && m_hWnd) printView_->OnEndPrinting(&pdc, info_);
    pdc.Detach();
  }
  if (bar_ && bar_->m_hWnd) bar_->DestroyWindow();
  for (auto& [h, shown] : bars_)
    if (shown && ::IsWindow(h)) ::ShowWindow(h, SW_SHOWNA);
  bars_.clear();
  if (oldPane_ && ::IsWindow(oldPane_)) {
    if (m_hWnd) ::SetWindowLongPtrA(m_hWnd, GWLP_ID, 0);
    ::SetWindowLongPtrA(oldPane_, GWLP_ID, static_cast<LONG_PTR>(state_ ? state_->nIDMainPane : AFX_IDW_PANE_FIRST));
    ::ShowWindow(oldPane_, SW_SHOW);
  }
}

void CPreviewView::OnClose() {
  CFrameWnd* frame = frame_;
  CPrintPreviewState* state = state_;
  CView* view = printView_;
  End();
  if (frame) {
    // A view that lives in another frame (a child of this one) is that frame's to activate.
    frame->SetActiveView(view && view->m_hWnd && view->GetParentFrame() == frame ? view : nullptr);
    if (state && state->lpfnCloseProc) state->lpfnCloseProc(frame);
    frame->RecalcLayout();
  }
  HWND focus = state ? state->hWndFocus : nullptr;
  delete state;
  state_ = nullptr;
  DestroyWindow();  // the view deletes itself
  if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}
