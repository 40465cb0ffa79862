#include "edit/dialogs/patchbrowser.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/packeddib.h"
#include "core/track.h"
#include "platform/com/taskmem.h"
#include "edit/dialogs/bankpatchdlg.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"

namespace {

constexpr const char* kHistoryKey = "Patch Browser";
constexpr int kHistorySize = 10;

UINT RegisterTemplate() {
  RegisterDialogTemplateOnce(
      CPatchBrowserDlg::kTemplateId, "Patch Browser", 292, 245,
      {MakeDialogItem(0xFFFF, "STATIC", "&Zeige Patches mit diesem Text:", SS_LEFT, 7, 9, 110, 9),
       MakeDialogItem(CPatchBrowserDlg::kFilterId, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 120,
                      7, 110, 120),
       MakeDialogItem(CPatchBrowserDlg::kListId, WC_LISTVIEWA, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
                      7, 26, 223, 212),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 235, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 235, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 235, 41, 50, 14)});
  return CPatchBrowserDlg::kTemplateId;
}

CString Upper(CString text) {
  text.MakeUpper();
  return text;
}

// Whether `text` holds `upper` (upper case) when its ASCII letters are taken in upper case, as
// upper-casing a copy and searching it would say, without the copy.
bool HoldsUpper(const char* text, std::string_view upper) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (upper.empty()) return true;
  for (const char* at = text; *at != 0; ++at) {
    if (fold(*at) != upper[0]) continue;
    std::size_t k = 1;
    while (k < upper.size() && at[k] != 0 && fold(at[k]) == upper[k]) ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

// The name list of a bank, fetched again only when the bank differs from the cached one.
CNameList* CachedList(PatchSortContext& context, int bank, bool first) {
  int& cached = first ? context.cachedBankA : context.cachedBankB;
  KVComPtr<CNameList>& list = first ? context.listA : context.listB;
  if (cached != bank || !list) {
    list = kv::bankpatch::PatchNamesOf(context.instrument, bank);
    cached = bank;
  }
  return list.Get();
}

}  // namespace

void RegisterBrowseBitmap() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 8; ++x)
        pixels.push_back(x >= 1 && x - 1 <= 4 - std::abs(y - 4) ? ::GetSysColor(COLOR_BTNTEXT)
                                                                : ::GetSysColor(COLOR_BTNFACE));
    kv::ui::RegisterBitmapResource(nullptr, kBrowseBitmapId, kv::app::PackDib24(pixels, 8, 9));
  });
}

int CALLBACK ComparePatchItems(LPARAM first, LPARAM second, LPARAM context) {
  auto& c = *reinterpret_cast<PatchSortContext*>(context);
  const int bank1 = PatchItemBank(static_cast<DWORD_PTR>(first));
  const int bank2 = PatchItemBank(static_cast<DWORD_PTR>(second));
  const int patch1 = PatchItemPatch(static_cast<DWORD_PTR>(first));
  const int patch2 = PatchItemPatch(static_cast<DWORD_PTR>(second));
  int result = 0;
  switch (c.column) {
    case 0: {
      CString a, b;
      if (CNameList* list = CachedList(c, bank1, true)) list->GetName(a, patch1);
      if (CNameList* list = CachedList(c, bank2, false)) list->GetName(b, patch2);
      result = a.CompareNoCase(b.GetString());
      break;
    }
    case 1: result = bank1 - bank2; break;
    default: result = patch1 - patch2; break;
  }
  return c.ascending != 0 ? result : -result;
}

CPatchBrowserDlg::CPatchBrowserDlg(IInstrument* instrument, CTrack* previewTrack, CWnd* parent)
    : CGenDialog(RegisterTemplate(), parent), m_pInstrument(instrument), m_pPreview(previewTrack) {
  if (m_pPreview != nullptr) {
    m_nPreviewBank = m_pPreview->GetStrip().GetBank();
    m_nPreviewPatch = m_pPreview->GetStrip().GetPatch();
  }
}

