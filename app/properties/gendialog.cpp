#include "app/properties/gendialog.h"

#include <cstdlib>
#include <cstring>

#include "app/framework/activeseq.h"
#include "base/ui/uiservices.h"
#include "platform/mfc/exceptions.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "app/properties/property.h"

namespace {

std::string ClassOf(HWND control) {
  char name[64] = {0};
  if (GetClassNameA(control, name, sizeof name) <= 0) return std::string();
  return name;
}

LONG LongOf(const CProperty& property) {
  kv::CVariant value;
  property.GetValue(&value);
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &value.Get(), 0, VT_I4))) return 0;
  return v.lVal;
}

// The text of a string-table entry, or the given text when the table lacks it.
CString TableText(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

}  // namespace

std::unique_ptr<CDlgItem> MakeDlgItem(HWND control, CProperty* property) {
  const std::string cls = ClassOf(control);
  if (cls.empty()) return nullptr;
  if (strcasecmp(cls.c_str(), "EDIT") == 0) return std::make_unique<CDlgItemEdit>(property);
  if (strcasecmp(cls.c_str(), TRACKBAR_CLASS) == 0) return std::make_unique<CDlgItemSlider>(property);
  if (strcasecmp(cls.c_str(), "BUTTON") == 0) {
    const DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) return std::make_unique<CDlgItemCheckBox>(property);
    if (type == BS_AUTORADIOBUTTON) return std::make_unique<CDlgItemRadioGroup>(property);
  }
  return nullptr;
}

// ---- adapters ----

void CDlgItemEdit::Attach(int id, CWnd* dialog, CSeq*) {
  if (!m_edit.SubclassDlgItem(static_cast<UINT>(id), dialog)) return;
  if (m_pProperty->IsNumeric()) m_edit.CreateSpin(TRUE);
}

bool CDlgItemEdit::CheckValue(int id, CWnd* dialog, CSeq* seq) {
  CString text;
  dialog->GetDlgItemText(id, text);
  std::unique_ptr<CProperty> clone = m_pProperty->Clone();
  if (clone->Parse(text.GetString(), seq)) return true;
  std::unique_ptr<CProperty> lo;
  std::unique_ptr<CProperty> hi;
  if (m_pProperty->GetRange(&lo, &hi) && lo && hi) {
    CString low;
    CString high;
    lo->Format(low, seq);
    hi->Format(high, seq);
    CString message;
    message.Format(TableText(kIdsValueBetween, "Bitte geben Sie einen Wert zwischen %s und %s ein").GetString(),
                   low.GetString(), high.GetString());
    AfxMessageBox(message.GetString(), MB_OK | MB_ICONEXCLAMATION);
  }
  return false;
}

void CDlgItemEdit::Transfer(bool save, int id, CWnd* dialog, CSeq* seq) {
  if (save) {
    CString text;
    dialog->GetDlgItemText(id, text);
    m_pProperty->Parse(text.GetString(), seq);
  } else {
    CString text;
    m_pProperty->Format(text, seq);
    dialog->SetDlgItemText(id, text.GetString());
  }
}

void CDlgItemCheckBox::Transfer(bool save, int id, CWnd* dialog, CSeq*) {
  if (save) {
    m_pProperty->SetValue(kv::VariantFromLong(static_cast<LONG>(dialog->IsDlgButtonChecked(id))));
  } else {
    LONG state = LongOf(*m_pProperty);
    if (state == -1) state = BST_CHECKED;  // a true boolean reads as -1
    dialog->CheckDlgButton(id, static_cast<UINT>(state));
  }
}

