#include "platform/ui/afxdlg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/mfc/exceptions.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/window_internal.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CDialog)

// ---- data exchange ------------------------------------------------------------------------------

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  m_bEditLastControl = TRUE;
  return h;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw CUserException();
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

namespace {

CString TextOf(HWND h) {
  CString s;
  if (h) CWnd(h).GetWindowText(s);
  return s;
}

[[noreturn]] void FailWith(CDataExchange* dx, const char* message) {
  AfxMessageBox(message, MB_ICONEXCLAMATION);
  dx->Fail();
}

template <class T>
void NumberText(CDataExchange* dx, int id, T& value, bool isSigned) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    char buf[32];
    if (isSigned) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    else std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    ::SetWindowTextA(h, buf);
    return;
  }
  CString text = TextOf(h);
  const char* s = text.GetString();
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  errno = 0;
  long long v = isSigned ? std::strtoll(s, &end, 10) : static_cast<long long>(std::strtoull(s, &end, 10));
  while (end && (*end == ' ' || *end == '\t')) ++end;
  bool ok = end && end != s && *end == 0 && errno == 0 && (isSigned || *s != '-');
  if (ok) {
    T t = static_cast<T>(v);
    ok = static_cast<long long>(t) == v;
    if (ok) value = t;
  }
  if (!ok) FailWith(dx, isSigned ? "Bitte geben Sie eine ganze Zahl ein." : "Bitte geben Sie eine positive ganze Zahl ein.");
}

template <class T>
void FloatText(CDataExchange* dx, int id, T& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", sizeof(T) == sizeof(float) ? 7 : 15, static_cast<double>(value));
    ::SetWindowTextA(h, buf);
    return;
  }
  std::string text = TextOf(h).GetString();
  for (char& c : text)
    if (c == ',') c = '.';  // a German decimal comma reads too
  const char* s = text.c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || end == s || *end) FailWith(dx, "Bitte geben Sie eine Zahl ein.");
  value = static_cast<T>(v);
}

[[noreturn]] void RangeFail(CDataExchange* dx, const std::string& lo, const std::string& hi) {
  std::string m = "Bitte geben Sie einen Wert zwischen " + lo + " und " + hi + " ein.";
  FailWith(dx, m.c_str());
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = TextOf(h);
  else ::SetWindowTextA(h, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) { NumberText(dx, id, value, true); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { NumberText(dx, id, value, false); }
void DDX_Text(CDataExchange* dx, int id, long& value) { NumberText(dx, id, value, true); }
void DDX_Text(CDataExchange* dx, int id, short& value) { NumberText(dx, id, value, true); }
void DDX_Text(CDataExchange* dx, int id, BYTE& value) { NumberText(dx, id, value, false); }
void DDX_Text(CDataExchange* dx, int id, double& value) { FloatText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, float& value) { FloatText(dx, id, value); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
  else ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND c = h; c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (c != h && (::GetWindowLongA(c, GWL_STYLE) & WS_GROUP)) break;
    if (!(::SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageA(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageA(h, LB_GETCURSEL, 0, 0));
  else ::SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    int i = static_cast<int>(::SendMessageA(h, LB_GETCURSEL, 0, 0));
    value.Empty();
    if (i >= 0) {
      int n = static_cast<int>(::SendMessageA(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
      LPSTR buf = value.GetBufferSetLength(n);
      ::SendMessageA(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      value.ReleaseBuffer(n);
    }
  } else if (::SendMessageA(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) < 0) {
    ::SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  }
}

void DDX_LBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    DDX_LBString(dx, id, value);
    return;
  }
  int i = static_cast<int>(::SendMessageA(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())));
  ::SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
  else ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = TextOf(h);
    return;
  }
  if ((::GetWindowLongA(h, GWL_STYLE) & 3) == CBS_DROPDOWNLIST) {
    if (::SendMessageA(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) < 0)
      ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  } else {
    ::SetWindowTextA(h, value);
  }
}

void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = TextOf(h);
    return;
  }
  int i = static_cast<int>(::SendMessageA(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())));
  if (i >= 0) ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  else if ((::GetWindowLongA(h, GWL_STYLE) & 3) != CBS_DROPDOWNLIST) ::SetWindowTextA(h, value);
}

