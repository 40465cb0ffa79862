#include "views/auxviews/fileinfo/fileinfoview.h"

#include <algorithm>
#include <utility>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/seq.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/auxviewframes.h"

namespace {

using kv::fileinfo::kButtonId;
using kv::fileinfo::kFieldCount;
using kv::fileinfo::Texts;

constexpr UINT kIdsLabelWidth = 16720;
constexpr UINT kIdsCopyrightWarning = 16897;
constexpr UINT kIdsTitle = 17348;
constexpr UINT kLabelIds[6] = {16997, 16998, 16999, 17000, 17001, 17002};

bool Japanese() { return kv::app::Settings().IsJapanese(); }

CSeq* SeqOf(CKorvantaDoc* doc) { return doc != nullptr ? doc->GetSeq() : nullptr; }

// The label column, kept for every file information view.
int& LabelWidth() {
  static int width = 0;
  return width;
}

}  // namespace

void kv::fileinfo::RegisterStrings() {
  static bool done = false;
  if (done) return;
  done = true;
  static const StringTableEntry kStrings[] = {
      {16670, "Hinweise :: %s :: Seite %d"},
      {16674, "Times New Roman"},
      {kIdsLabelWidth, "Schlüsselwörter: "},
      {kIdsCopyrightWarning,
       "Das Ändern oder Kopieren von urheberrechtlich geschütztem Material kann die Rechte des "
       "Urheberrechtsinhabers verletzen. Sind Sie sicher, daß Sie die Urheberrechtsangabe ändern möchten?"},
      {17003, "Daten..."},
      {kIdsTitle, "%s - Dateiinformation"},
      {ID_FILE_INFO, "Datei-Information\nInfo"},
  };
  for (const StringTableEntry& entry : kStrings) {
    if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
  }
  // The labels of the view (16997...) and of the printed page (16676...).
  for (UINT first : {16997u, 16676u}) {
    for (UINT k = 0; k < 6; ++k) {
      const StringTableEntry entry{first + k, kv::fileinfo::kLabels[k]};
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
  }
}

// ---- the texts ----

namespace kv::fileinfo {

Texts ReadTexts(const CSeq* seq) {
  if (seq == nullptr) return {};
  return {seq->m_title, seq->m_subtitle, seq->m_instructions, seq->m_author, seq->m_copyright, seq->m_keywords,
          seq->m_description};
}

void WriteTexts(CSeq* seq, const Texts& texts) {
  if (seq == nullptr) return;
  seq->m_title = texts[0];
  seq->m_subtitle = texts[1];
  seq->m_instructions = texts[2];
  seq->m_author = texts[3];
  seq->m_copyright = texts[4];
  seq->m_keywords = texts[5];
  seq->m_description = texts[6];
}

}  // namespace kv::fileinfo

CFileInfoTextsUndo::CFileInfoTextsUndo(CKorvantaDoc* doc, Texts before, Texts after)
    : m_pDoc(doc), m_before(std::move(before)), m_after(std::move(after)) {}

CFileInfoTextsUndo* CFileInfoTextsUndo::Apply(CKorvantaDoc* doc, const Texts& after) {
  CSeq* seq = SeqOf(doc);
  if (seq == nullptr) return nullptr;
  Texts before = kv::fileinfo::ReadTexts(seq);
  if (before == after) return nullptr;
  auto* step = new CFileInfoTextsUndo(doc, std::move(before), after);
  kv::fileinfo::WriteTexts(seq, after);
  step->m_state = kDone;
  return step;
}

std::string CFileInfoTextsUndo::GetName() {
  std::string name = kv::undo::ResourceName(ID_FILE_INFO, "Datei-Information");
  return name.substr(0, name.find('\n'));
}

void CFileInfoTextsUndo::Put(const Texts& texts) {
  kv::fileinfo::WriteTexts(SeqOf(m_pDoc), texts);
  m_pDoc->SetModifiedFlag(TRUE);
  if (auto* frame = dynamic_cast<CFileInfoViewFrame*>(GetFileInfoViewFactory().LookupView(m_pDoc))) {
    if (CFileInfoView* view = frame->GetFileInfoView()) view->FillFields();
  }
}

BOOL CFileInfoTextsUndo::Undo() {
  if (!CanUndo()) return FALSE;
  Put(m_before);
  m_state = kUndone;
  return TRUE;
}

BOOL CFileInfoTextsUndo::Redo() {
  if (!CanRedo()) return FALSE;
  Put(m_after);
  m_state = kDone;
  return TRUE;
}

// ---- fields ----

LRESULT CFileInfoField::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pView != nullptr && (message == WM_KEYDOWN || message == WM_KEYUP) &&
      m_pView->OnFieldKey(this, message, static_cast<UINT>(wParam))) {
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CFileInfoView, CView)
BEGIN_MESSAGE_MAP(CFileInfoView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_COMMAND(57607, CView::OnFilePrint)
ON_COMMAND(57609, OnFilePrintPreview)
ON_UPDATE_COMMAND_UI(57607, OnUpdatePrint)
ON_UPDATE_COMMAND_UI(57609, OnUpdatePrint)
END_MESSAGE_MAP()

int& CFileInfoView::FocusedId() {
  static int id = 0;
  return id;
}

CWnd* CFileInfoView::GetField(int id) {
  if (id < 0 || id > kButtonId || m_controls[static_cast<std::size_t>(id)].GetSafeHwnd() == nullptr) return nullptr;
  return &m_controls[static_cast<std::size_t>(id)];
}

int CFileInfoView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  kv::fileinfo::RegisterStrings();
  if (m_pDoc == nullptr) m_pDoc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  const int aw = std::max(1, g_nAvgCharWidth), h = std::max(1, g_nLineHeight);
  {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&g_fontNormal);
    const CString widest = kv::doc::Text(kIdsLabelWidth, "Schlüsselwörter: ");
    LabelWidth() = std::max(13 * aw, static_cast<int>(dc.GetTextExtent(widest.GetString(), widest.GetLength()).cx) + aw);
    dc.SelectObject(old);
  }
  const int L = LabelWidth();
  for (int k = 0; k < 6; ++k) {
    CStatic& label = m_labels[static_cast<std::size_t>(k)];
    const RECT r{aw, h + 2 * h * k, aw + L, h + 2 * h * k + 7 * h / 4};
    if (!label.Create(kv::doc::Text(kLabelIds[k], kv::fileinfo::kLabels[k]).GetString(), WS_CHILD | WS_VISIBLE, r, this)) return -1;
    label.SetFont(&g_fontNormal, FALSE);
  }
  CFileInfoField& button = m_controls[kButtonId];
  button.m_pView = this;
  if (!button.CreateEx(0, "BUTTON", kv::doc::Text(17003, "Daten...").GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                       RECT{0, 0, 8 * aw, 3 * h / 2}, this, kButtonId)) {
    return -1;
  }
  button.SetFont(&g_fontNormal, FALSE);
  for (int id = 0; id < kFieldCount; ++id) {
    CFileInfoField& field = m_controls[static_cast<std::size_t>(id)];
    field.m_pView = this;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
    if (id == kFieldCount - 1) style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN;
    if (!field.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", style, RECT{0, 0, 10 * aw, 7 * h / 4}, this,
                        static_cast<UINT>(id))) {
      return -1;
    }
    field.SetFont(&g_fontNormal, FALSE);
  }
  FocusedId() = 0;
  m_bWarnCopyright = Japanese() ? TRUE : FALSE;
  if (m_pDoc != nullptr) m_pDoc->UpdateFileStats(FALSE);
  FillFields();
  m_controls[0].SetFocus();
  return 0;
}

