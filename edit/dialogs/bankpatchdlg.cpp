#include "edit/dialogs/bankpatchdlg.h"

#include <cctype>
#include <cstdlib>

#include "app/dialogs/smalldlgs.h"
#include "base/strres.h"
#include "core/seq.h"
#include "platform/com/taskmem.h"
#include "platform/ui/resource.h"
#include "edit/dialogs/patchbrowser.h"

namespace kv::bankpatch {

InstrumentSource InstrumentsOf(CSeq* seq) {
  return [seq](int port, int channel) -> IInstrument* { return seq != nullptr ? seq->GetInstrument(port, channel) : nullptr; };
}

KVComPtr<CNameList> PatchNamesOf(IInstrument* instrument, int bank) {
  KVComPtr<CNameList> list;
  if (instrument != nullptr) instrument->GetPatchNames(list, static_cast<WORD>(bank));
  if (!list) list.Attach(CNameList::GetDefaultPatchNames());
  return list;
}

}  // namespace kv::bankpatch

using kv::bankpatch::PatchNamesOf;

// ---- CPatchCombo ----

void CPatchCombo::FillPatches(int port, int channel, int bank) {
  if (m_hWnd == nullptr) return;
  SetRedraw(FALSE);
  ResetContent();
  KVComPtr<CNameList> names = PatchNamesOf(m_source ? m_source(port, channel) : nullptr, bank);
  for (int n = 0; n < 128; ++n) {
    CString text;
    if (names) {
      names->GetName(text, n);
    } else {
      text.Format("%d", n);
    }
    AddString(text.GetString());
  }
  SetCurSel(m_nIndex);
  SetRedraw(TRUE);
  Invalidate();
}

void CPatchCombo::SetPatch(int index) {
  m_nIndex = index;
  if (m_hWnd != nullptr) SetCurSel(index);
}

int CPatchCombo::GetPatch() {
  if (m_hWnd != nullptr) m_nIndex = GetCurSel();
  return m_nIndex;
}

LRESULT CPatchCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The list inside may be gone already: then the last value stays.
  if (message == WM_DESTROY && GetCount() > 0) GetPatch();
  return CComboBox::WindowProc(message, wParam, lParam);
}

// ---- CBankCombo ----

void CBankCombo::Fill(int port, int channel) {
  // Emptying the box tells the dialog of an edit change, which reads the bank back.
  const int bank = m_nBank;
  m_nPort = port;
  m_nChannel = channel;
  if (m_hWnd == nullptr) return;
  SetRedraw(FALSE);
  ResetContent();
  SetItemData(AddString("---"), static_cast<DWORD_PTR>(-1));
  IInstrument* instrument = Instrument();
  int* banks = nullptr;
  int count = 0;
  if (instrument != nullptr && instrument->GetBanks(&banks, &count)) {
    for (int i = 0; i < count; ++i) {
      if (static_cast<unsigned>(banks[i]) == 0xFFFFFFFFu) continue;
      KVComPtr<CNameList> names;
      instrument->GetPatchNames(names, static_cast<WORD>(banks[i]));
      CString text;
      text.Format("%u-%s", static_cast<unsigned>(banks[i]), names ? names->GetTitle().GetString() : "");
      SetItemData(AddString(text.GetString()), static_cast<DWORD_PTR>(banks[i]));
    }
  }
  if (banks != nullptr) CoTaskMemFree(banks);
  SetRedraw(TRUE);
  Invalidate();
  SetBank(bank);
}

void CBankCombo::SetBank(int bank) {
  m_nBank = bank;
  if (m_hWnd == nullptr) return;
  for (int i = 0; i < GetCount(); ++i) {
    if (static_cast<int>(GetItemData(i)) == bank) {
      SetCurSel(i);
      return;
    }
  }
  SetCurSel(-1);
  CString text;
  text.Format("%u", static_cast<unsigned>(bank));
  SetWindowText(text.GetString());
}

int CBankCombo::GetBank() {
  if (m_hWnd == nullptr) return m_nBank;
  const int selected = GetCurSel();
  int bank = -1;
  if (selected >= 0) {
    CString text;
    GetLBText(selected, text);
    if (!text.IsEmpty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
      bank = static_cast<int>(std::min(std::strtol(text.GetString(), nullptr, 10), 16383L));
    }
  }
  m_nBank = bank;
  return bank;
}

LRESULT CInstrumentCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The list inside may be gone already: then the last value stays.
  if (message == WM_DESTROY && GetCount() > 0) Keep();
  return CComboBox::WindowProc(message, wParam, lParam);
}

// ---- CBankSelMethodCombo ----

namespace {
CString MethodText(int method) {
  static constexpr UINT kIds[] = {16571, 16573, 16572, 16574};
  static constexpr const char* kTexts[] = {"Normal", "Controller 0", "Controller 32", "Patch 100.."};
  if (method < 0 || method > 3) return {};
  return kv::FindStringResource(nullptr, kIds[method]).value_or(kTexts[method]).c_str();
}
}  // namespace

void CBankSelMethodCombo::Fill(int port, int channel) {
  m_nPort = port;
  m_nChannel = channel;
  if (m_hWnd == nullptr) return;
  ResetContent();
  for (int method = 0; method < 4; ++method) SetItemData(AddString(MethodText(method).GetString()), static_cast<DWORD_PTR>(method));
  SetCurSel(m_nMethod);
}

void CBankSelMethodCombo::SetMethod(int method) {
  m_nMethod = method;
  if (m_hWnd != nullptr) SetCurSel(method);
}