void DDX_Scroll(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = ::GetScrollPos(h, SB_CTL);
  else ::SetScrollPos(h, SB_CTL, value, TRUE);
}

void DDX_Slider(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageA(h, TBM_GETPOS, 0, 0));
  else ::SendMessageA(h, TBM_SETPOS, TRUE, value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (h) control.SubclassWindow(h);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
  if (dx->m_bSaveAndValidate) {
    if (value.GetLength() > count) {
      std::string m = "Bitte geben Sie nicht mehr als " + std::to_string(count) + " Zeichen ein.";
      FailWith(dx, m.c_str());
    }
  } else if (dx->m_hWndLastControl && dx->m_bEditLastControl) {
    ::SendMessageA(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
  }
}

#define KV_DDV_RANGE(name, T, fmt)                                                         \
  void name(CDataExchange* dx, T value, T minVal, T maxVal) {                              \
    if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;           \
    char a[64], b[64];                                                                     \
    std::snprintf(a, sizeof a, fmt, minVal);                                               \
    std::snprintf(b, sizeof b, fmt, maxVal);                                               \
    RangeFail(dx, a, b);                                                                   \
  }
KV_DDV_RANGE(DDV_MinMaxInt, int, "%d")
KV_DDV_RANGE(DDV_MinMaxUInt, UINT, "%u")
KV_DDV_RANGE(DDV_MinMaxLong, long, "%ld")
#undef KV_DDV_RANGE

void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE minVal, BYTE maxVal) { DDV_MinMaxUInt(dx, value, minVal, maxVal); }
void DDV_MinMaxShort(CDataExchange* dx, short value, short minVal, short maxVal) { DDV_MinMaxInt(dx, value, minVal, maxVal); }
void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minVal, double maxVal) {
  if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char a[64], b[64];
  std::snprintf(a, sizeof a, "%g", minVal);
  std::snprintf(b, sizeof b, "%g", maxVal);
  RangeFail(dx, a, b);
}
void DDV_MinMaxFloat(CDataExchange* dx, const float& value, float minVal, float maxVal) {
  DDV_MinMaxDouble(dx, static_cast<double>(value), static_cast<double>(minVal), static_cast<double>(maxVal));
}

// ---- CDialog ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
  ON_COMMAND(IDOK, OnOkCommand)
  ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog(UINT idTemplate, CWnd* parent) : m_lpszTemplateName(MAKEINTRESOURCEA(idTemplate)), m_nIDHelp(idTemplate), m_pParentWnd(parent) {}
CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

const kv::ui::DialogTemplate* CDialog::GetTemplate() const {
  if (m_lpDialogTemplate) return m_lpDialogTemplate;
  return kv::ui::FindDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName);
}

BOOL CDialog::CreateDlgIndirect(const kv::ui::DialogTemplate* tpl, HWND owner) {
  if (!tpl) return FALSE;
  kv::ui::SetCreateHookForThread([this](HWND h) {
    Attach(h);
    BindProc(h);
  });
  HWND h = ::CreateDialogIndirectParamA(AfxGetResourceHandle(), tpl, owner, nullptr, 0);
  kv::ui::SetCreateHookForThread(nullptr);
  return h != nullptr;
}

BOOL CDialog::Create(UINT idTemplate, CWnd* parent) { return Create(MAKEINTRESOURCEA(idTemplate), parent); }

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  if (parent) m_pParentWnd = parent;
  return CreateIndirect(GetTemplate(), m_pParentWnd);
}

BOOL CDialog::CreateIndirect(const kv::ui::DialogTemplate* tpl, CWnd* parent) {
  if (parent) m_pParentWnd = parent;
  m_bModal = false;
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  return CreateDlgIndirect(tpl, owner);
}

