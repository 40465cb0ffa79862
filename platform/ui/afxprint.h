// Printing from views: the print dialog's record and class, CPrintInfo, and the page loop of
// CView::OnFilePrint (OnPreparePrinting, OnBeginPrinting, then per page OnPrepareDC and
// OnPrint, then OnEndPrinting). Printers write PDF files (gdiapi.h).
#pragma once

#include "platform/ui/afxdlg.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/docview.h"

#include <vector>

struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;  // out, with PD_RETURNDC
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
};
using PRINTDLG = PRINTDLGA;
constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_PRINTSETUP = 0x00000040;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
constexpr DWORD PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;
// With PD_RETURNDEFAULT the default printer without asking; otherwise the dialog service
// answers, or (without one) all pages of the default printer are taken. The DC with PD_RETURNDC.
BOOL PrintDlgA(PRINTDLGA* pd);
#define PrintDlg PrintDlgA

constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_FILE_PRINT = 0xE107;
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;

class CPrintDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CPrintDialog)
 public:
  explicit CPrintDialog(BOOL printSetupOnly,
                        DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION,
                        CWnd* parent = nullptr);
  PRINTDLGA m_pd{};
  INT_PTR DoModal() override;
  HDC GetPrinterDC() const { return m_pd.hDC; }
  // A DC of the chosen (or default) printer; the caller deletes it.
  HDC CreatePrinterDC();
  int GetFromPage() const { return m_pd.nFromPage; }
  int GetToPage() const { return m_pd.nToPage; }
  BOOL PrintAll() const { return (m_pd.Flags & (PD_PAGENUMS | PD_SELECTION)) == 0; }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  CString GetDeviceName() const { return kv::ui::kPdfPrinterName; }
};

class CPrintInfo {
 public:
  CPrintInfo();
  ~CPrintInfo();
  CPrintInfo(const CPrintInfo&) = delete;
  CPrintInfo& operator=(const CPrintInfo&) = delete;

  CPrintDialog* m_pPD;
  BOOL m_bDocObject = FALSE;
  BOOL m_bPreview = FALSE;
  BOOL m_bDirect = FALSE;  // print without asking
  BOOL m_bContinuePrinting = TRUE;
  UINT m_nCurPage = 1;
  UINT m_nNumPreviewPages = 1;
  CString m_strPageDesc;
  LPVOID m_lpUserData = nullptr;
  CRect m_rectDraw;

  void SetMinPage(UINT page) { m_pPD->m_pd.nMinPage = static_cast<WORD>(page); }
  // 0xFFFF: not known yet (the view decides in OnPrepareDC).
  void SetMaxPage(UINT page) { m_pPD->m_pd.nMaxPage = static_cast<WORD>(page); }
  UINT GetMinPage() const { return m_pPD->m_pd.nMinPage; }
  UINT GetMaxPage() const { return m_pPD->m_pd.nMaxPage; }
  UINT GetFromPage() const;
  UINT GetToPage() const;
};

// ---- print preview ---------------------------------------------------------------------------

constexpr UINT AFX_ID_PREVIEW_CLOSE = 0xE300;
constexpr UINT AFX_ID_PREVIEW_NUMPAGE = 0xE301;
constexpr UINT AFX_ID_PREVIEW_NEXT = 0xE302;
constexpr UINT AFX_ID_PREVIEW_PREV = 0xE303;
constexpr UINT AFX_ID_PREVIEW_PRINT = 0xE304;

// What a preview keeps to put the frame back as it was.
struct CPrintPreviewState {
  UINT nIDMainPane = 0xE900;  // AFX_IDW_PANE_FIRST
  HWND hWndFocus = nullptr;
  void (*lpfnCloseProc)(CFrameWnd* frame) = nullptr;
};

class CDialogBar;

// The view that shows printed pages in place of the frame's own view while a preview runs.
// The preview bar's buttons (AFX_ID_PREVIEW_*) page through the document, print it or close
// the preview.
class CPreviewView : public CView {
  DECLARE_DYNCREATE(CPreviewView)
 public:
  ~CPreviewView() override;
  void OnDraw(CDC* dc) override;
  UINT GetCurrentPage() const { return page_; }
  // Starts the preview in `frame` (called by CView::DoPrintPreview).
  BOOL Start(CFrameWnd* frame, UINT barId, CView* printView, CPrintPreviewState* state);
  // The page rectangle on the screen (client coordinates).
  CRect PageRect() const;

 protected:
  afx_msg void OnClose();
  afx_msg void OnNext();
  afx_msg void OnPrev();
  afx_msg void OnPrint();
  afx_msg void OnUpdateNext(CCmdUI* ui);
  afx_msg void OnUpdatePrev(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  bool PageExists(UINT page);
  void End();
  CFrameWnd* frame_ = nullptr;
  CView* printView_ = nullptr;
  CPrintInfo* info_ = nullptr;
  HDC dc_ = nullptr;
  CDialogBar* bar_ = nullptr;
  CPrintPreviewState* state_ = nullptr;
  HWND oldPane_ = nullptr;
  std::vector<std::pair<HWND, bool>> bars_;  // the frame's bars and whether they were shown
  UINT page_ = 1;
};
