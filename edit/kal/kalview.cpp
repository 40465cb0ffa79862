#include "edit/kal/kalview.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/document/korvantadoc.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "base/helpfile.h"
#include "edit/kal/kal.h"
#include "edit/kal/kalfiles.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsViewName = 16703;
constexpr UINT kIdsRecordBegin = 16704;
constexpr UINT kIdsRecordEnd = 16705;
constexpr UINT kIdsNeedProject = 18058;
constexpr const char* kEditorFont = "DejaVu Sans Mono";
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kKalFrameId = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr UINT kToolBarButtons[] = {ID_KAL_RUN, 0, ID_KAL_RECORD, ID_KAL_STOP_RECORD};

std::function<void(int)>& KissSleep() {
  static std::function<void(int)> sleep;
  return sleep;
}

void Beep() {
  if (kv::kal::GetKalUi().beep) {
    kv::kal::GetKalUi().beep();
  } else {
    ::MessageBeep(0);
  }
}

void Warn(UINT id) {
  if (kv::kal::GetKalUi().warning) kv::kal::GetKalUi().warning(id, kv::kal::KalString(id).GetString());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// ---- CKalDoc -----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CKalDoc, CDocument)
BEGIN_MESSAGE_MAP(CKalDoc, CDocument)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave)
END_MESSAGE_MAP()

BOOL CKalDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  m_strText = kDefaultText;
  return TRUE;
}

void CKalDoc::Serialize(CArchive& archive) {
  CFile* file = archive.GetFile();
  if (archive.IsStoring()) {
    const std::string bytes = kv::kal::KalTextToOem(m_strText);
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return;
  }
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(file->GetLength()));
    if (!bytes.empty()) bytes.resize(file->Read(bytes.data(), static_cast<UINT>(bytes.size())));
  } catch (...) {
    m_strText.clear();
    m_strText.shrink_to_fit();
    throw;
  }
  m_strText = kv::kal::KalTextFromOem(bytes);
}

void CKalDoc::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(TRUE); }

// ---- the project window ---------------------------------------------------------------------------

CKalView*& KalRecordingView() {
  static CKalView* view = nullptr;
  return view;
}

CKorvantaDoc* KalFindProjectWindow(CFrameWnd* own) {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main == nullptr || main->m_hWndMDIClient == nullptr) return nullptr;
  std::vector<CMDIChildWnd*> seen;
  for (;;) {
    CMDIChildWnd* active = main->MDIGetActive();
    if (active == nullptr) return nullptr;
    if (auto* project = dynamic_cast<CKorvantaDoc*>(active->GetActiveDocument())) return project;
    // Once round: back at the caller's frame, or at one seen already when the caller has none.
    if (!seen.empty() && (active == own || std::find(seen.begin(), seen.end(), active) != seen.end())) return nullptr;
    seen.push_back(active);
    ::SendMessageA(main->m_hWndMDIClient, WM_MDINEXT, 0, 0);
    if (main->MDIGetActive() == active) return nullptr;
  }
}

// ---- CKalView ----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CKalView, CEditView)
BEGIN_MESSAGE_MAP(CKalView, CEditView)
ON_COMMAND(ID_KAL_RUN, OnRun)
ON_COMMAND(ID_KAL_RECORD, OnRecord)
ON_COMMAND(ID_KAL_STOP_RECORD, OnStopRecord)
ON_UPDATE_COMMAND_UI(ID_KAL_RUN, OnUpdateRun)
ON_UPDATE_COMMAND_UI(ID_KAL_RECORD, OnUpdateRecord)
ON_UPDATE_COMMAND_UI(ID_KAL_STOP_RECORD, OnUpdateStopRecord)
END_MESSAGE_MAP()

CKalView::~CKalView() {
  if (KalRecordingView() == this) KalRecordingView() = nullptr;
  if (m_hBackground != nullptr) ::DeleteObject(m_hBackground);
}

void CKalView::SetKissSleepForTesting(std::function<void(int)> sleep) { KissSleep() = std::move(sleep); }