BOOL CDialog::InitModalIndirect(const kv::ui::DialogTemplate* tpl, CWnd* parent) {
  m_lpDialogTemplate = tpl;
  if (parent) m_pParentWnd = parent;
  return tpl != nullptr;
}

HWND CDialog::PreModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    parent = main ? main->m_hWnd : nullptr;
  }
  if (parent && ::IsWindow(parent)) return ::GetAncestor(parent, GA_ROOT);
  return nullptr;
}

INT_PTR CDialog::DoModal() {
  const kv::ui::DialogTemplate* src = GetTemplate();
  if (!src) return -1;
  kv::ui::DialogTemplate tpl = *src;
  tpl.style &= ~WS_VISIBLE;
  tpl.style &= ~WS_CHILD;
  tpl.style |= WS_POPUP;
  HWND owner = PreModal();
  bool disabled = false;
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    disabled = true;
  }
  m_bModal = true;
  m_nModalResult = -1;
  if (!CreateDlgIndirect(&tpl, owner)) {
    if (disabled) ::EnableWindow(owner, TRUE);
    m_bModal = false;
    return -1;
  }
  HWND h = m_hWnd;
  kv::ui::SetInModalLoop(h, true);
  if (!kv::ui::DialogEnded(h, nullptr)) {
    ::ShowWindow(h, SW_SHOW);
    ::UpdateWindow(h);
    kv::ui::RunModalLoop(
        h, owner, MSGF_DIALOGBOX, [h] { return !::IsWindow(h) || kv::ui::DialogEnded(h, nullptr); },
        [h](MSG& m) -> BOOL {
          if (CWinThread* t = AfxGetThread(); t && t->ProcessMessageFilter(MSGF_DIALOGBOX, &m)) return TRUE;
          return CWnd::WalkPreTranslateTree(h, &m);
        },
        [this] { EndDialog(IDCANCEL); });
  }
  INT_PTR result = -1;
  if (::IsWindow(h)) kv::ui::DialogEnded(h, &result);
  else result = m_nModalResult;
  m_nModalResult = static_cast<int>(result);
  if (disabled) ::EnableWindow(owner, TRUE);
  if (::IsWindow(h)) ::DestroyWindow(h);
  if (owner && ::IsWindow(owner) && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
  m_bModal = false;
  return result;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}
void CDialog::SetDefID(UINT id) { ::SendMessageA(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0)); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !msg) return FALSE;
  // Tool-tips and accelerators of the frame do not apply inside a dialog.
  return ::IsDialogMessageA(m_hWnd, msg);
}

// ---- property pages ------------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT idTemplate, UINT idCaption) : CDialog(idTemplate, nullptr) {
  if (idCaption) m_strCaption = kv::ui::LoadResString(idCaption);
  m_psp.pszTemplate = MAKEINTRESOURCEA(idTemplate);
}

CPropertyPage::CPropertyPage(LPCSTR templateName, UINT idCaption) : CDialog(templateName, nullptr) {
  if (idCaption) m_strCaption = kv::ui::LoadResString(idCaption);
  m_psp.pszTemplate = templateName;
}

const kv::ui::DialogTemplate* CPropertyPage::GetTemplate() const { return CDialog::GetTemplate(); }

BOOL CPropertyPage::OnSetActive() {
  if (m_bFirstSetActive) m_bFirstSetActive = false;
  else UpdateData(FALSE);
  return TRUE;
}
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL changed) {
  if (m_pSheet && m_pSheet->m_hWnd) m_pSheet->SendMessage(changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd));
}