BOOL CPatchBrowserDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_list.SubclassDlgItem(kListId, this);
  m_filter.SubclassDlgItem(kFilterId, this);
  RECT client{};
  m_list.GetClientRect(&client);
  const int w = (client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL);
  m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 3 * w / 7, 0);
  m_list.InsertColumn(1, "Bank", LVCFMT_LEFT, 3 * w / 7, 1);
  m_list.InsertColumn(2, "Patch", LVCFMT_LEFT, w / 7, 2);
  LoadHistory();
  RefreshList();
  EnableOk();
  return TRUE;
}

void CPatchBrowserDlg::EnableOk() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_list.m_hWnd != nullptr && m_list.GetSelectedCount() > 0 ? TRUE : FALSE);
}

void CPatchBrowserDlg::AddNameListItems(CNameList* list, int bank, const CString& filter, std::vector<Row>& rows) {
  if (list == nullptr || !list->HasNames(true)) return;
  // Only the matching names are copied.
  CString name;
  for (int n = 0; n < list->GetCount(); ++n) {
    // A list's own non-empty name is a name it holds: one look-up; others go the long way.
    LPCSTR raw = list->GetRawName(n);
    if (raw == nullptr || *raw == 0) {
      if (!list->HasName(n, true)) continue;
      list->GetName(name, n);
      raw = name.GetString();
    }
    if (!HoldsUpper(raw, std::string_view(filter.GetString(), static_cast<std::size_t>(filter.GetLength())))) continue;
    Row row{raw, raw, bank, n, list};
    row.key.MakeLower();
    rows.push_back(std::move(row));
  }
}

void CPatchBrowserDlg::RefreshList() {
  if (m_list.m_hWnd == nullptr) return;
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  CString text;
  m_filter.GetWindowText(text);
  const CString filter = Upper(text);
  int* banks = nullptr;
  int count = 0;
  std::vector<Row> rows;
  std::vector<KVComPtr<CNameList>> added;
  if (m_pInstrument == nullptr || !m_pInstrument->GetBanks(&banks, &count) || count == 0) {
    KVComPtr<CNameList> names;
    names.Attach(CNameList::GetDefaultPatchNames());
    AddNameListItems(names.Get(), -1, filter, rows);
    added.push_back(names);
  } else {
    for (int i = 0; i < count; ++i) {
      KVComPtr<CNameList> names;
      m_pInstrument->GetPatchNames(names, static_cast<WORD>(banks[i]));
      if (!names) continue;
      bool seen = false;
      for (const KVComPtr<CNameList>& a : added) seen = seen || a.Get() == names.Get();
      if (seen) continue;
      added.push_back(names);
      AddNameListItems(names.Get(), banks[i], filter, rows);
    }
  }
  if (banks != nullptr) CoTaskMemFree(banks);
  // The rows go in already in the order a sort by name gives (stable, as the list's own sort), so
  // the refill asks no name list again for every comparison.
  std::vector<const Row*> order;
  order.reserve(rows.size());
  for (const Row& row : rows) order.push_back(&row);
  std::stable_sort(order.begin(), order.end(),
                   [](const Row* a, const Row* b) { return std::strcmp(a->key.GetString(), b->key.GetString()) < 0; });
  // Each bank's column text is made once; the rows of a bank are spread over the sorted list.
  std::unordered_map<int, CString> bankTexts;
  int next = 0;
  for (const Row* sorted : order) {
    const Row& row = *sorted;
    LVITEMA entry{};
    entry.mask = LVIF_TEXT | LVIF_PARAM;
    entry.iItem = next++;
    entry.pszText = const_cast<LPSTR>(row.name.GetString());
    entry.lParam = static_cast<LPARAM>(PatchItemValue(row.bank, row.patch));
    const int item = m_list.InsertItem(&entry);
    auto [at, made] = bankTexts.try_emplace(row.bank);
    if (made) {
      if (row.bank == -1) {
        at->second = "-none-";
      } else {
        at->second.Format("%d - %s", row.bank, row.list->GetTitle().GetString());
      }
    }
    m_list.SetItemText(item, 1, at->second.GetString());
    char patch[12] = {};
    std::to_chars(patch, patch + sizeof patch - 1, row.patch);
    m_list.SetItemText(item, 2, patch);
  }
  m_sort.column = 0;
  m_sort.ascending = 1;
  m_sort.instrument = m_pInstrument;
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
  EnableOk();
}