void CDlgItemRadioGroup::Transfer(bool save, int id, CWnd* dialog, CSeq*) {
  HWND first = ::GetDlgItem(dialog->m_hWnd, id);
  if (first == nullptr) return;
  const LONG wanted = save ? 0 : LongOf(*m_pProperty);
  int index = 0;
  int checked = -1;
  for (HWND w = first; w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (w != first && (static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)) & WS_GROUP) != 0) break;
    if ((SendMessageA(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) == 0) continue;
    if (save) {
      if (SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED && checked < 0) checked = index;
    } else {
      SendMessageA(w, BM_SETCHECK, index == wanted ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
  if (save) m_pProperty->SetValue(kv::VariantFromLong(checked));
}

void CDlgItemSlider::Attach(int id, CWnd* dialog, CSeq*) {
  if (!m_slider.SubclassDlgItem(static_cast<UINT>(id), dialog)) return;
  std::unique_ptr<CProperty> lo;
  std::unique_ptr<CProperty> hi;
  if (!m_pProperty->GetRange(&lo, &hi) || !lo || !hi) {
    m_slider.EnableWindow(FALSE);
    return;
  }
  m_low = LongOf(*lo);
  m_high = LongOf(*hi);
  m_slider.SetRange(m_low, m_high);
  m_slider.SetLineSize(1);
  const int page = std::abs(m_high - m_low) / 10;
  m_slider.SetPageSize(page);
  m_slider.SetTicFreq(page);
  m_slider.SetPos(m_low);
}

void CDlgItemSlider::Transfer(bool save, int, CWnd*, CSeq*) {
  if (m_slider.m_hWnd == nullptr) return;
  const bool vertical = (m_slider.GetStyle() & TBS_VERT) != 0;
  if (save) {
    LONG pos = m_slider.GetPos();
    if (vertical) pos = m_high + m_low - pos;
    m_pProperty->SetValue(kv::VariantFromLong(pos));
  } else {
    LONG value = LongOf(*m_pProperty);
    if (vertical) value = m_high + m_low - value;
    m_slider.SetPos(value);
  }
}

// ---- the property map ----

bool CDlgPropMap::AddProperty(int id, CProperty* property) {
  if (property == nullptr) return false;
  return m_bound.emplace(id, property).second;
}

void CDlgPropMap::LoadControls(CWnd* dialog, CSeq* seq) {
  for (const auto& [id, property] : m_bound) {
    m_snapshots[id] = property->Clone();
    HWND control = ::GetDlgItem(dialog->m_hWnd, id);
    if (control == nullptr) continue;
    std::unique_ptr<CDlgItem> item = MakeDlgItem(control, property);
    if (!item || m_items.count(id) != 0) continue;
    CDlgItem* kept = item.get();
    m_items.emplace(id, std::move(item));
    kept->Attach(id, dialog, seq);
  }
}

void CDlgPropMap::Exchange(CDataExchange* dx, CSeq* seq) {
  if (!dx->m_bSaveAndValidate) {
    for (auto& [id, item] : m_items) item->Transfer(false, id, dx->m_pDlgWnd, seq);
    return;
  }
  for (auto& [id, item] : m_items) {
    if (!item->CheckValue(id, dx->m_pDlgWnd, seq)) {
      if (dynamic_cast<CDlgItemEdit*>(item.get()) != nullptr) {
        dx->PrepareEditCtrl(id);
      } else {
        dx->PrepareCtrl(id);
      }
      dx->Fail();
    }
  }
  for (auto& [id, item] : m_items) item->Transfer(true, id, dx->m_pDlgWnd, seq);
}

void CDlgPropMap::RestoreSnapshots() {
  for (const auto& [id, snapshot] : m_snapshots) {
    auto bound = m_bound.find(id);
    if (bound != m_bound.end()) bound->second->Assign(*snapshot);
  }
}

void CDlgPropMap::Unbind() {
  m_snapshots.clear();
  m_items.clear();
}

CDlgPropMap::CDlgPropMap() = default;
CDlgPropMap::~CDlgPropMap() = default;

CDlgItem* CDlgPropMap::GetItem(int id) const {
  auto it = m_items.find(id);
  return it != m_items.end() ? it->second.get() : nullptr;
}

void AcceptOnDoubleClick(CWnd* dialog, WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control == nullptr) return;
  const std::string cls = ClassOf(control);
  bool accept = false;
  if ((strcasecmp(cls.c_str(), "LISTBOX") == 0 && code == LBN_DBLCLK) ||
      (strcasecmp(cls.c_str(), "COMBOBOX") == 0 && code == CBN_DBLCLK)) {
    accept = true;
  } else if (strcasecmp(cls.c_str(), "BUTTON") == 0 && code == BN_DOUBLECLICKED) {
    const DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
    accept = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  }
  if (accept) {
    HWND ok = ::GetDlgItem(dialog->m_hWnd, IDOK);
    dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  }
}

// ---- CGenDialog ----

CGenDialog::CGenDialog(UINT templateId, CWnd* parent) : TBoundDialog<CDialog>(templateId, parent) {}

CGenDialog::~CGenDialog() = default;

// ---- CGenPropertyPage ----

CGenPropertyPage::CGenPropertyPage(UINT templateId, UINT captionId) : CPropertyPage(templateId, captionId) {}

CGenPropertyPage::~CGenPropertyPage() = default;

bool CGenPropertyPage::AddProperty(int id, CProperty* property) {
  if (property == nullptr) return false;
  if (id != -1 && !m_map.AddProperty(id, property)) return false;
  m_properties.push_back(property);
  return true;
}

bool CGenPropertyPage::BrowseFolder(CWnd* owner, UINT titleId, CString& path, UINT) {
  const CString title = kv::ui::LoadResString(titleId);
  char chosen[4096] = {0};
  if (!BrowseForFolder(owner != nullptr ? owner->m_hWnd : nullptr, title.GetString(), chosen, path.GetString())) return false;
  path = chosen;
  return true;
}

BOOL CGenPropertyPage::OnInitDialog() {
  m_map.LoadControls(this, GetActiveSeq());
  CPropertyPage::OnInitDialog();
  m_painter = std::make_unique<CDialogPainter>();
  m_painter->Attach(this);
  return TRUE;
}

void CGenPropertyPage::DoDataExchange(CDataExchange* dx) { m_map.Exchange(dx, GetActiveSeq()); }

void CGenPropertyPage::OnCancel() {
  CPropertyPage::OnCancel();
  m_map.RestoreSnapshots();
}

void CGenPropertyPage::OnReset() {
  CPropertyPage::OnReset();
  m_map.RestoreSnapshots();
}

BOOL CGenPropertyPage::OnApply() {
  if (m_hWnd != nullptr && !UpdateData(TRUE)) return FALSE;
  return CPropertyPage::OnApply();
}

BOOL CGenPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  AcceptOnDoubleClick(this, wParam, lParam);
  return CPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CGenPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    m_painter.reset();
    m_map.Unbind();
  }
  return CPropertyPage::WindowProc(message, wParam, lParam);
}

