// Message boxes and the common dialogs, built from the standard controls, and the service that
// answers them without a user.
#include "platform/ui/commdlg.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/com/taskmem.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/shellapi.h"
#include "platform/ui/app.h"
#include "platform/ui/internal/controls.h"

namespace kv::ui {
std::vector<std::string> InstalledFontFamilies();  // text.cpp
}

namespace {

kv::ui::DialogService*& Service() {
  static kv::ui::DialogService* s = nullptr;
  return s;
}

thread_local DWORD t_commDlgError = 0;

kv::ui::DialogItemTemplate Item(UINT id, const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, DWORD ex = 0) {
  kv::ui::DialogItemTemplate it;
  it.id = id;
  it.className = cls;
  it.text = text;
  it.style = style | WS_CHILD | WS_VISIBLE;
  it.exStyle = ex;
  it.x = x, it.y = y, it.cx = cx, it.cy = cy;
  return it;
}

kv::ui::DialogTemplate BaseTemplate(const std::string& caption, int cx, int cy) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.cx = cx, t.cy = cy;
  t.caption = caption;
  return t;
}

std::string Normalize(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

bool IsDir(const std::string& p) {
  struct stat st{};
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
  struct stat st{};
  return !p.empty() && stat(p.c_str(), &st) == 0;
}
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}
std::string Parent(const std::string& folder) {
  if (folder == "/" || folder.empty()) return "/";
  size_t s = folder.find_last_of('/', folder.size() > 1 && folder.back() == '/' ? folder.size() - 2 : std::string::npos);
  if (s == std::string::npos) return folder;
  return s == 0 ? "/" : folder.substr(0, s);
}

// ---- message box --------------------------------------------------------------------------------

struct BoxButton {
  int id;
  const char* text;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Abbrechen"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abbrechen"}, {IDRETRY, "&Wiederholen"}, {IDIGNORE, "&Ignorieren"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Ja"}, {IDNO, "&Nein"}, {IDCANCEL, "Abbrechen"}};
    case MB_YESNO: return {{IDYES, "&Ja"}, {IDNO, "&Nein"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Wiederholen"}, {IDCANCEL, "Abbrechen"}};
    default: return {{IDOK, "OK"}};
  }
}

// The static that shows the system's icon of the box's kind.
constexpr int kBoxIconId = 20;

INT_PTR CALLBACK BoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG: {
      UINT type = static_cast<UINT>(l);
      auto buttons = ButtonsOf(type);
      size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
      SetPropA(h, "kv.mbtype", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(type)));
      if (const UINT icon = (type & MB_ICONMASK) >> 4; icon >= 1 && icon <= 4)
        SendDlgItemMessageA(h, kBoxIconId, STM_SETIMAGE, IMAGE_ICON,
                            reinterpret_cast<LPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(32512 + icon))));
      SendMessageA(h, DM_SETDEFID, static_cast<WPARAM>(buttons[def].id), 0);
      SendMessageA(h, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(h, buttons[def].id)), TRUE);
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(w);
      UINT type = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropA(h, "kv.mbtype")));
      auto buttons = ButtonsOf(type);
      if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) {
        // Esc: only a box with a single button (OK) closes with it.
        if (buttons.size() == 1) EndDialog(h, buttons[0].id);
        return TRUE;
      }
      if (id == IDHELP) return TRUE;
      for (const auto& b : buttons)
        if (b.id == id) {
          EndDialog(h, id);
          return TRUE;
        }
      return FALSE;
    }
    case WM_NCDESTROY: RemovePropA(h, "kv.mbtype"); return FALSE;
    default: return FALSE;
  }
}

int RunMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // Size the text in dialog units of the dialog font.
  LONG base = GetDialogBaseUnits();
  int bx = LOWORD(base), by = HIWORD(base);
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT calc{0, 0, 400, 0};
  DrawTextA(dc, text.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, o);
  DeleteDC(dc);
  auto buttons = ButtonsOf(type);
  if (type & MB_HELP) buttons.push_back({IDHELP, "Hilfe"});
  int textCx = std::max(60, static_cast<int>(MulDiv(calc.right - calc.left, 4, bx)) + 4);
  int textCy = std::max(8, static_cast<int>(MulDiv(calc.bottom - calc.top, 8, by)) + 2);
  bool icon = (type & MB_ICONMASK) != 0;
  int left = icon ? 40 : 10;
  int buttonsCx = static_cast<int>(buttons.size()) * 55 - 5;
  int cx = std::max(left + textCx + 10, buttonsCx + 20);
  int cy = 10 + textCy + 10 + 14 + 8;
  kv::ui::DialogTemplate t = BaseTemplate(caption, cx, cy);
  t.style &= ~DS_SETFONT;
  if (icon) t.items.push_back(Item(kBoxIconId, "STATIC", "", SS_ICON, 10, 8, 20, 20));
  t.items.push_back(Item(0xFFFF, "STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX, left, 10, textCx, textCy));
  int x = (cx - buttonsCx) / 2;
  for (const auto& b : buttons) {
    t.items.push_back(Item(static_cast<UINT>(b.id), "BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP, x, cy - 8 - 14, 50, 14));
    x += 55;
  }
  INT_PTR r = DialogBoxIndirectParamA(nullptr, &t, owner, BoxProc, static_cast<LPARAM>(type));
  bool known = false;
  for (const auto& b : buttons) known = known || b.id == r;
  if (!known) {
    // Given up (no display): the answer that changes nothing.
    for (int id : {IDCANCEL, IDNO, IDOK})
      for (const auto& b : buttons)
        if (b.id == id) return id;
    return buttons.front().id;
  }
  return static_cast<int>(r);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::string t = text ? text : "", c = caption ? caption : "Fehler";
  if (kv::ui::DialogService* s = Service())
    if (auto answer = s->MessageBox(owner, t, c, type)) return *answer;
  return RunMessageBox(owner, t, c, type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  CWinApp* app = AfxGetApp();
  CWnd* main = AfxGetMainWnd();
  HWND owner = main && ::IsWindow(main->m_hWnd) && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : nullptr;
  if (!owner) owner = GetActiveWindow();
  LPCSTR caption = app && app->m_pszAppName ? app->m_pszAppName : "Fehler";
  return MessageBoxA(owner, text, caption, type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  CString text = kv::ui::LoadResString(idPrompt);
  return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? idPrompt : helpId);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  if (!caption) {
    CWinApp* app = AfxGetApp();
    caption = app && app->m_pszAppName ? app->m_pszAppName : "Fehler";
  }
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

// ---- service -----------------------------------------------------------------------------------------

namespace kv::ui {

std::optional<int> DialogService::MessageBox(HWND, const std::string&, const std::string&, UINT) { return std::nullopt; }
std::optional<BOOL> DialogService::FileDialog(bool, OPENFILENAMEA&) { return std::nullopt; }
std::optional<BOOL> DialogService::ChooseColor(CHOOSECOLORA&) { return std::nullopt; }
std::optional<BOOL> DialogService::ChooseFont(CHOOSEFONTA&) { return std::nullopt; }
std::optional<std::string> DialogService::BrowseForFolder(const BROWSEINFOA&) { return std::nullopt; }

void SetDialogService(DialogService* service) { Service() = service; }
DialogService* GetDialogService() { return Service(); }

BOOL FillFileResult(OPENFILENAMEA& ofn, const std::string& path) {
  if (!ofn.lpstrFile || path.size() + 1 > ofn.nMaxFile) {
    t_commDlgError = FNERR_BUFFERTOOSMALL;
    if (ofn.lpstrFile && ofn.nMaxFile >= 2) {
      // Too small: the size needed goes into the first two bytes.
      WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn.lpstrFile, &need, sizeof need);
    }
    return FALSE;
  }
  std::memcpy(ofn.lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.find_last_of("/\\");
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  ofn.nFileOffset = static_cast<WORD>(name);
  ofn.nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > name ? dot + 1 : path.size());
  if (ofn.lpstrFileTitle && ofn.nMaxFileTitle) {
    std::string title = path.substr(name);
    size_t n = std::min<size_t>(title.size(), ofn.nMaxFileTitle - 1);
    std::memcpy(ofn.lpstrFileTitle, title.data(), n);
    ofn.lpstrFileTitle[n] = 0;
  }
  return TRUE;
}

std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!filter) return out;
  const char* p = filter;
  while (*p) {
    std::string desc = p;
    p += desc.size() + 1;
    if (!*p) {
      out.emplace_back(desc, "*");
      break;
    }
    std::string pat = p;
    p += pat.size() + 1;
    out.emplace_back(desc, pat);
  }
  return out;
}

}  // namespace kv::ui

DWORD CommDlgExtendedError() { return t_commDlgError; }

// ---- file dialogs -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : CCommonDialog(parent), m_bOpenFileDialog(openFileDialog) {
  m_file.assign(4096, '\0');
  if (fileName) std::strncpy(m_file.data(), fileName, m_file.size() - 1);
  if (filter) {
    // The framework's form: '|' separates and "||" ends.
    m_filter = filter;
    std::replace(m_filter.begin(), m_filter.end(), '|', '\0');
    m_filter.push_back('\0');
  }
  if (defExt) m_defExt = defExt;
  m_ofn.lStructSize = sizeof(OPENFILENAMEA);
  m_ofn.lpstrFile = m_file.data();
  m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
  m_ofn.lpstrDefExt = defExt ? m_defExt.c_str() : nullptr;
  m_ofn.lpstrFilter = filter ? m_filter.c_str() : nullptr;
  m_ofn.Flags = flags | OFN_EXPLORER;
  m_ofn.nFilterIndex = 1;
}

const kv::ui::DialogTemplate* CFileDialog::GetTemplate() const {
  auto* self = const_cast<CFileDialog*>(this);
  kv::ui::DialogTemplate t =
      BaseTemplate(m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_bOpenFileDialog ? "Öffnen" : "Speichern unter"), 280, 182);
  t.items.push_back(Item(0xFFFF, "STATIC", "&Suchen in:", SS_LEFT, 7, 8, 42, 10));
  t.items.push_back(Item(KV_FD_FOLDER, "EDIT", "", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 50, 6, 170, 13));
  t.items.push_back(Item(KV_FD_UP, "BUTTON", "&Übergeordnet", BS_PUSHBUTTON | WS_TABSTOP, 224, 6, 51, 13));
  t.items.push_back(Item(KV_FD_FILELIST, "LISTBOX", "", LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 24, 268, 94));
  t.items.push_back(Item(0xFFFF, "STATIC", "Datei&name:", SS_LEFT, 7, 126, 50, 10));
  t.items.push_back(Item(KV_FD_FILENAME, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 124, 160, 13));
  t.items.push_back(Item(0xFFFF, "STATIC", "Datei&typ:", SS_LEFT, 7, 144, 50, 10));
  t.items.push_back(Item(KV_FD_TYPECOMBO, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 142, 160, 100));
  t.items.push_back(Item(IDOK, "BUTTON", m_bOpenFileDialog ? "Ö&ffnen" : "&Speichern", BS_DEFPUSHBUTTON | WS_TABSTOP, 225, 124, 50, 14));
  t.items.push_back(Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 225, 142, 50, 14));
  if (m_ofn.Flags & OFN_SHOWHELP) t.items.push_back(Item(KV_FD_HELP, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 225, 160, 50, 14));
  if (!(m_ofn.Flags & OFN_HIDEREADONLY))
    t.items.push_back(Item(KV_FD_READONLY, "BUTTON", "Sch&reibgeschützt", BS_AUTOCHECKBOX | WS_TABSTOP, 60, 162, 100, 10));
  if ((m_ofn.Flags & OFN_ENABLETEMPLATE) && m_ofn.lpTemplateName) {
    if (const auto* child = kv::ui::FindDialogTemplate(m_ofn.hInstance ? m_ofn.hInstance : AfxGetResourceHandle(), m_ofn.lpTemplateName)) {
      for (auto it : child->items) {
        it.y += t.cy;
        t.items.push_back(it);
      }
      t.cy += child->cy;
      t.cx = std::max(t.cx, child->cx);
    }
  }
  self->m_tpl = t;
  return &m_tpl;
}