int CBankSelMethodCombo::GetMethod() {
  if (m_hWnd != nullptr && GetCurSel() >= 0) m_nMethod = static_cast<int>(GetItemData(GetCurSel()));
  return m_nMethod;
}

CString CBankSelMethodCombo::DrawnText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  CString text;
  GetLBText(index, text);
  IInstrument* instrument = Instrument();
  if (instrument != nullptr && static_cast<int>(instrument->GetBankSelMethod()) == static_cast<int>(GetItemData(index))) text += "*";
  return text;
}

void CBankSelMethodCombo::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  ::GetTextExtentPoint32A(dc, "M", 1, &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  mis->itemHeight = static_cast<UINT>(size.cy);
}

void CBankSelMethodCombo::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (static_cast<int>(dis->itemID) < 0) return;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  RECT r = dis->rcItem;
  ::FillRect(dis->hDC, &r, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  HGDIOBJ old = ::SelectObject(dis->hDC, ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dis->hDC, TRANSPARENT);
  ::SetTextColor(dis->hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const CString text = DrawnText(static_cast<int>(dis->itemID));
  ::DrawTextA(dis->hDC, text.GetString(), text.GetLength(), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dis->hDC, old);
  if ((dis->itemState & ODS_FOCUS) != 0) ::DrawFocusRect(dis->hDC, &r);
}


// ---- CBankPatchDlg ----

namespace {

UINT RegisterTemplate() {
  RegisterDialogTemplateOnce(
      CBankPatchDlg::kTemplateId, "Bank/Patch-Wechsel", 220, 104,
      {MakeDialogItem(0xFFFF, "STATIC", "Ausgang (Out):", SS_LEFT, 7, 8, 50, 9),
       MakeDialogItem(CBankPatchDlg::kPortId, "STATIC", "", SS_LEFT, 60, 8, 30, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Kanal:", SS_LEFT, 95, 8, 25, 9),
       MakeDialogItem(CBankPatchDlg::kChannelId, "STATIC", "", SS_LEFT, 122, 8, 30, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Bank-&Auswahl- methode:", SS_LEFT, 7, 24, 50, 18),
       MakeDialogItem(CBankPatchDlg::kMethodId, "COMBOBOX", "",
                      CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 60, 26, 95, 80),
       MakeDialogItem(0xFFFF, "STATIC", "&Bank:", SS_LEFT, 7, 48, 50, 9),
       MakeDialogItem(CBankPatchDlg::kBankId, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 60, 46,
                      95, 100),
       MakeDialogItem(0xFFFF, "STATIC", "&Patch:", SS_LEFT, 7, 68, 50, 9),
       MakeDialogItem(CBankPatchDlg::kPatchId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 66, 95, 120),
       MakeDialogItem(CBankPatchDlg::kBrowseId, "BUTTON", "...", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 138, 84, 17, 14),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 163, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 163, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14)});
  return CBankPatchDlg::kTemplateId;
}

}  // namespace

CBankPatchDlg::CBankPatchDlg(CSeq* seq, CWnd* parent, int focus) : CBankPatchDlg(kv::bankpatch::InstrumentsOf(seq), parent, focus) {}

CBankPatchDlg::CBankPatchDlg(kv::bankpatch::InstrumentSource source, CWnd* parent, int focus)
    : CGenDialog(RegisterTemplate(), parent), m_patch(source), m_method(source), m_bank(source), m_nFocus(focus),
      m_source(std::move(source)) {
  RegisterBrowseBitmap();
}

CBankPatchDlg::~CBankPatchDlg() {
  if (m_hBrowseBitmap != nullptr) ::DeleteObject(m_hBrowseBitmap);
}

BOOL CBankPatchDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetDlgItemInt(kPortId, static_cast<UINT>(m_nPort + 1), FALSE);
  SetDlgItemInt(kChannelId, static_cast<UINT>(m_nChannel + 1), FALSE);
  m_method.SubclassDlgItem(kMethodId, this);
  m_bank.SubclassDlgItem(kBankId, this);
  m_patch.SubclassDlgItem(kPatchId, this);
  m_method.Fill(m_nPort, m_nChannel);
  m_bank.Fill(m_nPort, m_nChannel);
  m_patch.FillPatches(m_nPort, m_nChannel, m_bank.GetBank());
  if (m_hBrowseBitmap == nullptr) {
    m_hBrowseBitmap = static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kBrowseBitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  }
  SendDlgItemMessage(kBrowseId, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hBrowseBitmap));
  CWnd* focus = m_nFocus == 0 ? static_cast<CWnd*>(&m_method) : m_nFocus == 1 ? static_cast<CWnd*>(&m_bank) : &m_patch;
  GotoDlgCtrl(focus);
  return FALSE;
}

void CBankPatchDlg::OnOK() {
  // The boxes take their values while their windows still hold them.
  m_method.GetMethod();
  m_bank.GetBank();
  m_patch.GetPatch();
  CGenDialog::OnOK();
}

BOOL CBankPatchDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kBankId && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
    m_patch.FillPatches(m_nPort, m_nChannel, m_bank.GetBank());
    return TRUE;
  }
  if (id == kBrowseId && code == BN_CLICKED) {
    Browse();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CBankPatchDlg::Browse() {
  GotoDlgCtrl(&m_patch);
  CPatchBrowserDlg browser(m_source ? m_source(m_nPort, m_nChannel) : nullptr, nullptr, this);
  if (browser.DoModal() != IDOK) return;
  m_bank.SetBank(browser.GetBank());
  m_patch.SetPatch(browser.GetPatch());
  m_patch.FillPatches(m_nPort, m_nChannel, browser.GetBank());
}