HRESULT CGenPropertyPage::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersistStream) {
    *ppv = static_cast<IPersistStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

bool CGenPropertyPage::SaveControls() { return m_hWnd == nullptr || UpdateData(TRUE) != FALSE; }

HRESULT CGenPropertyPage::WriteValues(std::vector<BYTE>* out) {
  for (CProperty* property : m_properties) {
    kv::CVariant value;
    property->GetValue(&value);
    if (HRESULT hr = kv::WriteVariant(value.Get(), out); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CGenPropertyPage::Save(IStream* stream, BOOL) {
  if (m_properties.empty()) return S_OK;
  if (stream == nullptr) return E_POINTER;
  if (!SaveControls()) return E_FAIL;
  std::vector<BYTE> bytes;
  if (HRESULT hr = WriteValues(&bytes); FAILED(hr)) return hr;
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CGenPropertyPage::Load(IStream* stream) {
  if (m_properties.empty()) return S_OK;
  if (stream == nullptr) return E_POINTER;
  // Every value is read and checked on a copy first: a damaged stream changes nothing.
  std::vector<std::unique_ptr<CProperty>> read;
  for (CProperty* property : m_properties) {
    kv::CVariant value;
    std::unique_ptr<CProperty> copy = property->Clone();
    if (FAILED(kv::ReadVariant(stream, &value)) || !copy || !copy->SetValue(value.Get())) return E_FAIL;
    read.push_back(std::move(copy));
  }
  for (std::size_t i = 0; i < read.size(); ++i) m_properties[i]->Assign(*read[i]);
  if (m_hWnd != nullptr) UpdateData(FALSE);
  return S_OK;
}

HRESULT CGenPropertyPage::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = 0;
  if (m_properties.empty()) return S_OK;
  if (!SaveControls()) return E_FAIL;
  std::vector<BYTE> bytes;
  if (HRESULT hr = WriteValues(&bytes); FAILED(hr)) return hr;
  size->QuadPart = static_cast<std::uint32_t>(bytes.size());
  return S_OK;
}

// ---- CGenPropertySheet ----

CGenPropertySheet::CGenPropertySheet(LPCSTR caption, CWnd* parent, UINT firstPage)
    : CPropertySheet(caption != nullptr ? caption : "", parent, firstPage) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
}

CGenPropertySheet::~CGenPropertySheet() = default;

BOOL CGenPropertySheet::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (IsWizard()) {
    // A wizard keeps its buttons under the page.
    m_painter = std::make_unique<CDialogPainter>();
    m_painter->Attach(this);
    return result;
  }
  // Four dialog units each way.
  RECT units{0, 0, 4, 4};
  MapDialogRect(&units);
  const int gx = units.right;
  const int gy = units.bottom;
  CWnd* tab = GetDlgItem(AFX_IDC_TAB_CONTROL);
  CPropertyPage* page = GetActivePage();
  RECT tabRect{0, 0, 0, 0};
  if (tab != nullptr) {
    tab->GetWindowRect(&tabRect);
    ScreenToClient(&tabRect);
  }
  RECT pageRect{0, 0, 0, 0};
  if (page != nullptr && page->m_hWnd != nullptr) {
    page->GetWindowRect(&pageRect);
    ScreenToClient(&pageRect);
  }
  RECT window;
  GetWindowRect(&window);
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  if (GetPageCount() == 1 && tab != nullptr) {
    CString caption;
    GetWindowText(caption);
    if (caption.IsEmpty() && page != nullptr) SetWindowText(page->GetTitle().GetString());
    const int lift = pageRect.top - tabRect.top;
    tab->ShowWindow(SW_HIDE);
    tab->MoveWindow(0, 0, 0, 0);
    if (page != nullptr && page->m_hWnd != nullptr && lift > 0) {
      OffsetRect(&pageRect, 0, -lift);
      page->MoveWindow(&pageRect);
      height -= lift;
    }
    tabRect = pageRect;
  }
  const RECT& outer = tab != nullptr && tab->IsWindowVisible() ? tabRect : pageRect;
  if ((GetExStyle() & WS_EX_TOOLWINDOW) == 0) {
    const int x = std::max(outer.right, pageRect.right) + gx;
    int y = std::min(outer.top, pageRect.top);
    int tallest = 0;
    int widest = 0;
    for (int id : {IDOK, IDCANCEL, static_cast<int>(IDHELP)}) {
      CWnd* button = GetDlgItem(id);
      if (button == nullptr) continue;
      RECT r;
      button->GetWindowRect(&r);
      const int bw = r.right - r.left;
      const int bh = r.bottom - r.top;
      button->MoveWindow(x, y, bw, bh);
      y += bh + gy;
      tallest = std::max(tallest, bh);
      widest = std::max(widest, bw);
    }
    RECT client;
    GetClientRect(&client);
    width += std::max(0, x + widest + gx - static_cast<int>(client.right));
    height -= tallest + gy;
  } else if (page != nullptr && page->m_hWnd != nullptr) {
    OffsetRect(&pageRect, 1 - pageRect.left, 1 - pageRect.top);
    page->MoveWindow(&pageRect);
  }
  if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->SetWindowText("");
  SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_painter = std::make_unique<CDialogPainter>();
  m_painter->Attach(this);
  return result;
}

BOOL CGenPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == IDOK || id == IDCANCEL) m_psh.nStartPage = static_cast<UINT>(std::max(GetActiveIndex(), 0));
  return CPropertySheet::OnCommand(wParam, lParam);
}

LRESULT CGenPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) return 0;
  if (message == WM_DESTROY) m_painter.reset();
  return CPropertySheet::WindowProc(message, wParam, lParam);
}