std::string CFileDialog::TypedPath() const {
  char buf[4096];
  ::GetDlgItemTextA(m_hWnd, KV_FD_FILENAME, buf, sizeof buf);
  return Normalize(buf);
}

void CFileDialog::Notify(UINT code) {
  OFNOTIFYA n{};
  n.hdr.hwndFrom = m_hWnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = &m_ofn;
  n.pszFile = m_ofn.lpstrFile;
  SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void CFileDialog::Populate() {
  HWND list = ::GetDlgItem(m_hWnd, KV_FD_FILELIST);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  ::SetDlgItemTextA(m_hWnd, KV_FD_FOLDER, m_folder.c_str());
  auto filters = kv::ui::ParseFilter(m_ofn.lpstrFilter);
  std::string patterns = "*";
  if (!filters.empty()) {
    size_t i = m_ofn.nFilterIndex ? std::min<size_t>(m_ofn.nFilterIndex - 1, filters.size() - 1) : 0;
    patterns = filters[i].second;
  }
  std::vector<std::string> pats;
  for (size_t start = 0; start <= patterns.size();) {
    size_t semi = patterns.find(';', start);
    if (semi == std::string::npos) semi = patterns.size();
    std::string p = patterns.substr(start, semi - start);
    if (!p.empty()) pats.push_back(p == "*.*" ? "*" : p);
    start = semi + 1;
  }
  std::vector<std::string> dirs, files;
  if (DIR* d = opendir(m_folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || name[0] == '.') continue;
      if (IsDir(Join(m_folder, name))) {
        dirs.push_back(name);
        continue;
      }
      for (const auto& p : pats)
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
          files.push_back(name);
          break;
        }
    }
    closedir(d);
  }
  std::sort(dirs.begin(), dirs.end());
  std::sort(files.begin(), files.end());
  for (const auto& d : dirs) ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + d + "]").c_str()));
  for (const auto& f : files) ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
}

