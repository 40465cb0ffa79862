#include "app/views/screencolorsdlg.h"

#include <cstdlib>
#include <memory>

#include "app/controls/colorswatch.h"
#include "app/dialogs/smalldlgs.h"
#include "app/properties/gendialog.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"

BOOL CScreenColorsDlg::s_bSaveColors = TRUE;
CString CScreenColorsDlg::s_strPictureFolder;

namespace {

// The colours dialog that a picker now open reports to.
CScreenColorsDlg* g_pickerOwner = nullptr;

CColorSwatch* SwatchOf(const CWnd* dialog) { return CColorSwatch::Of(dialog, CScreenColorsDlg::kSwatch); }

void RegisterTemplate() {
  using D = CScreenColorsDlg;
  std::vector<kv::ui::DialogItemTemplate> items{
      MakeDialogItem(D::kList, "LISTBOX", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 170, 150),
      MakeDialogItem(D::kSwatch, "STATIC", "", SS_LEFT | WS_BORDER, 185, 7, 60, 20),
      MakeDialogItem(D::kPick, "BUTTON", "F&arbe wählen", BS_PUSHBUTTON | WS_TABSTOP, 250, 7, 60, 14),
      MakeDialogItem(D::kSourceFirst + 0, "BUTTON", "Fenster&hintergrund", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 185, 32, 125, 10),
      MakeDialogItem(D::kSourceFirst + 1, "BUTTON", "Fenster&text", BS_AUTORADIOBUTTON, 185, 44, 125, 10),
      MakeDialogItem(D::kSourceFirst + 2, "BUTTON", "Sch&altfläche", BS_AUTORADIOBUTTON, 185, 56, 125, 10),
      MakeDialogItem(D::kSourceFirst + 3, "BUTTON", "Schaltflächen&text", BS_AUTORADIOBUTTON, 185, 68, 125, 10),
      MakeDialogItem(D::kSourceFirst + 4, "BUTTON", "Schaltflächen&hervorhebung", BS_AUTORADIOBUTTON, 185, 80, 125, 10),
      MakeDialogItem(D::kSourceFirst + 5, "BUTTON", "Schaltflächen&schatten", BS_AUTORADIOBUTTON, 185, 92, 125, 10),
      MakeDialogItem(D::kSourceSpecial, "BUTTON", "Spezielle &Farbe verwenden", BS_AUTORADIOBUTTON, 185, 104, 125, 10),
      MakeDialogItem(D::kWallStandard, "BUTTON", "&Standard", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 185, 122, 60, 10),
      MakeDialogItem(D::kWallNone, "BUTTON", "&Keins", BS_AUTORADIOBUTTON, 185, 134, 60, 10),
      MakeDialogItem(D::kWallOwn, "BUTTON", "&Eigenes...", BS_AUTORADIOBUTTON, 185, 146, 60, 10),
      MakeDialogItem(D::kWallBrowse, "BUTTON", "...", BS_PUSHBUTTON, 250, 146, 16, 12),
      MakeDialogItem(D::kSave, "BUTTON", "&Änderungen für nächste Sitzung speichern", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 162, 200, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 130, 178, 55, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 190, 178, 55, 14),
      MakeDialogItem(D::kDefaults, "BUTTON", "Standard&werte", BS_PUSHBUTTON | WS_TABSTOP, 250, 178, 60, 14)};
  RegisterDialogTemplateOnce(D::kTemplateId, "Farben", 317, 199, std::move(items));
}

// Follows the picker's red, green and blue fields while the colours dialog is up.
UINT_PTR PickerHook(HWND picker, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_COMMAND || HIWORD(wParam) != EN_CHANGE || g_pickerOwner == nullptr) return 0;
  const int id = LOWORD(wParam);
  if (id < KV_CC_RED || id > KV_CC_BLUE) return 0;
  char text[32] = {};
  ::GetDlgItemTextA(picker, id, text, sizeof text);
  g_pickerOwner->OnPickerChannel(id - KV_CC_RED, text);
  return 0;
}

}  // namespace