void CPropertyPage::CancelToClose() {
  if (m_pSheet && m_pSheet->m_hWnd) m_pSheet->SendMessage(PSM_CANCELTOCLOSE);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && m_pSheet && hdr->hwndFrom == m_pSheet->m_hWnd) {
    switch (hdr->code) {
      case PSN_SETACTIVE: *result = OnSetActive() ? 0 : -1; return TRUE;
      case PSN_KILLACTIVE: *result = OnKillActive() ? FALSE : TRUE; return TRUE;
      case PSN_APPLY: *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; return TRUE;
      case PSN_RESET: OnReset(); *result = 0; return TRUE;
      case PSN_QUERYCANCEL: *result = OnQueryCancel() ? FALSE : TRUE; return TRUE;
      case PSN_WIZBACK: *result = OnWizardBack(); return TRUE;
      case PSN_WIZNEXT: *result = OnWizardNext(); return TRUE;
      case PSN_WIZFINISH: *result = OnWizardFinish() ? FALSE : TRUE; return TRUE;
      default: break;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// ---- property sheets ---------------------------------------------------------------------------------------

CPropertySheet::CPropertySheet(UINT idCaption, CWnd* parent, UINT selectPage) {
  m_strCaption = kv::ui::LoadResString(idCaption);
  m_pParentWnd = parent;
  m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage) {
  m_strCaption = caption ? caption : "";
  m_pParentWnd = parent;
  m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  for (CPropertyPage* p : m_pages) p->m_pSheet = nullptr;
  delete m_pTab;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->m_pSheet = this;
  m_pages.push_back(page);
  if (m_hWnd && m_pTab) m_pTab->InsertItem(GetPageCount() - 1, page->m_strCaption);
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* p = m_pages[static_cast<size_t>(index)];
  if (p->m_hWnd) p->DestroyWindow();
  p->m_pSheet = nullptr;
  m_pages.erase(m_pages.begin() + index);
  if (m_pTab && m_pTab->m_hWnd) m_pTab->DeleteItem(index);
  if (m_nActive == index) {
    m_nActive = -1;
    if (!m_pages.empty() && m_hWnd) ShowPage(std::min(index, GetPageCount() - 1));
  } else if (m_nActive > index) {
    --m_nActive;
  }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (m_pages[static_cast<size_t>(i)] == page) return i;
  return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return m_hWnd ? GetPage(m_nActive) : GetPage(static_cast<int>(m_psh.nStartPage));
}

int CPropertySheet::GetActiveIndex() const { return m_hWnd ? m_nActive : static_cast<int>(m_psh.nStartPage); }

BOOL CPropertySheet::SetActivePage(int index) {
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  return ShowPage(index);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

CTabCtrl* CPropertySheet::GetTabControl() const { return m_pTab; }

void CPropertySheet::SetTitle(LPCSTR title, UINT style) {
  m_strCaption = title ? title : "";
  m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (style & PSH_PROPTITLE);
  if (m_hWnd) SetWindowText(m_strCaption);
}

void CPropertySheet::PressButton(int button) {
  int id = button == PSBTN_OK ? IDOK : button == PSBTN_CANCEL ? IDCANCEL : button == PSBTN_APPLYNOW ? ID_APPLY_NOW : IDHELP;
  if (IsWizard() && (button == PSBTN_BACK || button == PSBTN_NEXT || button == PSBTN_FINISH))
    id = button == PSBTN_BACK ? ID_WIZBACK : button == PSBTN_NEXT ? ID_WIZNEXT : ID_WIZFINISH;
  PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, id)));
}

