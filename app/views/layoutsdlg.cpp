#include "app/views/layoutsdlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "app/properties/textprops.h"
#include "app/views/appviews.h"
#include "app/views/viewstrings.h"
#include "app/dialogs/singlepropdlg.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\Window Layouts";

void RegisterLayoutsTemplate() {
  RegisterDialogTemplateOnce(
      CWindowLayoutsDlg::kTemplateId, "Fenster-Layouts", 250, 170,
      {MakeDialogItem(CWindowLayoutsDlg::kListId, "LISTBOX", "",
                      LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 170,
                      110),
       MakeDialogItem(IDOK, "BUTTON", "&Laden", BS_DEFPUSHBUTTON | WS_TABSTOP, 186, 7, 57, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Schließen", BS_PUSHBUTTON | WS_TABSTOP, 186, 24, 57, 14),
       MakeDialogItem(CWindowLayoutsDlg::kAddId, "BUTTON", "&Hinzufügen...", BS_PUSHBUTTON | WS_TABSTOP, 186, 48, 57, 14),
       MakeDialogItem(CWindowLayoutsDlg::kDeleteId, "BUTTON", "L&öschen...", BS_PUSHBUTTON | WS_TABSTOP, 186, 65, 57, 14),
       MakeDialogItem(CWindowLayoutsDlg::kRenameId, "BUTTON", "&Umbenennen...", BS_PUSHBUTTON | WS_TABSTOP, 186, 82, 57,
                      14),
       MakeDialogItem(CWindowLayoutsDlg::kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 186, 103, 57, 14),
       MakeDialogItem(CWindowLayoutsDlg::kCloseOldId, "BUTTON", "&Alte Fenster vor dem Laden der neuen schließen",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 128, 236, 12),
       MakeDialogItem(CWindowLayoutsDlg::kLoadFromProjectId, "BUTTON", "&Beim Öffnen einer Datei deren Layout laden",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 145, 236, 12)});
}

CString Format(UINT stringId, const CString& argument) {
  const CString pattern = kv::ui::LoadResString(stringId);
  std::string text = pattern.GetString();
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument.GetString());
  return CString(text.c_str());
}

CString FolderOf(int kind) {
  CUserPath path(0, kind == CWindowLayoutsDlg::kLayout ? "LayoutFolder" : "PanelFolder", nullptr);
  return path.GetWorkingPath();
}

CString ExtensionOf(int kind) {
  return kv::ui::LoadResString(kind == CWindowLayoutsDlg::kLayout ? kIdsLayoutExtension : kIdsPanelExtension);
}