void CKalView::OnInitialUpdate() {
  CEditView::OnInitialUpdate();
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  if (m_font.GetSafeHandle() == nullptr) {
    m_font.CreateFont(-::MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, kEditorFont);
  }
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
  SendMessage(EM_LIMITTEXT, 0, 0);
  m_nTabStop = m_nTabSize * 4;
  SendMessage(EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&m_nTabStop));
  CKalDoc* doc = GetKalDoc();
  const std::string text = doc != nullptr ? doc->GetText() : std::string();
  ::SetWindowTextA(m_hWnd, text.c_str());
  if (text == CKalDoc::kDefaultText) {
    SendMessage(EM_SETSEL, 11, 14);
    SendMessage(EM_SCROLLCARET);
  }
  UpdateTitle();
}

std::string CKalView::EditText() const {
  const int length = ::GetWindowTextLengthA(m_hWnd);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextA(m_hWnd, text.data(), length + 1)));
  return text;
}

void CKalView::UpdateTitle() {
  CKalDoc* doc = GetKalDoc();
  CFrameWnd* frame = GetParentFrame();
  if (doc == nullptr || frame == nullptr) return;
  CString title = doc->GetTitle();
  if (doc->IsModified()) title += "*";
  title += " - ";
  title += kv::kal::KalString(kIdsViewName);
  frame->SetWindowText(title);
  // The main window names its active child.
  if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) {
    if (CMDIFrameWnd* main = child->GetMDIFrame(); main != nullptr && main->MDIGetActive() == child) main->OnUpdateFrameTitle(TRUE);
  }
}

void CKalView::OnTextChanged() {
  CKalDoc* doc = GetKalDoc();
  if (doc == nullptr) return;
  doc->SetText(EditText());
  if (!doc->IsModified()) {
    doc->SetModifiedFlag(TRUE);
    UpdateTitle();
  }
}

BOOL CKalView::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
    OnTextChanged();
    return TRUE;
  }
  if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    // Entry 0 is the table's window background, entry 1 its window text.
    const COLORREF text = ::GetScreenColor(1);
    const COLORREF background = ::GetScreenColor(0);
    if (m_hBackground == nullptr || m_clrBackground != background) {
      if (m_hBackground != nullptr) ::DeleteObject(m_hBackground);
      m_hBackground = ::CreateSolidBrush(background);
      m_clrBackground = background;
    }
    ::SetTextColor(dc, text);
    ::SetBkColor(dc, background);
    if (result != nullptr) *result = reinterpret_cast<LRESULT>(m_hBackground);
    return TRUE;
  }
  (void)lParam;
  return CEditView::OnChildNotify(message, wParam, lParam, result);
}

void CKalView::InsertNewLine() {
  DWORD start = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  const std::string text = EditText();
  const std::size_t caret = std::min<std::size_t>(start, text.size());
  std::size_t lineStart = text.rfind('\n', caret == 0 ? 0 : caret - 1);
  lineStart = caret == 0 || lineStart == std::string::npos ? 0 : lineStart + 1;
  std::string insert = "\r\n";
  for (std::size_t i = lineStart; i < text.size() && (text[i] == '\t' || text[i] == ' '); ++i) insert += text[i];
  SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(insert.c_str()));
}

void CKalView::FlashMatchingParen() {
  if (m_nKissTime == 0) return;
  DWORD start = 0;
  DWORD end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::string text = EditText();
  // The typed ")" stands just before the caret.
  if (start < 2 || start > text.size()) {
    Beep();
    return;
  }
  int depth = 1;
  for (std::size_t i = start - 1; i-- > 0;) {
    if (text[i] == ')') {
      ++depth;
    } else if (text[i] == '(' && --depth == 0) {
      SendMessage(EM_SETSEL, static_cast<WPARAM>(i), static_cast<LPARAM>(i + 1));
      UpdateWindow();
      if (KissSleep()) {
        KissSleep()(m_nKissTime);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nKissTime));
      }
      SendMessage(EM_SETSEL, start, static_cast<LPARAM>(end));
      return;
    }
  }
  Beep();
}

void CKalView::OnHelp() {
  DWORD caret = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  const std::string text = EditText();
  std::size_t at = std::min<std::size_t>(caret, text.size());
  while (at < text.size() && text[at] == '(') ++at;
  std::size_t first = at;
  while (first > 0 && !IsBlank(text[first - 1]) && text[first - 1] != '(') --first;
  std::size_t last = at;
  while (last < text.size() && !IsBlank(text[last]) && text[last] != ')') ++last;
  const std::string word = text.substr(first, last - first);
  if (!word.empty()) {
    kv::CallHelpService(m_hWnd, nullptr, kHelpPartialKey, reinterpret_cast<DWORD_PTR>(word.c_str()));
  } else {
    kv::CallHelpService(m_hWnd, nullptr, HELP_CONTEXT, kKalViewHelpContext);
  }
}