const kv::ui::DialogTemplate* CPropertySheet::GetTemplate() const {
  auto* self = const_cast<CPropertySheet*>(this);
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.exStyle = WS_EX_CONTROLPARENT;
  t.caption = m_strCaption.GetString();
  // The sheet takes the font of its first page; the layout happens in OnInitDialog.
  if (const kv::ui::DialogTemplate* first = m_pages.empty() ? nullptr : m_pages.front()->GetTemplate())
    if (first->style & DS_SETFONT) t.fontFace = first->fontFace, t.pointSize = first->pointSize;
  t.cx = 100, t.cy = 60;
  auto button = [&](int id, const char* text, DWORD style) {
    kv::ui::DialogItemTemplate b;
    b.id = static_cast<UINT>(id);
    b.className = "BUTTON";
    b.text = text;
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
    b.cx = 50, b.cy = 14;
    t.items.push_back(b);
  };
  if (IsWizard()) {
    button(ID_WIZBACK, "< &Zurück", BS_PUSHBUTTON);
    button(ID_WIZNEXT, "&Weiter >", BS_DEFPUSHBUTTON);
    button(ID_WIZFINISH, "Fertig stellen", BS_PUSHBUTTON);
    t.items.back().style &= ~WS_VISIBLE;
    button(IDCANCEL, "Abbrechen", BS_PUSHBUTTON);
    if (m_psh.dwFlags & PSH_HASHELP) button(IDHELP, "Hilfe", BS_PUSHBUTTON);
    self->m_sheetTemplate = t;
    return &m_sheetTemplate;
  }
  kv::ui::DialogItemTemplate tab;
  tab.id = AFX_IDC_TAB_CONTROL;
  tab.className = WC_TABCONTROL;
  tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
  tab.x = 4, tab.y = 4, tab.cx = 60, tab.cy = 30;
  t.items.push_back(tab);
  button(IDOK, "OK", BS_DEFPUSHBUTTON);
  button(IDCANCEL, "Abbrechen", BS_PUSHBUTTON);
  if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) button(ID_APPLY_NOW, "Ü&bernehmen", BS_PUSHBUTTON);
  if (m_psh.dwFlags & PSH_HASHELP) button(IDHELP, "Hilfe", BS_PUSHBUTTON);
  self->m_sheetTemplate = t;
  return &m_sheetTemplate;
}

void CPropertySheet::MeasurePages(int* width, int* height) {
  // The largest page decides the sheet's size; a page without a caption takes its template's.
  for (CPropertyPage* p : m_pages) {
    const kv::ui::DialogTemplate* pt = p->GetTemplate();
    if (!pt) continue;
    RECT r{0, 0, pt->cx, pt->cy};
    ::MapDialogRect(m_hWnd, &r);
    *width = std::max<int>(*width, r.right), *height = std::max<int>(*height, r.bottom);
    if (p->m_strCaption.IsEmpty()) p->m_strCaption = pt->caption.c_str();
  }
}