BOOL CFileDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  std::string initial = Normalize(m_ofn.lpstrFile ? m_ofn.lpstrFile : "");
  std::string name = initial;
  m_folder = m_ofn.lpstrInitialDir ? Normalize(m_ofn.lpstrInitialDir) : "";
  size_t slash = initial.find_last_of('/');
  if (slash != std::string::npos) {
    if (m_folder.empty()) m_folder = slash == 0 ? "/" : initial.substr(0, slash);
    name = initial.substr(slash + 1);
  }
  if (!IsDir(m_folder)) m_folder = Cwd();
  ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, name.c_str());
  HWND types = ::GetDlgItem(m_hWnd, KV_FD_TYPECOMBO);
  auto filters = kv::ui::ParseFilter(m_ofn.lpstrFilter);
  for (const auto& f : filters) ::SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
  if (!filters.empty()) {
    if (m_ofn.nFilterIndex == 0 || m_ofn.nFilterIndex > filters.size()) m_ofn.nFilterIndex = 1;
    ::SendMessageA(types, CB_SETCURSEL, m_ofn.nFilterIndex - 1, 0);
  }
  if (m_ofn.Flags & OFN_READONLY) ::CheckDlgButton(m_hWnd, KV_FD_READONLY, BST_CHECKED);
  Populate();
  Notify(CDN_INITDONE);
  GotoDlgCtrl(GetDlgItem(KV_FD_FILENAME));
  return FALSE;
}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->hwndFrom == m_hWnd) {
    switch (hdr->code) {
      case CDN_INITDONE: OnInitDone(); return TRUE;
      case CDN_SELCHANGE: OnFileNameChange(); return TRUE;
      case CDN_FOLDERCHANGE: OnFolderChange(); return TRUE;
      case CDN_TYPECHANGE: OnTypeChange(); return TRUE;
      case CDN_FILEOK: *result = OnFileNameOK(); return TRUE;
      default: return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CFileDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == KV_FD_TYPECOMBO && code == CBN_SELCHANGE) {
    int sel = static_cast<int>(SendDlgItemMessage(KV_FD_TYPECOMBO, CB_GETCURSEL));
    if (sel >= 0) m_ofn.nFilterIndex = static_cast<DWORD>(sel + 1);
    Populate();
    Notify(CDN_TYPECHANGE);
    return TRUE;
  }
  if (id == KV_FD_UP && code == BN_CLICKED) {
    m_folder = Parent(m_folder);
    Populate();
    Notify(CDN_FOLDERCHANGE);
    return TRUE;
  }
  if (id == KV_FD_FILELIST) {
    int sel = static_cast<int>(SendDlgItemMessage(KV_FD_FILELIST, LB_GETCURSEL));
    char text[1024] = {0};
    if (sel >= 0) SendDlgItemMessage(KV_FD_FILELIST, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    std::string item = text;
    bool folder = item.size() > 2 && item.front() == '[' && item.back() == ']';
    if (code == LBN_SELCHANGE && sel >= 0 && !folder) {
      ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, item.c_str());
      Notify(CDN_SELCHANGE);
    } else if (code == LBN_DBLCLK && sel >= 0) {
      if (folder) {
        m_folder = Join(m_folder, item.substr(1, item.size() - 2));
        Populate();
        Notify(CDN_FOLDERCHANGE);
      } else {
        OnOK();
      }
    }
    return TRUE;
  }
  if (id == KV_FD_HELP && code == BN_CLICKED) {
    Notify(CDN_HELP);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CFileDialog::OnOK() {
  std::string typed = TypedPath();
  if (typed.empty()) return;
  std::string full = Join(m_folder, typed);
  if (IsDir(full)) {
    m_folder = full;
    ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, "");
    Populate();
    Notify(CDN_FOLDERCHANGE);
    return;
  }
  if (typed.find_first_of("*?") != std::string::npos) return;
  size_t slash = full.find_last_of('/');
  std::string name = full.substr(slash + 1);
  if (name.find('.') == std::string::npos && m_ofn.lpstrDefExt && *m_ofn.lpstrDefExt) full += std::string(".") + m_ofn.lpstrDefExt;
  std::string dir = slash == 0 ? "/" : full.substr(0, slash);
  if ((m_ofn.Flags & OFN_PATHMUSTEXIST) && !IsDir(dir)) {
    ::MessageBoxA(m_hWnd, ("Der Pfad \"" + dir + "\" existiert nicht.").c_str(), m_tpl.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !Exists(full)) {
    ::MessageBoxA(m_hWnd, ("Die Datei \"" + full + "\" wurde nicht gefunden.").c_str(), m_tpl.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && Exists(full)) {
    if (::MessageBoxA(m_hWnd, ("\"" + full + "\" ist bereits vorhanden.\nMöchten Sie die Datei ersetzen?").c_str(), m_tpl.caption.c_str(),
                      MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return;
  }
  if (!kv::ui::FillFileResult(m_ofn, full)) {
    EndDialog(IDCANCEL);
    return;
  }
  if (::IsDlgButtonChecked(m_hWnd, KV_FD_READONLY)) m_ofn.Flags |= OFN_READONLY;
  else m_ofn.Flags &= ~OFN_READONLY;
  LRESULT reject = 0;
  OFNOTIFYA n{};
  n.hdr = NMHDR{m_hWnd, 0, CDN_FILEOK};
  n.lpOFN = &m_ofn;
  n.pszFile = m_ofn.lpstrFile;
  reject = SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  if (reject) return;
  EndDialog(IDOK);
}

INT_PTR CFileDialog::DoModal() {
  t_commDlgError = 0;
  if (kv::ui::DialogService* s = Service())
    if (auto answer = s->FileDialog(m_bOpenFileDialog != FALSE, m_ofn)) return *answer ? IDOK : IDCANCEL;
  m_pParentWnd = m_pParentWnd ? m_pParentWnd : (m_ofn.hwndOwner ? CWnd::FromHandle(m_ofn.hwndOwner) : nullptr);
  return CDialog::DoModal();
}

LRESULT CFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CDM_GETFILEPATH || message == CDM_GETFOLDERPATH || message == CDM_GETSPEC) {
    std::string typed;
    if (message != CDM_GETFOLDERPATH) {
      char buf[4096] = {0};
      ::GetDlgItemTextA(m_hWnd, KV_FD_FILENAME, buf, sizeof buf);
      typed = buf;
    }
    const std::string text = message == CDM_GETSPEC ? typed
                             : message == CDM_GETFOLDERPATH || typed.empty() ? m_folder
                                                                             : Join(m_folder, Normalize(typed));
    const auto needed = static_cast<LRESULT>(text.size() + 1);
    auto* out = reinterpret_cast<char*>(lParam);
    if (out != nullptr && static_cast<LRESULT>(wParam) >= needed) std::memcpy(out, text.c_str(), text.size() + 1);
    return needed;
  }
  return CCommonDialog::WindowProc(message, wParam, lParam);
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }
CString CFileDialog::GetFileName() const {
  std::string p = m_ofn.lpstrFile ? m_ofn.lpstrFile : "";
  size_t s = p.find_last_of("/\\");
  return CString((s == std::string::npos ? p : p.substr(s + 1)).c_str());
}
CString CFileDialog::GetFileExt() const {
  std::string n = GetFileName().GetString();
  size_t d = n.find_last_of('.');
  return CString(d == std::string::npos ? "" : n.substr(d + 1).c_str());
}
CString CFileDialog::GetFileTitle() const {
  std::string n = GetFileName().GetString();
  size_t d = n.find_last_of('.');
  return CString((d == std::string::npos ? n : n.substr(0, d)).c_str());
}
CString CFileDialog::GetFolderPath() const { return CString(m_folder.c_str()); }
void CFileDialog::SetControlText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
void CFileDialog::HideControl(int id) {
  if (HWND c = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(c, SW_HIDE);
}
void CFileDialog::SetDefExt(LPCSTR ext) {
  m_defExt = ext ? ext : "";
  m_ofn.lpstrDefExt = ext ? m_defExt.c_str() : nullptr;
}

namespace {

// The flat dialogs run the framework's dialog and pass its notifications to the hook.
class HookedFileDialog : public CFileDialog {
 public:
  HookedFileDialog(bool open, OPENFILENAMEA& ofn) : CFileDialog(open ? TRUE : FALSE), caller_(ofn) {
    m_ofn = ofn;
    m_ofn.Flags |= OFN_EXPLORER;
  }
  OPENFILENAMEA& caller_;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->hwndFrom == m_hWnd && (caller_.Flags & OFN_ENABLEHOOK) && caller_.lpfnHook) {
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
      caller_.lpfnHook(m_hWnd, WM_NOTIFY, 0, lParam);
      *result = ::GetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT);
      return TRUE;
    }
    return CFileDialog::OnNotify(wParam, lParam, result);
  }
  // The child template's controls live in this window, so the hook hears the window's other
  // messages too (commands, timers, its own posted messages, destruction), before the dialog;
  // a nonzero answer ends the message there.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_INITDIALOG && message != WM_NOTIFY && m_hWnd != nullptr && (caller_.Flags & OFN_ENABLEHOOK) &&
        caller_.lpfnHook) {
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
      if (caller_.lpfnHook(m_hWnd, message, wParam, lParam)) return ::GetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT);
    }
    return CFileDialog::WindowProc(message, wParam, lParam);
  }
  BOOL OnInitDialog() override {
    // The hook hears of the dialog before its first notification.
    if ((caller_.Flags & OFN_ENABLEHOOK) && caller_.lpfnHook) caller_.lpfnHook(m_hWnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&caller_));
    return CFileDialog::OnInitDialog();
  }
};