CScreenColorsDlg::CScreenColorsDlg(CWnd* parent) : CDialog((RegisterTemplate(), kTemplateId), parent) {
  for (int i = 0; i < kScreenColorCount; ++i) m_saved[i] = GetScreenColorTable()[i].color;
}

BOOL CScreenColorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, kList);
  for (int i = 0; i < kScreenColorCount; ++i) ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetScreenColorName(i)));
  ::SendMessageA(list, LB_SETCURSEL, 0, 0);
  CColorSwatch::Attach(this, kSwatch);
  CheckDlgButton(kSave, s_bSaveColors ? BST_CHECKED : BST_UNCHECKED);
  m_wallpaperMode.Set(static_cast<CWallpaper::Mode>(GetWallpaperMode()));
  CheckRadioButton(kWallStandard, kWallOwn, kWallStandard + m_wallpaperMode.Get());
  ::ShowWindow(::GetDlgItem(m_hWnd, kWallBrowse), SW_HIDE);
  m_bInitialised = true;
  ShowEntry();
  return TRUE;
}

int CScreenColorsDlg::GetCurrentEntry() const {
  const int sel = static_cast<int>(::SendMessageA(::GetDlgItem(m_hWnd, kList), LB_GETCURSEL, 0, 0));
  return sel >= 0 && sel < kScreenColorCount ? sel : -1;
}

