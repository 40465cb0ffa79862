#include "app/dialogs/singlepropdlg.h"

#include <algorithm>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/baseapp.h"
#include "app/properties/textprops.h"
#include "platform/ui/resource.h"

namespace {

void RegisterSinglePropTemplate() {
  RegisterDialogTemplateOnce(
      CSinglePropDlg::kTemplateId, "Generic Single Item Dialog Box", 300, 28,
      {MakeDialogItem(CSinglePropDlg::kPromptId, "STATIC", "", SS_LEFT, 7, 9, 50, 10),
       MakeDialogItem(CSinglePropDlg::kFieldId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 7, 60, 13),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 126, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 180, 7, 50, 14),
       MakeDialogItem(CSinglePropDlg::kHelpButtonId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 234, 7, 50, 14)});
}

RECT ChildRect(CWnd* dialog, int id) {
  RECT r{};
  if (HWND child = ::GetDlgItem(dialog->m_hWnd, id)) {
    ::GetWindowRect(child, &r);
    ::ScreenToClient(dialog->m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(dialog->m_hWnd, reinterpret_cast<POINT*>(&r.right));
  }
  return r;
}

void MoveChild(CWnd* dialog, int id, const RECT& r) {
  if (HWND child = ::GetDlgItem(dialog->m_hWnd, id)) ::MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent)
    : CGenDialog((RegisterSinglePropTemplate(), kTemplateId), parent),
      m_pProperty(property),
      m_strCaption(captionId != 0 ? kv::ui::LoadResString(captionId) : CString()),
      m_strPrompt(promptId != 0 ? kv::ui::LoadResString(promptId) : CString()),
      m_nHelpId(helpId) {
  AddProperty(kFieldId, property);
}

CSinglePropDlg::CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, UINT helpId, CWnd* parent)
    : CGenDialog((RegisterSinglePropTemplate(), kTemplateId), parent),
      m_pProperty(property),
      m_strCaption(caption),
      m_strPrompt(prompt),
      m_nHelpId(helpId) {
  AddProperty(kFieldId, property);
}

void CSinglePropDlg::Layout() {
  int w = g_nAvgCharWidth;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = nullptr;
  if (CFont* font = GetFont()) old = ::SelectObject(dc, font->GetSafeHandle());
  if (w <= 0) {
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    w = std::max<int>(1, tm.tmAveCharWidth);
  }
  SIZE extent{};
  ::GetTextExtentPoint32A(dc, m_strPrompt.GetString(), m_strPrompt.GetLength(), &extent);
  if (old != nullptr) ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);

  RECT prompt = ChildRect(this, kPromptId);
  prompt.right = prompt.left + extent.cx + w;
  MoveChild(this, kPromptId, prompt);
  RECT field = ChildRect(this, kFieldId);
  const int fieldWidth = (dynamic_cast<CPropText*>(m_pProperty) != nullptr ? 62 : 14) * w;
  field = RECT{prompt.right, field.top, prompt.right + fieldWidth, field.bottom};
  MoveChild(this, kFieldId, field);
  // The buttons keep their sizes and gaps and start 3 w after the field.
  const int shift = field.right + 3 * w - ChildRect(this, IDOK).left;
  int right = field.right;
  for (int id : {IDOK, IDCANCEL, kHelpButtonId}) {
    RECT r = ChildRect(this, id);
    ::OffsetRect(&r, shift, 0);
    MoveChild(this, id, r);
    right = std::max<int>(right, r.right);
  }
  RECT window{};
  GetWindowRect(&window);
  const int width = right + prompt.left + 2 * ::GetSystemMetrics(SM_CXDLGFRAME);
  SetWindowPos(nullptr, 0, 0, width, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
}

BOOL CSinglePropDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  SetDlgItemText(kPromptId, m_strPrompt);
  Layout();
  if (CWnd* field = GetDlgItem(kFieldId)) {
    field->SetFocus();
    field->SendMessage(EM_SETSEL, 0, -1);
    // The dialog is not shown yet: the focus moves again once it is.
    PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field->GetSafeHwnd()), TRUE);
    return FALSE;
  }
  return TRUE;
}