void CFileInfoView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (m_pDoc == nullptr) m_pDoc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  FillFields();
}

void CFileInfoView::FillFields() {
  const Texts texts = kv::fileinfo::ReadTexts(SeqOf(m_pDoc));
  m_bUpdating = TRUE;
  for (int id = 0; id < kFieldCount; ++id) {
    CWnd& field = m_controls[static_cast<std::size_t>(id)];
    if (field.GetSafeHwnd() == nullptr) continue;
    CString shown;
    field.GetWindowText(shown);
    if (shown != texts[static_cast<std::size_t>(id)]) field.SetWindowText(texts[static_cast<std::size_t>(id)].GetString());
  }
  m_bUpdating = FALSE;
}

Texts CFileInfoView::FieldTexts() {
  Texts texts = kv::fileinfo::ReadTexts(SeqOf(m_pDoc));
  for (int id = 0; id < kFieldCount; ++id) {
    CWnd& field = m_controls[static_cast<std::size_t>(id)];
    if (field.GetSafeHwnd() != nullptr) field.GetWindowText(texts[static_cast<std::size_t>(id)]);
  }
  return texts;
}

BOOL CFileInfoView::CommitTexts() {
  if (m_pDoc == nullptr) return FALSE;
  CFileInfoTextsUndo* step = CFileInfoTextsUndo::Apply(m_pDoc, FieldTexts());
  if (step == nullptr) return FALSE;
  m_pDoc->GetUndoHistory().Add(step);
  m_pDoc->SetModifiedFlag(TRUE);
  return TRUE;
}

void CFileInfoView::StoreState() {
  CommitTexts();
  CSeq* seq = SeqOf(m_pDoc);
  CFrameWnd* frame = GetParentFrame();
  if (seq != nullptr) seq->m_bCopyrightFromFile = frame != nullptr && frame->IsIconic() ? 0 : 1;
}

void CFileInfoView::OnDestroy() {
  CSeq* seq = SeqOf(m_pDoc);
  // Closing with all views of the project keeps the flag: the view opens again with it.
  if (seq != nullptr && !g_bClosingDocumentViews) seq->m_bCopyrightFromFile = 0;
  CommitTexts();
  CView::OnDestroy();
}