void CPatchBrowserDlg::SortByColumn(int column) {
  if (column == m_sort.column) {
    m_sort.ascending = m_sort.ascending != 0 ? 0 : 1;
  } else {
    m_sort.column = column;
    m_sort.ascending = 1;
  }
  m_sort.instrument = m_pInstrument;
  m_list.SortItems(&ComparePatchItems, reinterpret_cast<DWORD_PTR>(&m_sort));
}

void CPatchBrowserDlg::LoadHistory() {
  CAppRegKey key(kHistoryKey, FALSE);
  if (!key.IsOpen()) return;
  for (int n = 0; n < kHistorySize; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "MRU%03d", n);
    CString value;
    key.GetString(name, "", value);
    if (!value.IsEmpty()) m_filter.AddString(value.GetString());
  }
}

void CPatchBrowserDlg::SaveHistory() {
  CString text = m_strFilter;
  text.Trim();
  std::vector<std::string> entries;
  for (int i = 0; i < m_filter.GetCount(); ++i) {
    CString entry;
    m_filter.GetLBText(i, entry);
    entries.emplace_back(entry.GetString());
  }
  if (!text.IsEmpty()) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (CString(it->c_str()).CompareNoCase(text.GetString()) == 0) {
        entries.erase(it);
        break;
      }
    }
    entries.insert(entries.begin(), text.GetString());
  }
  CAppRegKey key(kHistoryKey, TRUE);
  if (!key.IsOpen()) return;
  for (int n = 0; n < kHistorySize; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "MRU%03d", n);
    if (n < static_cast<int>(entries.size())) {
      key.SetString(name, entries[static_cast<std::size_t>(n)].c_str());
    } else {
      ::RegDeleteValueA(key.GetKey(), name);
    }
  }
}

void CPatchBrowserDlg::OnOK() {
  m_filter.GetWindowText(m_strFilter);
  CGenDialog::OnOK();
  SaveHistory();
}

void CPatchBrowserDlg::OnCancel() {
  if (m_pPreview != nullptr) {
    m_pPreview->GetStrip().SetBank(m_nPreviewBank);
    m_pPreview->GetStrip().SetPatch(m_nPreviewPatch);
  }
  CGenDialog::OnCancel();
}

BOOL CPatchBrowserDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kFilterId) {
    if (HIWORD(wParam) == CBN_EDITCHANGE) {
      KillTimer(kTimerId);
      SetTimer(kTimerId, 1000);
      return TRUE;
    }
    if (HIWORD(wParam) == CBN_SELCHANGE) {
      const int selected = m_filter.GetCurSel();
      if (selected < 0) return TRUE;
      KillTimer(kTimerId);
      CString text;
      m_filter.GetLBText(selected, text);
      m_filter.SetWindowText(text.GetString());
      RefreshList();
      return TRUE;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CPatchBrowserDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && static_cast<int>(header->idFrom) == kListId) {
    const auto* item = reinterpret_cast<const NMLISTVIEW*>(lParam);
    switch (header->code) {
      case NM_DBLCLK: PostMessage(WM_COMMAND, IDOK, 0); return TRUE;
      // The items hold no data of their own to free: a refill needs no word per deleted item.
      case LVN_DELETEALLITEMS: *result = TRUE; return TRUE;
      case LVN_COLUMNCLICK: SortByColumn(item->iSubItem); return TRUE;
      case LVN_ITEMCHANGED:
        if (item->iItem >= 0 && (item->uNewState & LVIS_SELECTED) != 0) {
          const DWORD_PTR value = m_list.GetItemData(item->iItem);
          m_nBank = PatchItemBank(value);
          m_nPatch = PatchItemPatch(value);
          if (m_pPreview != nullptr) {
            m_pPreview->GetStrip().SetBank(m_nBank);
            m_pPreview->GetStrip().SetPatch(m_nPatch);
          }
        }
        EnableOk();
        return TRUE;
      default: break;
    }
  }
  return CGenDialog::OnNotify(wParam, lParam, result);
}

LRESULT CPatchBrowserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    KillTimer(kTimerId);
    RefreshList();
    return 0;
  }
  if (message == WM_DESTROY) {
    m_sort.listA.Reset();
    m_sort.listB.Reset();
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}