BOOL CPropertySheet::OnInitDialog() {
  if (IsWizard()) return InitWizard();
  if (!m_pTab) m_pTab = new CTabCtrl;
  if (!m_pTab->m_hWnd) m_pTab->SubclassDlgItem(AFX_IDC_TAB_CONTROL, this);
  m_pTab->DeleteAllItems();
  int pw = 0, ph = 0;
  MeasurePages(&pw, &ph);
  for (int i = 0; i < GetPageCount(); ++i) m_pTab->InsertItem(i, m_pages[static_cast<size_t>(i)]->m_strCaption);
  RECT gap{0, 0, 4, 4};
  ::MapDialogRect(m_hWnd, &gap);
  RECT display{gap.right, gap.bottom, gap.right + pw, gap.bottom + ph};
  RECT tabRect = display;
  m_pTab->AdjustRect(TRUE, &tabRect);
  OffsetRect(&tabRect, gap.right - tabRect.left, gap.bottom - tabRect.top);
  m_pTab->MoveWindow(&tabRect);
  m_pageRect = tabRect;
  m_pTab->AdjustRect(FALSE, &m_pageRect);
  // Buttons in a row under the tab control, right-aligned.
  RECT bsize{0, 0, 50, 14};
  ::MapDialogRect(m_hWnd, &bsize);
  int x = tabRect.right, y = tabRect.bottom + gap.bottom;
  for (int id : {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK}) {
    HWND b = ::GetDlgItem(m_hWnd, id);
    if (!b) continue;
    x -= bsize.right;
    ::MoveWindow(b, x, y, bsize.right, bsize.bottom, TRUE);
    x -= gap.right;
  }
  if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, FALSE);
  RECT wr, cr;
  GetWindowRect(&wr);
  GetClientRect(&cr);
  int cw = tabRect.right + gap.right, ch = y + bsize.bottom + gap.bottom;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cw + (wr.right - wr.left - cr.right), ch + (wr.bottom - wr.top - cr.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Left in place: the dialog is centred once its initialisation (a derived sheet's too) has given
  // it its size.
  int start = std::clamp(static_cast<int>(m_psh.nStartPage), 0, std::max(0, GetPageCount() - 1));
  m_nActive = -1;
  if (!m_pages.empty()) ShowPage(start);
  return TRUE;
}

LRESULT CPropertySheet::NotifyPage(CPropertyPage* page, UINT code) {
  if (!page || !page->m_hWnd) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = m_hWnd;
  n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  n.hdr.code = code;
  return page->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

BOOL CPropertySheet::ShowPage(int index) {
  CPropertyPage* next = GetPage(index);
  if (!next) return FALSE;
  if (index == m_nActive) return TRUE;
  if (CPropertyPage* cur = GetPage(m_nActive); cur && cur->m_hWnd) {
    if (NotifyPage(cur, PSN_KILLACTIVE)) {
      if (m_pTab) m_pTab->SetCurSel(m_nActive);
      return FALSE;
    }
  }
  if (!next->m_hWnd) {
    const kv::ui::DialogTemplate* src = next->GetTemplate();
    if (!src) return FALSE;
    kv::ui::DialogTemplate pt = *src;
    pt.style = (pt.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME | DS_CENTER)) | WS_CHILD | DS_CONTROL;
    pt.x = pt.y = 0;
    if (!next->CreateDlgIndirect(&pt, m_hWnd)) return FALSE;
  }
  ::SetWindowPos(next->m_hWnd, HWND_TOP, m_pageRect.left, m_pageRect.top, m_pageRect.right - m_pageRect.left,
                 m_pageRect.bottom - m_pageRect.top, SWP_NOACTIVATE);
  if (NotifyPage(next, PSN_SETACTIVE) == -1) {
    if (m_pTab && m_nActive >= 0) m_pTab->SetCurSel(m_nActive);
    return FALSE;
  }
  if (CPropertyPage* cur = GetPage(m_nActive); cur && cur->m_hWnd) cur->ShowWindow(SW_HIDE);
  next->ShowWindow(SW_SHOW);
  m_nActive = index;
  if (m_pTab) m_pTab->SetCurSel(index);
  // A wizard's title is its page's.
  if (IsWizard()) SetWindowText(next->m_strCaption.IsEmpty() ? m_strCaption : next->m_strCaption);
  HWND focus = ::GetFocus();
  if (!focus || (m_pTab && focus == m_pTab->m_hWnd) || !::IsChild(m_hWnd, focus) || !::IsWindowVisible(focus)) {
    if (HWND first = ::GetNextDlgTabItem(next->m_hWnd, nullptr, FALSE)) ::SetFocus(first);
  }
  return TRUE;
}

BOOL CPropertySheet::Apply() {
  CPropertyPage* active = GetActivePage();
  if (active && NotifyPage(active, PSN_KILLACTIVE)) return FALSE;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* p = m_pages[static_cast<size_t>(i)];
    if (!p->m_hWnd) continue;
    LRESULT r = NotifyPage(p, PSN_APPLY);
    if (r != PSNRET_NOERROR) {
      if (r == PSNRET_INVALID_NOCHANGEPAGE || r == PSNRET_INVALID) ShowPage(i);
      return FALSE;
    }
  }
  if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, FALSE);
  return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (IsWizard() && HIWORD(wParam) == BN_CLICKED) {
    const int id = LOWORD(wParam);
    // Enter from the dialog manager presses whichever of Finish and Next is shown.
    const int pressed = id == IDOK && !lParam ? (::IsWindowVisible(::GetDlgItem(m_hWnd, ID_WIZFINISH)) ? ID_WIZFINISH : ID_WIZNEXT) : id;
    if (pressed == ID_WIZBACK || pressed == ID_WIZNEXT || pressed == ID_WIZFINISH) {
      // A button that is off does nothing, also when its command is posted.
      HWND b = ::GetDlgItem(m_hWnd, pressed);
      if (b && ::IsWindowEnabled(b)) {
        if (pressed == ID_WIZFINISH) FinishWizard();
        else StepWizard(pressed == ID_WIZNEXT);
      }
      return TRUE;
    }
  }
  if (lParam && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDOK:
        if (Apply()) EndDialog(IDOK);
        return TRUE;
      case ID_APPLY_NOW: Apply(); return TRUE;
      case IDCANCEL: {
        if (CPropertyPage* active = GetActivePage(); active && NotifyPage(active, PSN_QUERYCANCEL)) return TRUE;
        for (CPropertyPage* p : m_pages)
          if (p->m_hWnd) NotifyPage(p, PSN_RESET);
        EndDialog(IDCANCEL);
        return TRUE;
      }
      case IDHELP:
        if (CPropertyPage* active = GetActivePage()) NotifyPage(active, PSN_HELP);
        return TRUE;
      default: break;
    }
  }
  if (!lParam && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // Enter and Esc from the dialog manager arrive without a control.
    HWND b = ::GetDlgItem(m_hWnd, LOWORD(wParam));
    return OnCommand(MAKEWPARAM(LOWORD(wParam), BN_CLICKED), reinterpret_cast<LPARAM>(b ? b : m_hWnd));
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && m_pTab && hdr->hwndFrom == m_pTab->m_hWnd) {
    if (hdr->code == TCN_SELCHANGING) {
      CPropertyPage* cur = GetActivePage();
      *result = cur && NotifyPage(cur, PSN_KILLACTIVE) ? TRUE : FALSE;
      return TRUE;
    }
    if (hdr->code == TCN_SELCHANGE) {
      int sel = m_pTab->GetCurSel();
      int before = m_nActive;
      // The page was already told it lost the focus.
      m_nActive = -1;
      if (CPropertyPage* old = GetPage(before); old && old->m_hWnd) old->ShowWindow(SW_HIDE);
      if (!ShowPage(sel)) {
        m_nActive = before;
        if (CPropertyPage* old = GetPage(before); old && old->m_hWnd) old->ShowWindow(SW_SHOW);
        m_pTab->SetCurSel(before);
      }
      *result = 0;
      return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CPropertySheet::InitWizard() {
  int pw = 0, ph = 0;
  MeasurePages(&pw, &ph);
  RECT gap{0, 0, 4, 4};
  ::MapDialogRect(m_hWnd, &gap);
  m_pageRect = RECT{0, 0, pw, ph};
  // Back and Next side by side, Finish in Next's place, then Cancel and Help, right-aligned.
  RECT bsize{0, 0, 50, 14};
  ::MapDialogRect(m_hWnd, &bsize);
  const int y = ph + gap.bottom;
  int x = std::max<int>(pw - gap.right, 4 * bsize.right);
  for (int id : {static_cast<int>(IDHELP), static_cast<int>(IDCANCEL), ID_WIZNEXT, ID_WIZBACK}) {
    HWND b = ::GetDlgItem(m_hWnd, id);
    if (!b) continue;
    x -= bsize.right;
    ::MoveWindow(b, x, y, bsize.right, bsize.bottom, TRUE);
    if (id == ID_WIZNEXT)
      if (HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH)) ::MoveWindow(finish, x, y, bsize.right, bsize.bottom, TRUE);
    x -= id == ID_WIZNEXT ? 0 : gap.right;
  }
  RECT wr, cr;
  GetWindowRect(&wr);
  GetClientRect(&cr);
  const int cw = std::max<int>(pw, 4 * bsize.right + 3 * gap.right), ch = y + bsize.bottom + gap.bottom;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cw + (wr.right - wr.left - cr.right), ch + (wr.bottom - wr.top - cr.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  ShowWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  int start = std::clamp(static_cast<int>(m_psh.nStartPage), 0, std::max(0, GetPageCount() - 1));
  m_nActive = -1;
  if (!m_pages.empty()) ShowPage(start);
  return TRUE;
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
  if (m_hWnd) ::PostMessageA(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void CPropertySheet::ShowWizardButtons(DWORD flags) {
  HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK), next = ::GetDlgItem(m_hWnd, ID_WIZNEXT),
       finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH);
  if (!back || !next || !finish) return;
  const bool finishing = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  HWND focus = ::GetFocus();
  ::EnableWindow(back, (flags & PSWIZB_BACK) ? TRUE : FALSE);
  ::EnableWindow(next, (flags & PSWIZB_NEXT) ? TRUE : FALSE);
  ::EnableWindow(finish, (flags & PSWIZB_FINISH) ? TRUE : FALSE);
  ::ShowWindow(next, finishing ? SW_HIDE : SW_SHOW);
  ::ShowWindow(finish, finishing ? SW_SHOW : SW_HIDE);
  HWND shown = finishing ? finish : next;
  SetDefID(static_cast<UINT>(finishing ? ID_WIZFINISH : ID_WIZNEXT));
  // The focus leaves a button that went away for the one in its place.
  if ((focus == back || focus == next || focus == finish) && (!::IsWindowVisible(focus) || !::IsWindowEnabled(focus)))
    ::SetFocus(::IsWindowEnabled(shown) ? shown : ::GetDlgItem(m_hWnd, IDCANCEL));
}

int CPropertySheet::FindPageOfTemplate(LRESULT templateId) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    const CPropertyPage* p = m_pages[static_cast<size_t>(i)];
    if (IS_INTRESOURCE(p->m_psp.pszTemplate) && reinterpret_cast<ULONG_PTR>(p->m_psp.pszTemplate) == static_cast<ULONG_PTR>(templateId))
      return i;
  }
  return -1;
}