BOOL RunFlatFileDialog(bool open, LPOPENFILENAMEA ofn) {
  t_commDlgError = 0;
  if (!ofn || !ofn->lpstrFile) return FALSE;
  if (kv::ui::DialogService* s = Service())
    if (auto answer = s->FileDialog(open, *ofn)) return *answer;
  HookedFileDialog d(open, *ofn);
  d.m_pParentWnd = ofn->hwndOwner ? CWnd::FromHandle(ofn->hwndOwner) : nullptr;
  INT_PTR r = d.CDialog::DoModal();
  // The caller's structure takes the outcome (its own buffer keeps the path).
  if (r == IDOK) {
    ofn->nFilterIndex = d.m_ofn.nFilterIndex;
    ofn->Flags = (ofn->Flags & ~OFN_READONLY) | (d.m_ofn.Flags & OFN_READONLY);
    return kv::ui::FillFileResult(*ofn, d.m_ofn.lpstrFile);
  }
  return FALSE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return RunFlatFileDialog(true, ofn); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return RunFlatFileDialog(false, ofn); }

// ---- colour picker ------------------------------------------------------------------------------------

namespace {

const COLORREF kBasic[48] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128), RGB(128, 255, 255), RGB(0, 128, 255), RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),  RGB(0, 255, 255),   RGB(0, 128, 192), RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128), RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),  RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),  RGB(0, 0, 255),     RGB(0, 0, 160),   RGB(128, 0, 128),   RGB(128, 0, 255),
    RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),   RGB(0, 0, 128),     RGB(0, 0, 64),    RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128), RGB(192, 192, 192), RGB(64, 0, 64), RGB(255, 255, 255)};

COLORREF g_custom[16] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                         RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                         RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};

struct ColorRun {
  CHOOSECOLORA* cc;
  COLORREF current;
  bool updating = false;
};

void ShowColour(HWND h, ColorRun& run) {
  run.updating = true;
  SetDlgItemInt(h, KV_CC_RED, GetRValue(run.current), FALSE);
  SetDlgItemInt(h, KV_CC_GREEN, GetGValue(run.current), FALSE);
  SetDlgItemInt(h, KV_CC_BLUE, GetBValue(run.current), FALSE);
  run.updating = false;
  InvalidateRect(GetDlgItem(h, KV_CC_PREVIEW), nullptr, TRUE);
}

COLORREF SwatchColour(ColorRun& run, int id) {
  if (id >= KV_CC_BASIC && id < KV_CC_BASIC + 48) return kBasic[id - KV_CC_BASIC];
  COLORREF* custom = run.cc->lpCustColors ? run.cc->lpCustColors : g_custom;
  if (id >= KV_CC_CUSTOM && id < KV_CC_CUSTOM + 16) return custom[id - KV_CC_CUSTOM];
  return run.current;
}