LRESULT CKalView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const kv::kal::KalViewSettings settings = kv::kal::ReadKalViewSettings();
      m_nTabSize = settings.tabSize;
      m_nKissTime = settings.kissTime;
      break;
    }
    case WM_CHAR:
      if (wParam == '\t') {
        SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("\t"));
        return 0;
      }
      if (wParam == '\r') {
        InsertNewLine();
        return 0;
      }
      if (wParam == ')') {
        const LRESULT result = CEditView::WindowProc(message, wParam, lParam);
        FlashMatchingParen();
        return result;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_F1) {
        OnHelp();
        return 0;
      }
      break;
    default: break;
  }
  return CEditView::WindowProc(message, wParam, lParam);
}

void CKalView::OnRun() {
  if (g_bPlaying) return;
  CKorvantaDoc* project = KalFindProjectWindow(GetParentFrame());
  if (project == nullptr) {
    Warn(kIdsNeedProject);
    return;
  }
  CKalDoc* doc = GetKalDoc();
  if (doc != nullptr) kv::kal::KalRun(project, doc->GetText());
}

void CKalView::OnRecord() {
  if (KalFindProjectWindow(GetParentFrame()) == nullptr) {
    Warn(kIdsNeedProject);
    return;
  }
  KalRecordingView() = this;
  SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(kv::kal::KalString(kIdsRecordBegin).GetString()));
}

void CKalView::OnStopRecord() {
  if (KalRecordingView() != this) return;
  SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(kv::kal::KalString(kIdsRecordEnd).GetString()));
  KalRecordingView() = nullptr;
}

void CKalView::OnUpdateRun(CCmdUI* ui) { ui->Enable(!g_bPlaying && KalRecordingView() != this); }
void CKalView::OnUpdateRecord(CCmdUI* ui) { ui->Enable(KalRecordingView() != this); }
void CKalView::OnUpdateStopRecord(CCmdUI* ui) { ui->Enable(KalRecordingView() == this); }

// ---- CKalViewFrame -------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CKalViewFrame, CChildFrame)

CKalViewFrame::CKalViewFrame() { SetID(&kKalFrameId); }

LRESULT CKalViewFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CREATE) return CChildFrame::WindowProc(message, wParam, lParam);
  if (CChildFrame::WindowProc(message, wParam, lParam) == -1) return -1;
  kv::kal::RegisterKalViewResources();
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(IDR_KAL_TOOLBAR) || !m_toolBar.LoadBitmap(IDB_KAL_TOOLBAR)) {
    return -1;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  return 0;
}

void CKalViewFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  if (auto* view = dynamic_cast<CKalView*>(GetActiveView())) {
    view->UpdateTitle();
    return;
  }
  CChildFrame::OnUpdateFrameTitle(addToTitle);
}

namespace kv::kal {

void RegisterKalViewResources() {
  static const bool once = [] {
    using kv::bars::Glyph;
    using kv::bars::Shape;
    const std::vector<Glyph> glyphs = {{Shape::kPlay, RGB(0, 160, 64)}, {Shape::kRecord, RGB(192, 0, 0)},
                                       {Shape::kStop, RGB(0, 0, 0)}};
    kv::bars::RegisterToolBar(IDR_KAL_TOOLBAR, std::vector<UINT>(std::begin(kToolBarButtons), std::end(kToolBarButtons)),
                              glyphs);
    kv::bars::RegisterBitmap(IDB_KAL_TOOLBAR, glyphs);
    KalString(IDR_KAL_DOCUMENT);
    return true;
  }();
  (void)once;
}

CMultiDocTemplate* MakeKalDocTemplate() {
  RegisterKalViewResources();
  return new CMultiDocTemplate(IDR_KAL_DOCUMENT, RUNTIME_CLASS(CKalDoc), RUNTIME_CLASS(CKalViewFrame),
                               RUNTIME_CLASS(CKalView));
}

}  // namespace kv::kal