// Copies through a temporary file renamed onto the target, so a failed copy leaves both files as
// they were.
bool CopyOver(const std::string& from, const std::string& to) {
  const std::string temporary = to + ".tmp" + std::to_string(::getpid());
  std::error_code error;
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(temporary, to, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

void WriteWindowLayoutSetting(const char* name, DWORD value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  ::RegCloseKey(key);
}

void LoadWindowLayoutSettings() {
  g_bLoadFromWorkFiles = TRUE;
  g_bOnLoadCloseOld = TRUE;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (auto [name, target] : {std::pair{"LoadFromWorkFiles", &g_bLoadFromWorkFiles}, std::pair{"OnLoadCloseOld", &g_bOnLoadCloseOld}}) {
    DWORD value = 1, type = 0, size = sizeof value;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      *target = value != 0 ? TRUE : FALSE;
    }
  }
  ::RegCloseKey(key);
}

CWindowLayoutsDlg::CWindowLayoutsDlg(CBaseDocument* document, CWnd* parent)
    : CGenDialog((RegisterLayoutsTemplate(), kTemplateId), parent), m_pDocument(document) {
  RegisterViewStrings();
  AddProperty(kCloseOldId, &m_closeOld);
  AddProperty(kLoadFromProjectId, &m_loadFromProject);
}

CString CWindowLayoutsDlg::LayoutPath(const CString& name, int kind) {
  RegisterViewStrings();  // the extensions
  std::string path = FolderOf(kind).GetString();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name.GetString();
  path += ExtensionOf(kind).GetString();
  return CString(path.c_str());
}

BOOL CWindowLayoutsDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (!m_list.SubclassDlgItem(kListId, this)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  FillList(nullptr);
  return TRUE;
}

void CWindowLayoutsDlg::FillList(const char* name) {
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  // The window layouts, then the panel files of the panel folder; each kind sorted by name.
  for (const int kind : {kLayout, kPanel}) {
    const std::string folder = FolderOf(kind).GetString();
    const std::string extension = ExtensionOf(kind).GetString();
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string file = it->path().filename().string();
      if (file.empty() || file[0] == '.') continue;  // hidden
      if (file.size() <= extension.size() || file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
        continue;
      std::error_code kindError;
      if (!it->is_regular_file(kindError)) continue;
      names.push_back(file.substr(0, file.size() - extension.size()));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) {
      const int index = m_list.AddString(entry.c_str());
      if (index >= 0) m_list.SetItemData(index, static_cast<DWORD_PTR>(kind));
    }
  }
  int selected = m_list.GetCount() > 0 ? 0 : -1;
  if (name != nullptr && *name != '\0') {
    for (int i = 0; i < m_list.GetCount(); ++i) {
      CString text;
      m_list.GetText(i, text);
      if (text == name) {
        selected = i;
        break;
      }
    }
  }
  m_list.SetCurSel(selected);
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
  UpdateLoadButton();
}

void CWindowLayoutsDlg::UpdateLoadButton() {
  if (CWnd* load = GetDlgItem(IDOK)) load->EnableWindow(m_list.GetCurSel() >= 0);
}

void CWindowLayoutsDlg::Warn(UINT stringId, const CString& argument) {
  const CString text = Format(stringId, argument);
  if (CBaseApp* app = GetBaseApp()) {
    app->ShowWarning(text, 0);
  } else {
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  }
}

bool CWindowLayoutsDlg::Confirm(UINT stringId, const CString& argument) {
  return AfxMessageBox(Format(stringId, argument), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

bool CWindowLayoutsDlg::AskName(UINT captionId, UINT promptId, UINT helpId, CString& name) {
  CPropText text(name, 259);
  CSinglePropDlg dialog(&text, captionId, promptId, helpId, this);
  if (dialog.DoModal() != IDOK) return false;
  name = text.m_text;
  CString trimmed = name;
  const bool valid = IsValidLayoutName(trimmed);
  if (trimmed.IsEmpty()) return false;
  if (!valid) {
    Warn(kIdsInvalidName, name);
    return false;
  }
  name = trimmed;
  return true;
}

void CWindowLayoutsDlg::OnAdd() {
  CString name;
  const int selected = m_list.GetCurSel();
  if (selected >= 0) m_list.GetText(selected, name);
  if (!AskName(kIdsNewLayout, kIdsName, 516, name)) return;
  const CString path = LayoutPath(name, kLayout);
  std::error_code error;
  if (std::filesystem::exists(path.GetString(), error) && !Confirm(kIdsReplaceLayout, name)) return;
  if (!SaveWindowLayoutFile(m_pDocument, path)) Warn(kIdsCannotCreate, path);
  FillList(name);
}

void CWindowLayoutsDlg::OnDelete() {
  const int selected = m_list.GetCurSel();
  if (selected < 0) return;
  CString name;
  m_list.GetText(selected, name);
  const int kind = static_cast<int>(m_list.GetItemData(selected));
  if (!Confirm(kIdsDeleteLayout, name)) return;
  std::remove(LayoutPath(name, kind == kLayout ? kLayout : kPanel));
  const int count = m_list.GetCount();
  if (count == 0) return;
  // The entry that followed the deleted one, or the new last entry.
  CString next;
  if (selected + 1 < count) {
    m_list.GetText(selected + 1, next);
  } else if (selected > 0) {
    m_list.GetText(selected - 1, next);
  }
  FillList(next);
}

void CWindowLayoutsDlg::OnRename() {
  const int selected = m_list.GetCurSel();
  if (selected < 0) return;
  CString old;
  m_list.GetText(selected, old);
  const int kind = static_cast<int>(m_list.GetItemData(selected)) == kLayout ? kLayout : kPanel;
  CString name = old;
  if (!AskName(kIdsRenameLayout, kIdsNewName, 517, name)) return;
  if (name == old) return;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    CString text;
    m_list.GetText(i, text);
    if (text == name) {
      if (!Confirm(kIdsReplaceLayout, name)) return;
      break;
    }
  }
  const CString from = LayoutPath(old, kind), to = LayoutPath(name, kind);
  if (CopyOver(from.GetString(), to.GetString())) {
    std::remove(from);
  } else {
    Warn(kIdsCannotCreate, to);
  }
  FillList(name);
}

void CWindowLayoutsDlg::OnOK() {
  const int selected = m_list.GetSafeHwnd() != nullptr ? m_list.GetCurSel() : -1;
  if (selected >= 0) {
    m_list.GetText(selected, m_strName);
    m_nKind = static_cast<int>(m_list.GetItemData(selected));
  }
  CGenDialog::OnOK();
}

BOOL CWindowLayoutsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kListId) {
    if (code == LBN_SELCHANGE) UpdateLoadButton();
    if (code == LBN_DBLCLK) PostMessage(WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case kAddId:
        OnAdd();
        return TRUE;
      case kDeleteId:
        OnDelete();
        return TRUE;
      case kRenameId:
        OnRename();
        return TRUE;
      case kLoadFromProjectId:
        UpdateData(TRUE);
        g_bLoadFromWorkFiles = m_loadFromProject.m_value != 0 ? TRUE : FALSE;
        WriteWindowLayoutSetting("LoadFromWorkFiles", g_bLoadFromWorkFiles);
        return TRUE;
      case kCloseOldId:
        UpdateData(TRUE);
        g_bOnLoadCloseOld = m_closeOld.m_value != 0 ? TRUE : FALSE;
        WriteWindowLayoutSetting("OnLoadCloseOld", g_bOnLoadCloseOld);
        m_nKind = 0;
        return TRUE;
      default:
        break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CWindowLayoutsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kListId)) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    measure->itemHeight = 18;
    measure->itemWidth = 80;
    return TRUE;
  }
  if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kListId)) {
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

void CWindowLayoutsDlg::DrawItem(const DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const RECT& r = item->rcItem;
  const CRect iconArea(r.left, r.top, r.left + 18, r.bottom);
  dc->FillSolidRect(&iconArea, ::GetSysColor(COLOR_WINDOW));
  // The file kind's 16 x 16 picture, where the resources hold one.
  if (HBITMAP picture = ::LoadBitmapA(AfxGetResourceHandle(), item->itemData == kPanel ? "PNL_FILE" : "LYT_FILE")) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ previous = ::SelectObject(memory.GetSafeHdc(), picture);
    dc->BitBlt(r.left + 1, r.top + 1, 16, 16, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.GetSafeHdc(), previous);
    ::DeleteObject(picture);
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  dc->SetBkColor(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  CFont* old = dc->SelectObject(&g_fontNormal);
  CRect textArea(r.left + g_nAvgCharWidth + 17, r.top, r.right, r.bottom);
  CString text;
  if (m_list.GetSafeHwnd() != nullptr) m_list.GetText(static_cast<int>(item->itemID), text);
  SIZE extent{};
  ::GetTextExtentPoint32A(item->hDC, text.GetString(), text.GetLength(), &extent);
  dc->ExtTextOut(textArea.left + 1, textArea.top + (textArea.Height() - extent.cy) / 2, ETO_OPAQUE, &textArea,
                 text.GetString(), static_cast<UINT>(text.GetLength()), nullptr);
  if (old != nullptr) dc->SelectObject(old);
  if (item->itemState & ODS_FOCUS) dc->DrawFocusRect(&textArea);
}

BOOL OnViewWindowLayouts(CBaseDocument* document) {
  CWindowLayoutsDlg dialog(document, AfxGetMainWnd());
  dialog.m_closeOld.m_value = g_bOnLoadCloseOld ? 1 : 0;
  dialog.m_loadFromProject.m_value = g_bLoadFromWorkFiles ? 1 : 0;
  if (dialog.DoModal() != IDOK || dialog.m_strName.IsEmpty()) return FALSE;
  // The name becomes part of a path: one that could leave the layout folder loads nothing.
  CString name = dialog.m_strName;
  if (!IsValidLayoutName(name)) return FALSE;
  const int kind = dialog.m_nKind == CWindowLayoutsDlg::kLayout ? CWindowLayoutsDlg::kLayout : CWindowLayoutsDlg::kPanel;
  const CString path = CWindowLayoutsDlg::LayoutPath(name, kind);
  SetCurrentLayoutName(kind == CWindowLayoutsDlg::kPanel ? name.GetString() : "");
  return LoadWindowLayout(document, path, kind == CWindowLayoutsDlg::kPanel ? TRUE : FALSE);
}