INT_PTR CALLBACK ColorProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* run = reinterpret_cast<ColorRun*>(GetWindowLongPtrA(h, DWLP_USER));
  if (m == WM_INITDIALOG) {
    run = reinterpret_cast<ColorRun*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    ShowColour(h, *run);
    if ((run->cc->Flags & CC_ENABLEHOOK) && run->cc->lpfnHook) run->cc->lpfnHook(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(run->cc));
    return TRUE;
  }
  if (!run) return FALSE;
  if ((run->cc->Flags & CC_ENABLEHOOK) && run->cc->lpfnHook && run->cc->lpfnHook(h, m, w, l)) return TRUE;
  switch (m) {
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      COLORREF c = SwatchColour(*run, static_cast<int>(dis->CtlID));
      HBRUSH b = CreateSolidBrush(c);
      RECT r = dis->rcItem;
      DrawEdge(dis->hDC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      FillRect(dis->hDC, &r, b);
      DeleteObject(b);
      if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(w);
      if ((id >= KV_CC_BASIC && id < KV_CC_BASIC + 48) || (id >= KV_CC_CUSTOM && id < KV_CC_CUSTOM + 16)) {
        if (HIWORD(w) == BN_CLICKED || HIWORD(w) == BN_DOUBLECLICKED) {
          run->current = SwatchColour(*run, id);
          ShowColour(h, *run);
          if (HIWORD(w) == BN_DOUBLECLICKED) {
            run->cc->rgbResult = run->current;
            EndDialog(h, IDOK);
          }
        }
        return TRUE;
      }
      if ((id == KV_CC_RED || id == KV_CC_GREEN || id == KV_CC_BLUE) && HIWORD(w) == EN_CHANGE && !run->updating) {
        BOOL ok[3];
        UINT r = GetDlgItemInt(h, KV_CC_RED, &ok[0], FALSE), g = GetDlgItemInt(h, KV_CC_GREEN, &ok[1], FALSE),
             b = GetDlgItemInt(h, KV_CC_BLUE, &ok[2], FALSE);
        run->current = RGB(std::min(r, 255u), std::min(g, 255u), std::min(b, 255u));
        InvalidateRect(GetDlgItem(h, KV_CC_PREVIEW), nullptr, TRUE);
        return TRUE;
      }
      if (id == IDOK) {
        run->cc->rgbResult = run->current;
        EndDialog(h, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(h, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(l) == GetDlgItem(h, KV_CC_PREVIEW)) {
        static thread_local HBRUSH brush = nullptr;
        if (brush) DeleteObject(brush);
        brush = CreateSolidBrush(run->current);
        return reinterpret_cast<INT_PTR>(brush);
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

BOOL ChooseColorA(CHOOSECOLORA* cc) {
  if (!cc) return FALSE;
  if (kv::ui::DialogService* s = Service())
    if (auto answer = s->ChooseColor(*cc)) return *answer;
  kv::ui::DialogTemplate t = BaseTemplate("Farbe", 222, 176);
  t.items.push_back(Item(0xFFFF, "STATIC", "&Grundfarben:", SS_LEFT, 6, 4, 120, 9));
  for (int i = 0; i < 48; ++i)
    t.items.push_back(Item(static_cast<UINT>(KV_CC_BASIC + i), "BUTTON", "", BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0u), 6 + (i % 8) * 14,
                           14 + (i / 8) * 12, 12, 10));
  t.items.push_back(Item(0xFFFF, "STATIC", "&Benutzerdefinierte Farben:", SS_LEFT, 6, 90, 120, 9));
  for (int i = 0; i < 16; ++i)
    t.items.push_back(Item(static_cast<UINT>(KV_CC_CUSTOM + i), "BUTTON", "", BS_OWNERDRAW, 6 + (i % 8) * 14, 100 + (i / 8) * 12, 12, 10));
  t.items.push_back(Item(KV_CC_PREVIEW, "STATIC", "", SS_LEFT | SS_SUNKEN, 128, 14, 88, 40));
  const char* names[] = {"&Rot:", "Gr&ün:", "Bl&au:"};
  for (int i = 0; i < 3; ++i) {
    t.items.push_back(Item(0xFFFF, "STATIC", names[i], SS_RIGHT, 128, 62 + i * 16, 30, 9));
    t.items.push_back(Item(static_cast<UINT>(KV_CC_RED + i), "EDIT", "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 162, 60 + i * 16, 30, 13));
  }
  t.items.push_back(Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 6, 156, 50, 14));
  t.items.push_back(Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 62, 156, 50, 14));
  ColorRun run{cc, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0)};
  return DialogBoxIndirectParamA(nullptr, &t, cc->hwndOwner, ColorProc, reinterpret_cast<LPARAM>(&run)) == IDOK ? TRUE : FALSE;
}

CColorDialog::CColorDialog(COLORREF init, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  m_cc.lStructSize = sizeof m_cc;
  m_cc.rgbResult = init;
  m_cc.Flags = flags | (init ? CC_RGBINIT : 0);
  m_cc.lpCustColors = g_custom;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  return ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}

COLORREF* CColorDialog::GetSavedCustomColors() { return g_custom; }

// ---- font picker ----------------------------------------------------------------------------------------

namespace {

struct FontRun {
  CHOOSEFONTA* cf;
  LOGFONTA lf;
  int points10;
};

const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

void ReadFontChoice(HWND h, FontRun& run) {
  char face[LF_FACESIZE] = {0};
  GetDlgItemTextA(h, KV_CF_FACE, face, sizeof face);
  if (face[0]) std::snprintf(run.lf.lfFaceName, sizeof run.lf.lfFaceName, "%s", face);
  int style = static_cast<int>(SendDlgItemMessageA(h, KV_CF_STYLE, CB_GETCURSEL, 0, 0));
  run.lf.lfWeight = (style == 2 || style == 3) ? FW_BOLD : FW_NORMAL;
  run.lf.lfItalic = (style == 1 || style == 3) ? 1 : 0;
  BOOL ok = FALSE;
  UINT size = GetDlgItemInt(h, KV_CF_SIZE, &ok, FALSE);
  if (ok && size > 0 && size < 1000) run.points10 = static_cast<int>(size) * 10;
  if ((run.cf->Flags & CF_LIMITSIZE) && run.cf->nSizeMax >= run.cf->nSizeMin && run.cf->nSizeMin > 0)
    run.points10 = std::clamp(run.points10, run.cf->nSizeMin * 10, run.cf->nSizeMax * 10);
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  run.lf.lfHeight = -MulDiv(run.points10, GetDeviceCaps(dc, LOGPIXELSY), 720);
  DeleteDC(dc);
}

INT_PTR CALLBACK FontProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* run = reinterpret_cast<FontRun*>(GetWindowLongPtrA(h, DWLP_USER));
  if (m == WM_INITDIALOG) {
    run = reinterpret_cast<FontRun*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    for (const auto& f : kv::ui::InstalledFontFamilies()) SendDlgItemMessageA(h, KV_CF_FACE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
    if (run->lf.lfFaceName[0] && SendDlgItemMessageA(h, KV_CF_FACE, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(run->lf.lfFaceName)) < 0)
      SendDlgItemMessageA(h, KV_CF_FACE, CB_SETCURSEL, 0, 0);
    for (const char* s : {"Standard", "Kursiv", "Fett", "Fett Kursiv"}) SendDlgItemMessageA(h, KV_CF_STYLE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    int style = (run->lf.lfWeight >= FW_SEMIBOLD ? 2 : 0) + (run->lf.lfItalic ? 1 : 0);
    SendDlgItemMessageA(h, KV_CF_STYLE, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
    for (int s : kSizes) SendDlgItemMessageA(h, KV_CF_SIZE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(s).c_str()));
    SetDlgItemInt(h, KV_CF_SIZE, static_cast<UINT>(run->points10 / 10), FALSE);
    if ((run->cf->Flags & CF_ENABLEHOOK) && run->cf->lpfnHook) run->cf->lpfnHook(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(run->cf));
    return TRUE;
  }
  if (!run) return FALSE;
  if ((run->cf->Flags & CF_ENABLEHOOK) && run->cf->lpfnHook && run->cf->lpfnHook(h, m, w, l)) return TRUE;
  if (m != WM_COMMAND) return FALSE;
  switch (LOWORD(w)) {
    case IDOK:
      ReadFontChoice(h, *run);
      EndDialog(h, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(h, IDCANCEL); return TRUE;
    default:
      if (HIWORD(w) == CBN_SELCHANGE || HIWORD(w) == CBN_EDITCHANGE) {
        ReadFontChoice(h, *run);
        SetDlgItemTextA(h, KV_CF_SAMPLE, "AaBbÄäÖöÜü");
      }
      return FALSE;
  }
}

}  // namespace

BOOL ChooseFontA(CHOOSEFONTA* cf) {
  if (!cf || !cf->lpLogFont) return FALSE;
  if (kv::ui::DialogService* s = Service())
    if (auto answer = s->ChooseFont(*cf)) return *answer;
  FontRun run{cf, *cf->lpLogFont, cf->iPointSize ? cf->iPointSize : 100};
  if (!(cf->Flags & CF_INITTOLOGFONTSTRUCT)) run.lf = LOGFONTA{}, std::strcpy(run.lf.lfFaceName, "Arial");
  else if (run.lf.lfHeight) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    run.points10 = MulDiv(run.lf.lfHeight < 0 ? -run.lf.lfHeight : run.lf.lfHeight, 720, GetDeviceCaps(dc, LOGPIXELSY));
    DeleteDC(dc);
  }
  kv::ui::DialogTemplate t = BaseTemplate("Schriftart", 230, 130);
  t.items.push_back(Item(0xFFFF, "STATIC", "&Schriftart:", SS_LEFT, 6, 4, 90, 9));
  t.items.push_back(Item(KV_CF_FACE, "COMBOBOX", "", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 6, 14, 100, 90));
  t.items.push_back(Item(0xFFFF, "STATIC", "Schrifts&til:", SS_LEFT, 112, 4, 60, 9));
  t.items.push_back(Item(KV_CF_STYLE, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 112, 14, 60, 70));
  t.items.push_back(Item(0xFFFF, "STATIC", "&Grad:", SS_LEFT, 178, 4, 40, 9));
  t.items.push_back(Item(KV_CF_SIZE, "COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 178, 14, 46, 90));
  t.items.push_back(Item(KV_CF_SAMPLE, "STATIC", "AaBbÄäÖöÜü", SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN, 6, 40, 218, 60));
  t.items.push_back(Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 118, 110, 50, 14));
  t.items.push_back(Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 174, 110, 50, 14));
  if (DialogBoxIndirectParamA(nullptr, &t, cf->hwndOwner, FontProc, reinterpret_cast<LPARAM>(&run)) != IDOK) return FALSE;
  *cf->lpLogFont = run.lf;
  cf->iPointSize = run.points10;
  return TRUE;
}

CFontDialog::CFontDialog(LOGFONTA* initial, DWORD flags, CDC*, CWnd* parent) : CCommonDialog(parent) {
  if (initial) m_lf = *initial;
  m_cf.lStructSize = sizeof m_cf;
  m_cf.lpLogFont = &m_lf;
  m_cf.Flags = flags | (initial ? CF_INITTOLOGFONTSTRUCT : 0);
}

INT_PTR CFontDialog::DoModal() {
  m_cf.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  m_cf.lpLogFont = &m_lf;
  return ChooseFontA(&m_cf) ? IDOK : IDCANCEL;
}

// ---- folder picker -----------------------------------------------------------------------------------------

namespace {

struct FolderRun {
  BROWSEINFOA* bi;
  std::string folder;    // the folder whose sub-folders are listed
  std::string selected;  // the folder picked so far
};

LPITEMIDLIST MakeIdList(const std::string& path) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(path.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, path.c_str(), path.size() + 1);
  return reinterpret_cast<LPITEMIDLIST>(p);
}

void FillFolders(HWND h, FolderRun& run) {
  HWND list = GetDlgItem(h, KV_BF_LIST);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  SetDlgItemTextA(h, KV_BF_PATH, run.folder.c_str());
  std::vector<std::string> dirs;
  if (DIR* d = opendir(run.folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n[0] == '.') continue;
      if (IsDir(Join(run.folder, n))) dirs.push_back(n);
    }
    closedir(d);
  }
  std::sort(dirs.begin(), dirs.end());
  if (run.folder != "/") SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(".."));
  for (const auto& d : dirs) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.c_str()));
}