void CScreenColorsDlg::SelectEntry(int index) {
  ::SendMessageA(::GetDlgItem(m_hWnd, kList), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowEntry();
}

void CScreenColorsDlg::ShowEntry() {
  const int entry = GetCurrentEntry();
  if (entry < 0) return;
  const DWORD word = GetScreenColorTable()[entry].color;
  const DWORD nibble = word >> 28;
  const bool marker = (word & 0x0FFFFFFF) == 0 && nibble >= 1 && nibble <= 6;
  m_source.Set(static_cast<EScreen>(marker ? nibble - 1 : kSpecial));
  CheckRadioButton(kSourceFirst, kSourceSpecial, kSourceFirst + m_source.Get());
  if (CColorSwatch* swatch = SwatchOf(this)) {
    swatch->m_colour = ResolveColor(word);
    swatch->Invalidate();
  }
}

void CScreenColorsDlg::SetSource(int radio) {
  const int entry = GetCurrentEntry();
  if (entry < 0) return;
  DWORD& word = GetScreenColorTable()[entry].color;
  // A colour of its own freezes what the entry shows now.
  word = radio == kSourceSpecial ? ResolveColor(word) : static_cast<DWORD>(radio - kSourceFirst + 1) << 28;
  ShowEntry();
  RefreshScreenColors();
}

void CScreenColorsDlg::OnPickerChannel(int channel, const char* text) {
  const int entry = GetCurrentEntry();
  if (!m_bInitialised || entry < 0 || channel < 0 || channel > 2 || text == nullptr) return;
  const long value = std::clamp(std::strtol(text, nullptr, 10), 0L, 255L);
  DWORD colour = ResolveColor(GetScreenColorTable()[entry].color);
  const int shift = 8 * channel;
  colour = (colour & ~(0xFFu << shift)) | (static_cast<DWORD>(value) << shift);
  GetScreenColorTable()[entry].color = colour;
  if (CColorSwatch* swatch = SwatchOf(this)) swatch->m_colour = colour;
  PostMessage(WM_COMMAND, kPickerChanged, 0);
}

void CScreenColorsDlg::PickColor() {
  const int entry = GetCurrentEntry();
  if (entry < 0) return;
  const DWORD before = GetScreenColorTable()[entry].color;
  COLORREF custom[16] = {};
  LoadCustomColors(custom, 16);
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = m_hWnd;
  cc.rgbResult = ResolveColor(before);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK | CC_ANYCOLOR;
  cc.lpfnHook = PickerHook;
  CScreenColorsDlg* outer = g_pickerOwner;
  g_pickerOwner = this;
  const BOOL ok = ::ChooseColorA(&cc);
  g_pickerOwner = outer;
  KillTimer(kRefreshTimer);
  GetScreenColorTable()[entry].color = ok ? cc.rgbResult : before;
  SaveCustomColors(custom, 16);
  ShowEntry();
  RefreshScreenColors();
}

void CScreenColorsDlg::ResetDefaults() {
  ResetScreenColorsToDefaults();
  ShowEntry();
  ::InvalidateRect(::GetDlgItem(m_hWnd, kList), nullptr, TRUE);
  RefreshScreenColors();
}

void CScreenColorsDlg::WallpaperChosen(int radio) {
  CheckRadioButton(kWallStandard, kWallOwn, radio);
  m_wallpaperMode.Set(static_cast<CWallpaper::Mode>(radio - kWallStandard));
  SetDlgItemText(IDCANCEL, "Schließen");
}

void CScreenColorsDlg::ChooseWallpaperFile() {
  if (m_nBrowsing > 0) return;
  ++m_nBrowsing;
  char path[4096] = {};
  std::string filter = "Bitmap^*.BMP;*.DIB^";
  for (char& c : filter)
    if (c == '^') c = '\0';
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrTitle = "Hintergrund-Bitmap";
  ofn.lpstrInitialDir = s_strPictureFolder.IsEmpty() ? nullptr : static_cast<LPCSTR>(s_strPictureFolder);
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER;
  if (::GetOpenFileNameA(&ofn)) {
    SetWallpaper(CWallpaper::kFile, path);
    std::string folder = path;
    const size_t slash = folder.find_last_of("/\\");
    s_strPictureFolder = slash == std::string::npos ? "" : folder.substr(0, slash).c_str();
    WallpaperChosen(kWallOwn);
  } else {
    const int radio = kWallStandard + m_wallpaperMode.Get();
    CheckRadioButton(kWallStandard, kWallOwn, radio);
    if (CWnd* w = GetDlgItem(radio)) w->SetFocus();
  }
  --m_nBrowsing;
}

BOOL CScreenColorsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == static_cast<int>(kPickerChanged) && lParam == 0) {
    SetTimer(kRefreshTimer, 500);
    return TRUE;
  }
  if (id == kList) {
    if (code == LBN_SELCHANGE) ShowEntry();
    if (code == LBN_DBLCLK) OnOK();
    return TRUE;
  }
  if (code == BN_CLICKED) {
    if (id >= kSourceFirst && id <= kSourceSpecial) {
      SetSource(id);
      return TRUE;
    }
    switch (id) {
      case kPick: PickColor(); return TRUE;
      case kDefaults: ResetDefaults(); return TRUE;
      case kWallStandard:
      case kWallNone:
        SetWallpaper(id - kWallStandard, nullptr);
        WallpaperChosen(id);
        return TRUE;
      case kWallOwn: ChooseWallpaperFile(); return TRUE;
      case kWallBrowse: ChooseWallpaperFile(); return TRUE;
      case kSave: s_bSaveColors = IsDlgButtonChecked(kSave) == BST_CHECKED; return TRUE;
      default: break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CScreenColorsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kRefreshTimer) {
    KillTimer(kRefreshTimer);
    if (CColorSwatch* swatch = SwatchOf(this)) swatch->Invalidate();
    RefreshScreenColors();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CScreenColorsDlg::RestoreColors() {
  for (int i = 0; i < kScreenColorCount; ++i) GetScreenColorTable()[i].color = m_saved[i];
  RefreshScreenColors();
}

void CScreenColorsDlg::OnOK() {
  s_bSaveColors = IsDlgButtonChecked(kSave) == BST_CHECKED;
  if (s_bSaveColors) SaveScreenColors();
  CDialog::OnOK();
}

void CScreenColorsDlg::OnCancel() {
  RestoreColors();
  CDialog::OnCancel();
}

INT_PTR RunScreenColorsDialog(CWnd* parent) {
  CScreenColorsDlg dlg(parent);
  return dlg.DoModal();
}