void CFileInfoView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_controls[kButtonId].GetSafeHwnd() == nullptr) return;
  const int aw = g_nAvgCharWidth, h = g_nLineHeight, L = LabelWidth();
  m_controls[kButtonId].MoveWindow(cx - 9 * aw, h / 2, 8 * aw, 3 * h / 2);
  const int width = std::max(5 * aw, cx - aw - L) - 10 * aw;
  for (int k = 0; k < 6; ++k) m_controls[static_cast<std::size_t>(k)].MoveWindow(L, h / 2 + 2 * h * k, width, 7 * h / 4);
  m_controls[6].MoveWindow(aw, 13 * h, cx - 2 * aw, std::max(7 * h / 4, cy - h / 2 - 13 * h));
}

BOOL CFileInfoView::OnEraseBkgnd(CDC* dc) {
  RECT r{};
  GetClientRect(&r);
  dc->FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CFileInfoView::OnSetFocus(CWnd*) {
  if (m_controls[0].GetSafeHwnd() != nullptr) m_controls[0].SetFocus();
}

void CFileInfoView::FocusControl(int id) {
  FocusedId() = id;
  if (CWnd* control = GetField(id)) control->SetFocus();
}

BOOL CFileInfoView::OnFieldKey(CWnd* field, UINT message, UINT key) {
  if (key != VK_TAB && key != VK_ESCAPE) return FALSE;
  // The key-ups of both are swallowed.
  if (message == WM_KEYUP) return TRUE;
  if (key == VK_TAB) {
    const auto at = std::find_if(m_controls.begin(), m_controls.end(), [&](const CFileInfoField& c) { return &c == field; });
    const int from = at != m_controls.end() ? static_cast<int>(at - m_controls.begin()) : FocusedId();
    const int step = ::GetKeyState(VK_SHIFT) < 0 ? kButtonId : 1;
    FocusControl((from + step) % (kButtonId + 1));
    return TRUE;
  }
  CFrameWnd* frame = GetParentFrame();
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (frame != nullptr && main != nullptr && main->m_hWndMDIClient != nullptr && ::GetParent(frame->m_hWnd) == main->m_hWndMDIClient) {
    ::SendMessageA(main->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
  } else if (frame != nullptr) {
    frame->DestroyWindow();
  }
  return TRUE;
}

BOOL CFileInfoView::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_OEM_2 && ::GetKeyState(VK_SHIFT) >= 0 &&
      ::GetKeyState(VK_CONTROL) >= 0) {
    for (int id = 0; id < kFieldCount; ++id) {
      if (m_controls[static_cast<std::size_t>(id)].m_hWnd == msg->hwnd && msg->hwnd != nullptr) {
        ::SendMessageA(msg->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("/"));
        return TRUE;
      }
    }
  }
  return CView::PreTranslateMessage(msg);
}

BOOL CFileInfoView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (lParam != 0 && id >= 0 && id < kFieldCount && m_controls[static_cast<std::size_t>(id)].m_hWnd == reinterpret_cast<HWND>(lParam)) {
    if (code == EN_SETFOCUS) FocusedId() = id;
    if (code == EN_KILLFOCUS && !m_bUpdating) CommitTexts();
    if (code == EN_CHANGE && !m_bUpdating) {
      if (m_pDoc != nullptr) m_pDoc->SetModifiedFlag(TRUE);
      if (id != 2 && id != 5) CheckCopyrightWarning();
    }
    return TRUE;
  }
  if (id == kButtonId && lParam != 0 && code == BN_CLICKED) {
    if (m_pDoc != nullptr) m_pDoc->ShowFileStats();
    FocusControl(FocusedId());
    return TRUE;
  }
  return CView::OnCommand(wParam, lParam);
}

void CFileInfoView::CheckCopyrightWarning() {
  if (!Japanese() || !m_bWarnCopyright) return;
  m_bWarnCopyright = FALSE;
  CSeq* seq = SeqOf(m_pDoc);
  if (seq == nullptr || seq->m_copyright.IsEmpty()) return;
  ::MessageBeep(MB_ICONEXCLAMATION);
  const CString text = kv::doc::Text(kIdsCopyrightWarning, "");
  ::MessageBoxA(m_hWnd, text.GetString(), "ZARVO Start", MB_OK | MB_ICONEXCLAMATION);
}

// ---- frame ----

IMPLEMENT_DYNCREATE(CFileInfoViewFrame, CPlacementViewFrame)

CBaseAppViewFactory* CFileInfoViewFrame::GetFactory() { return &GetFileInfoViewFactory(); }

CFileInfoView* CFileInfoViewFrame::GetFileInfoView() {
  return m_hWnd != nullptr ? dynamic_cast<CFileInfoView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

void CFileInfoViewFrame::GetTitle(CString& title) {
  kv::fileinfo::RegisterStrings();
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title.Format(kv::doc::Text(kIdsTitle, "%s - Dateiinformation").GetString(),
               doc != nullptr ? doc->GetTitle().GetString() : "");
}

void CFileInfoViewFrame::BeforeSaveDocument() {
  if (CFileInfoView* view = GetFileInfoView()) view->StoreState();
}