void Selected(HWND h, FolderRun& run, const std::string& path) {
  run.selected = path;
  if (run.bi->lpfn) {
    LPITEMIDLIST pidl = MakeIdList(path);
    run.bi->lpfn(h, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl), run.bi->lParam);
    CoTaskMemFree(pidl);
  }
}

INT_PTR CALLBACK FolderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* run = reinterpret_cast<FolderRun*>(GetWindowLongPtrA(h, DWLP_USER));
  switch (m) {
    case WM_INITDIALOG:
      run = reinterpret_cast<FolderRun*>(l);
      SetWindowLongPtrA(h, DWLP_USER, l);
      FillFolders(h, *run);
      if (run->bi->lpfn) run->bi->lpfn(h, BFFM_INITIALIZED, 0, run->bi->lParam);
      return TRUE;
    case BFFM_SETSELECTIONA: {
      if (!run || !l) return TRUE;
      std::string p = Normalize(reinterpret_cast<const char*>(l));
      if (IsDir(p)) {
        run->folder = p;
        FillFolders(h, *run);
        Selected(h, *run, p);
      }
      return TRUE;
    }
    case BFFM_SETSTATUSTEXTA:
      SetDlgItemTextA(h, KV_BF_STATUS, reinterpret_cast<const char*>(l));
      return TRUE;
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(h, IDOK), l != 0);
      return TRUE;
    case WM_COMMAND: {
      if (!run) return FALSE;
      int id = LOWORD(w);
      if (id == KV_BF_LIST) {
        int sel = static_cast<int>(SendDlgItemMessageA(h, KV_BF_LIST, LB_GETCURSEL, 0, 0));
        if (sel < 0) return TRUE;
        char text[1024] = {0};
        SendDlgItemMessageA(h, KV_BF_LIST, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
        std::string path = std::strcmp(text, "..") == 0 ? Parent(run->folder) : Join(run->folder, text);
        if (HIWORD(w) == LBN_SELCHANGE) Selected(h, *run, path);
        else if (HIWORD(w) == LBN_DBLCLK) {
          run->folder = path;
          FillFolders(h, *run);
          Selected(h, *run, path);
        }
        return TRUE;
      }
      if (id == IDOK) {
        if (run->selected.empty()) run->selected = run->folder;
        EndDialog(h, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(h, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* bi) {
  if (!bi) return nullptr;
  std::string chosen;
  std::optional<std::string> answer;
  if (kv::ui::DialogService* s = Service()) answer = s->BrowseForFolder(*bi);
  if (answer) {
    chosen = *answer;
  } else {
    kv::ui::DialogTemplate t = BaseTemplate("Ordner suchen", 220, 190);
    t.items.push_back(Item(KV_BF_TITLE, "STATIC", bi->lpszTitle ? bi->lpszTitle : "", SS_LEFT, 6, 4, 208, 18));
    if (bi->ulFlags & BIF_STATUSTEXT) t.items.push_back(Item(KV_BF_STATUS, "STATIC", "", SS_LEFT | SS_NOPREFIX, 6, 24, 208, 9));
    t.items.push_back(Item(KV_BF_PATH, "EDIT", "", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 6, 36, 208, 12));
    t.items.push_back(Item(KV_BF_LIST, "LISTBOX", "", LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 52, 208, 112));
    t.items.push_back(Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 108, 170, 50, 14));
    t.items.push_back(Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 164, 170, 50, 14));
    FolderRun run{bi, Cwd(), ""};
    if (DialogBoxIndirectParamA(nullptr, &t, bi->hwndOwner, FolderProc, reinterpret_cast<LPARAM>(&run)) == IDOK) chosen = run.selected;
  }
  if (chosen.empty()) return nullptr;
  if (bi->pszDisplayName) {
    std::string name = chosen.substr(chosen.find_last_of('/') + 1);
    if (name.empty()) name = chosen;
    std::strncpy(bi->pszDisplayName, name.c_str(), 259);
    bi->pszDisplayName[259] = 0;
  }
  return MakeIdList(chosen);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path) {
  if (!pidl || !path) return FALSE;
  size_t n = std::strlen(pidl->path);
  if (n >= 260) return FALSE;
  std::memcpy(path, pidl->path, n + 1);
  return TRUE;
}

// ---- printer set-up -------------------------------------------------------------------------------------

namespace {

INT_PTR CALLBACK PrintSetupProc(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) {
    SendDlgItemMessageA(h, KV_PS_PRINTER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kv::ui::kPdfPrinterName));
    SendDlgItemMessageA(h, KV_PS_PRINTER, CB_SETCURSEL, 0, 0);
    SetDlgItemTextA(h, KV_PS_FOLDER, kv::ui::GetPdfFolder().c_str());
    return TRUE;
  }
  if (m != WM_COMMAND) return FALSE;
  switch (LOWORD(w)) {
    case KV_PS_BROWSE: {
      BROWSEINFOA bi{};
      bi.hwndOwner = h;
      bi.lpszTitle = "Ordner für die gedruckten Dokumente:";
      if (LPITEMIDLIST chosen = SHBrowseForFolderA(&bi)) {
        char path[MAX_PATH] = {0};
        if (SHGetPathFromIDListA(chosen, path)) SetDlgItemTextA(h, KV_PS_FOLDER, path);
        CoTaskMemFree(chosen);
      }
      return TRUE;
    }
    case IDOK: {
      char folder[MAX_PATH] = {0};
      GetDlgItemTextA(h, KV_PS_FOLDER, folder, sizeof folder);
      if (!IsDir(folder)) {
        MessageBoxA(h, "Der Ordner ist nicht vorhanden.", "Druckereinrichtung", MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(h, KV_PS_FOLDER));
        return TRUE;
      }
      kv::ui::SetPdfFolder(folder);
      EndDialog(h, IDOK);
      return TRUE;
    }
    case IDCANCEL: EndDialog(h, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

BOOL kv::ui::RunPrintSetupDialog(HWND owner) {
  kv::ui::DialogTemplate t = BaseTemplate("Druckereinrichtung", 250, 86);
  t.items.push_back(Item(0xFFFF, "STATIC", "&Name:", SS_LEFT, 8, 10, 40, 9));
  t.items.push_back(Item(KV_PS_PRINTER, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 52, 8, 190, 60));
  t.items.push_back(Item(0xFFFF, "STATIC", "&Ablage:", SS_LEFT, 8, 30, 40, 9));
  t.items.push_back(Item(KV_PS_FOLDER, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 52, 28, 134, 13));
  t.items.push_back(Item(KV_PS_BROWSE, "BUTTON", "&Durchsuchen...", BS_PUSHBUTTON | WS_TABSTOP, 190, 28, 52, 13));
  t.items.push_back(Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 136, 64, 50, 14));
  t.items.push_back(Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 192, 64, 50, 14));
  return DialogBoxIndirectParamA(nullptr, &t, owner, PrintSetupProc, 0) == IDOK ? TRUE : FALSE;
}