void CPropertySheet::StepWizard(bool next) {
  CPropertyPage* cur = GetActivePage();
  if (!cur || !cur->m_hWnd) return;
  const LRESULT to = NotifyPage(cur, next ? PSN_WIZNEXT : PSN_WIZBACK);
  if (to == -1) return;
  const int target = to == 0 ? m_nActive + (next ? 1 : -1) : FindPageOfTemplate(to);
  if (target < 0 || target >= GetPageCount()) return;
  ShowPage(target);
}

void CPropertySheet::FinishWizard() {
  if (CPropertyPage* cur = GetActivePage(); cur && cur->m_hWnd && NotifyPage(cur, PSN_WIZFINISH)) return;
  EndDialog(ID_WIZFINISH);
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case PSM_SETWIZBUTTONS:
      if (IsWizard()) ShowWizardButtons(static_cast<DWORD>(lParam));
      *result = 0;
      return TRUE;
    case PSM_GETCURRENTPAGEHWND: {
      CPropertyPage* page = GetActivePage();
      *result = reinterpret_cast<LRESULT>(page ? page->m_hWnd : nullptr);
      return TRUE;
    }
    case PSM_PRESSBUTTON:
      PressButton(static_cast<int>(wParam));
      *result = 0;
      return TRUE;
    default: break;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

INT_PTR CPropertySheet::DoModal() {
  m_lpDialogTemplate = nullptr;
  return CDialog::DoModal();
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  if (parent) m_pParentWnd = parent;
  const kv::ui::DialogTemplate* src = GetTemplate();
  kv::ui::DialogTemplate t = *src;
  if (style != static_cast<DWORD>(-1)) t.style = style | DS_SETFONT;
  t.exStyle |= exStyle;
  t.style |= WS_VISIBLE;
  m_sheetTemplate = t;
  return CreateIndirect(&m_sheetTemplate, m_pParentWnd);
}
