// The groove quantize page, the groove file browser and the define dialog.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "app/framework/userpath.h"
#include "app/undo/command.h"
#include "base/strres.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/groovedlgs.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/notevalues.h"
#include "edit/transforms/quantize.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "platform/win/path.h"

namespace {

using kv::ui::MakeDialogItem;
using P = CEditGrooveQuantizeDlg;
using DD = CGrooveDefineDlg;

constexpr std::uint32_t kGrooveTimebase = 960;
constexpr UINT kModeNames[4] = {16427, 16428, 16429, 16430};
constexpr const char* kModeTexts[4] = {"Nicht ändern", "Quantisierungsauflösung", "Verschieben", "Zeit skalieren"};

std::string Text(UINT id, const char* fallback) { return kv::FindStringResource(nullptr, id).value_or(fallback); }

std::string ItemText(HWND dialog, int id) {
  char text[261] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

bool IsClipboardEntry(const std::string& text) {
  return !text.empty() && kv::path::EqualNoCase(text, GrooveClipboardEntry().GetString());
}

using kv::edit::RegisterTemplate;

UINT PageTemplate() {
  constexpr DWORD kDrop = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kSlider = TBS_VERT | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  RegisterTemplate(P::kTemplateId, WS_CHILD | WS_CAPTION, "Groove-Quantisierung", 270, 170,
                   {MakeDialogItem(0xFFFF, "STATIC", "&Groove-Datei:", SS_LEFT, 7, 9, 60, 9),
                    MakeDialogItem(P::kFileId, "COMBOBOX", "", kDrop, 70, 7, 150, 120),
                    MakeDialogItem(P::kBrowseId, "BUTTON", "&...", kButton, 224, 7, 20, 13),
                    MakeDialogItem(0xFFFF, "STATIC", "Groove-&Muster:", SS_LEFT, 7, 27, 60, 9),
                    MakeDialogItem(P::kGrooveId, "COMBOBOX", "", kDrop, 70, 25, 150, 120),
                    MakeDialogItem(0xFFFF, "STATIC", "&Auflösung:", SS_LEFT, 7, 45, 60, 9),
                    MakeDialogItem(P::kResolutionId, "COMBOBOX", "",
                                   CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 70, 43, 80, 120),
                    MakeDialogItem(0xFFFF, "STATIC", "&Empfindlichkeit:", SS_LEFT, 7, 63, 60, 9),
                    MakeDialogItem(P::kWindowId, "EDIT", "", kEdit, 70, 61, 30, 13),
                    MakeDialogItem(0xFFFF, "STATIC", "%", SS_LEFT, 103, 63, 10, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "&Wenn außerhalb des Fensters:", SS_LEFT, 7, 81, 100, 9),
                    MakeDialogItem(P::kModeId, "COMBOBOX", "", kDrop, 110, 79, 110, 80),
                    MakeDialogItem(P::kNotesOnlyId, "BUTTON", "&Nur Noten, Gesangstext und Audio",
                                   BS_AUTOCHECKBOX | WS_TABSTOP, 7, 97, 160, 10),
                    MakeDialogItem(0xFFFF, "STATIC", "&Zeit", SS_LEFT, 150, 112, 25, 9),
                    MakeDialogItem(P::kTimeSliderId, TRACKBAR_CLASS, "", kSlider, 150, 122, 20, 30),
                    MakeDialogItem(P::kTimeId, "EDIT", "", kEdit, 150, 153, 25, 13),
                    MakeDialogItem(0xFFFF, "STATIC", "&Tondauer", SS_LEFT, 180, 112, 35, 9),
                    MakeDialogItem(P::kDurationSliderId, TRACKBAR_CLASS, "", kSlider, 180, 122, 20, 30),
                    MakeDialogItem(P::kDurationId, "EDIT", "", kEdit, 180, 153, 25, 13),
                    MakeDialogItem(0xFFFF, "STATIC", "T&onstärke", SS_LEFT, 215, 112, 40, 9),
                    MakeDialogItem(P::kVelocitySliderId, TRACKBAR_CLASS, "", kSlider, 215, 122, 20, 30),
                    MakeDialogItem(P::kVelocityId, "EDIT", "", kEdit, 215, 153, 25, 13),
                    MakeDialogItem(1337, "STATIC", "100%", SS_LEFT, 125, 122, 22, 9),
                    MakeDialogItem(1340, "STATIC", "50%", SS_LEFT, 125, 133, 22, 9),
                    MakeDialogItem(1338, "STATIC", "Aus", SS_LEFT, 125, 144, 22, 9),
                    MakeDialogItem(P::kDefineId, "BUTTON", "&Definieren...", kButton, 7, 150, 60, 14)});
  return P::kTemplateId;
}

void RegisterBrowseTemplate() {
  RegisterTemplate(CGrooveBrowseDlg::kTemplateId, WS_CHILD | DS_CONTROL, "", 280, 30,
                   {MakeDialogItem(CGrooveBrowseDlg::kSetDefaultId, "BUTTON", "&Als Standard festlegen",
                                   BS_PUSHBUTTON | WS_TABSTOP, 14, 10, 100, 13),
                    MakeDialogItem(CGrooveBrowseDlg::kGoDefaultId, "BUTTON", "&Gehe zu Standard",
                                   BS_PUSHBUTTON | WS_TABSTOP, 120, 10, 100, 13),
                    // The frame after its buttons, so that it lies under them.
                    MakeDialogItem(0xFFFF, "BUTTON", "Groove-Verzeichnis", BS_GROUPBOX, 7, 0, 266, 27)});
}

UINT DefineTemplate() {
  constexpr DWORD kCombo = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
  kv::edit::RegisterModalTemplate(DD::kTemplateId, "Groove definieren", 250, 150,
                   {MakeDialogItem(0xFFFF, "STATIC", "Quelle:", SS_LEFT, 7, 7, 40, 9),
                    MakeDialogItem(DD::kSourceId, "STATIC", "", SS_LEFT, 50, 7, 190, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Größe:", SS_LEFT, 7, 19, 40, 9),
                    MakeDialogItem(DD::kSizeId, "STATIC", "", SS_LEFT, 50, 19, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Punkte", SS_LEFT, 82, 19, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Länge:", SS_LEFT, 7, 31, 40, 9),
                    MakeDialogItem(DD::kBeatsId, "STATIC", "", SS_LEFT, 50, 31, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Schläge", SS_LEFT, 82, 31, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Auflösung:", SS_LEFT, 7, 43, 40, 9),
                    MakeDialogItem(DD::kTimebaseId, "STATIC", "", SS_LEFT, 50, 43, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "PPQ", SS_LEFT, 82, 43, 30, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "Verzeichnis:", SS_LEFT, 7, 55, 40, 9),
                    MakeDialogItem(DD::kFolderId, "STATIC", "", SS_LEFT, 50, 55, 190, 9),
                    MakeDialogItem(0xFFFF, "STATIC", "&Datei:", SS_LEFT, 7, 71, 40, 9),
                    MakeDialogItem(DD::kFileId, "COMBOBOX", "", kCombo, 50, 69, 190, 100),
                    MakeDialogItem(DD::kTaggedId, "BUTTON", "&Korvanta-Groove-Dateiformat",
                                   BS_AUTOCHECKBOX | WS_TABSTOP, 50, 86, 150, 10),
                    MakeDialogItem(0xFFFF, "STATIC", "&Groove:", SS_LEFT, 7, 103, 40, 9),
                    MakeDialogItem(DD::kNameId, "COMBOBOX", "", kCombo, 50, 101, 190, 100),
                    MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 129, 50, 14),
                    MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 64, 129, 50, 14),
                    MakeDialogItem(DD::kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 121, 129, 50, 14),
                    MakeDialogItem(DD::kDeleteId, "BUTTON", "&Löschen", BS_PUSHBUTTON | WS_TABSTOP, 190, 129, 50, 14)});
  return DD::kTemplateId;
}

void LimitText(HWND dialog, int id, int limit) {
  ::SendMessageA(::GetDlgItem(dialog, id), CB_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

}  // namespace

// ---- the page -----------------------------------------------------------------------------------

CEditGrooveQuantizeDlg::CEditGrooveQuantizeDlg(GrooveQuantizeParamBlock* params, bool audition)
    : CGenPropertyPage(PageTemplate()), m_pParams(params), m_bAudition(audition) {
  AddProperty(-1, &params->resolution);
  AddProperty(kWindowId, &params->window);
  AddProperty(kTimeId, &params->timeStrength);
  AddProperty(kDurationId, &params->durationStrength);
  AddProperty(kVelocityId, &params->velocityStrength);
  AddProperty(-1, &params->mode);
  AddProperty(-1, &params->fileIndex);
  AddProperty(-1, &params->grooveIndex);
  AddProperty(kNotesOnlyId, &params->notesOnly);
  AddProperty(-1, &params->second);
  AddProperty(-1, &params->fileName);
  AddProperty(-1, &params->grooveName);
}

BOOL CEditGrooveQuantizeDlg::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  for (int id : {kTimeSliderId, kDurationSliderId, kVelocitySliderId}) {
    const HWND slider = ::GetDlgItem(m_hWnd, id);
    ::SendMessageA(slider, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageA(slider, TBM_SETRANGEMAX, FALSE, 100);
    ::SendMessageA(slider, TBM_SETTICFREQ, 10, 0);
    ::SendMessageA(slider, TBM_SETLINESIZE, 0, 1);
    ::SendMessageA(slider, TBM_SETPAGESIZE, 0, 10);
  }
  LimitText(m_hWnd, kFileId, 128);
  m_bFilling = true;
  SendDlgItemMessage(kModeId, CB_RESETCONTENT);
  for (int i = 0; i < 4; ++i) {
    SendDlgItemMessage(kModeId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(kModeNames[i], kModeTexts[i]).c_str()));
  }
  SendDlgItemMessage(kModeId, CB_SETCURSEL, static_cast<WPARAM>(std::clamp<int>(m_pParams->mode.m_value, 0, 3)));
  ShowResolution();
  ShowStrengths();
  m_bFilling = false;
  FillLists(false);
  return TRUE;
}

BOOL CEditGrooveQuantizeDlg::OnSetActive() {
  const BOOL result = CGenPropertyPage::OnSetActive();
  UpdateButtons();
  return result;
}

void CEditGrooveQuantizeDlg::FillLists(bool takeSettings) {
  m_bFilling = true;
  const RememberedGroove& remembered = GrooveRemembered();
  const HWND files = ::GetDlgItem(m_hWnd, kFileId);
  GrvListFiles(files, true);
  if (!remembered.file.empty()) {
    const LRESULT at = ::SendMessageA(files, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(remembered.file.c_str()));
    if (at >= 0) ::SendMessageA(files, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  ListGrooves();
  if (!remembered.name.empty()) {
    const HWND grooves = ::GetDlgItem(m_hWnd, kGrooveId);
    const LRESULT at = ::SendMessageA(grooves, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(remembered.name.c_str()));
    if (at >= 0) ::SendMessageA(grooves, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  m_bFilling = false;
  if (takeSettings) {
    TakeGrooveSettings();
  } else {
    // The page keeps the chosen groove loaded, for the audition.
    SetCurrentGroove(LoadChosen());
  }
  UpdateButtons();
}

void CEditGrooveQuantizeDlg::ListGrooves() {
  const std::string file = ItemText(m_hWnd, kFileId);
  const HWND grooves = ::GetDlgItem(m_hWnd, kGrooveId);
  if (IsClipboardEntry(file)) {
    GrvListPatterns(grooves, file.c_str());
  } else {
    CString path;
    GrvMakePath(path, file.c_str());
    GrvListPatterns(grooves, file.empty() ? "" : path.GetString());
  }
}

void CEditGrooveQuantizeDlg::ShowResolution() {
  if (m_pParams->resolution.m_value == 0) m_pParams->resolution.m_value = 240;
  ShowResolutionChoice(this, kResolutionId, m_pParams->resolution.m_value);
}

bool CEditGrooveQuantizeDlg::ReadResolution() {
  m_pParams->resolution.m_value = ReadResolutionChoice(this, kResolutionId);
  return true;
}

void CEditGrooveQuantizeDlg::ShowStrengths() {
  const bool filling = m_bFilling;
  m_bFilling = true;
  for (auto [slider, edit, property] :
       {std::tuple{kTimeSliderId, kTimeId, &m_pParams->timeStrength},
        std::tuple{kDurationSliderId, kDurationId, &m_pParams->durationStrength},
        std::tuple{kVelocitySliderId, kVelocityId, &m_pParams->velocityStrength}}) {
    const int value = std::clamp<int>(property->m_value, 0, 100);
    // The top of the slider is 100 %.
    SendDlgItemMessage(slider, TBM_SETPOS, TRUE, 100 - value);
    SetDlgItemText(edit, std::to_string(value).c_str());
  }
  SetDlgItemText(kWindowId, std::to_string(m_pParams->window.m_value).c_str());
  m_bFilling = filling;
}

CGroove* CEditGrooveQuantizeDlg::LoadChosen() {
  const std::string file = ItemText(m_hWnd, kFileId);
  if (file.empty()) return nullptr;
  if (IsClipboardEntry(file)) {
    ReadResolution();
    return GrooveFromClipboard(m_pParams->resolution.m_value, nullptr);
  }
  CString path;
  GrvMakePath(path, file.c_str());
  return GrvFindGroove(path.GetString(), ItemText(m_hWnd, kGrooveId).c_str(), kGrooveTimebase);
}

void CEditGrooveQuantizeDlg::TakeGrooveSettings() {
  CGroove* groove = LoadChosen();
  // The page keeps the chosen groove loaded, for the audition.
  SetCurrentGroove(groove);
  if (groove == nullptr || (groove->m_flags & CGroove::kSettings) == 0) return;
  m_pParams->resolution.m_value = groove->m_resolution;
  m_pParams->window.m_value = std::clamp<std::int32_t>(groove->m_window, 1, 100);
  m_pParams->mode.m_value = std::clamp<std::int32_t>(groove->m_mode, 0, 3);
  m_pParams->timeStrength.m_value = std::clamp<std::int32_t>(groove->m_timeStrength, 0, 100);
  m_pParams->durationStrength.m_value = std::clamp<std::int32_t>(groove->m_durationStrength, 0, 100);
  m_pParams->velocityStrength.m_value = std::clamp<std::int32_t>(groove->m_velocityStrength, 0, 100);
  ShowResolution();
  SendDlgItemMessage(kModeId, CB_SETCURSEL, static_cast<WPARAM>(m_pParams->mode.m_value));
  ShowStrengths();
}

void CEditGrooveQuantizeDlg::UpdateButtons() {
  const bool any = SendDlgItemMessage(kFileId, CB_GETCOUNT) > 0;
  if (CWnd* define = GetDlgItem(kDefineId)) define->EnableWindow(any ? TRUE : FALSE);
  for (CWnd* up = GetParent(); up != nullptr; up = up->GetParent()) {
    if (CWnd* ok = up->GetDlgItem(IDOK)) {
      ok->EnableWindow(any ? TRUE : FALSE);
      if (CWnd* audition = up->GetDlgItem(CCommand::kAuditionButtonId)) audition->EnableWindow(any && m_bAudition ? TRUE : FALSE);
      break;
    }
  }
}

void CEditGrooveQuantizeDlg::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  if (GetDlgItem(kResolutionId) == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    ShowResolution();
    SendDlgItemMessage(kModeId, CB_SETCURSEL, static_cast<WPARAM>(std::clamp<int>(m_pParams->mode.m_value, 0, 3)));
    ShowStrengths();
    return;
  }
  ReadResolution();
  m_pParams->mode.m_value = std::max<int>(0, static_cast<int>(SendDlgItemMessage(kModeId, CB_GETCURSEL)));
  m_pParams->fileIndex.m_value = static_cast<std::int32_t>(SendDlgItemMessage(kFileId, CB_GETCURSEL));
  m_pParams->grooveIndex.m_value = static_cast<std::int32_t>(SendDlgItemMessage(kGrooveId, CB_GETCURSEL));
  const std::string file = ItemText(m_hWnd, kFileId), name = ItemText(m_hWnd, kGrooveId);
  m_pParams->fileName.m_text = file.c_str();
  m_pParams->grooveName.m_text = name.c_str();
  RememberedGroove& remembered = GrooveRemembered();
  // The clipboard entry clears both, so that the clipboard is used.
  remembered.file = IsClipboardEntry(file) ? std::string() : file;
  remembered.name = IsClipboardEntry(file) ? std::string() : name;
}

BOOL CEditGrooveQuantizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (!m_bFilling) {
    if (code == CBN_SELCHANGE && id == kFileId) {
      ListGrooves();
      TakeGrooveSettings();
      UpdateButtons();
      return TRUE;
    }
    if (code == CBN_SELCHANGE && id == kGrooveId) {
      TakeGrooveSettings();
      return TRUE;
    }
    if (code == EN_CHANGE && (id == kTimeId || id == kDurationId || id == kVelocityId)) {
      CPropInt* property = id == kTimeId       ? &m_pParams->timeStrength
                           : id == kDurationId ? &m_pParams->durationStrength
                                               : &m_pParams->velocityStrength;
      const int value = std::clamp<int>(static_cast<int>(std::strtol(ItemText(m_hWnd, id).c_str(), nullptr, 10)), 0, 100);
      property->m_value = value;
      SendDlgItemMessage(id - 1, TBM_SETPOS, TRUE, 100 - value);
      return TRUE;
    }
    if (code == BN_CLICKED && id == kBrowseId) {
      Browse();
      return TRUE;
    }
    if (code == BN_CLICKED && id == kDefineId) {
      Define();
      return TRUE;
    }
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CEditGrooveQuantizeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VSCROLL && lParam != 0) {
    const HWND slider = reinterpret_cast<HWND>(lParam);
    const int id = ::GetDlgCtrlID(slider);
    if (id == kTimeSliderId || id == kDurationSliderId || id == kVelocitySliderId) {
      const int position = static_cast<int>(::SendMessageA(slider, TBM_GETPOS, 0, 0));
      SetDlgItemText(id + 1, std::to_string(std::clamp(100 - position, 0, 100)).c_str());
      return 0;
    }
  }
  return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

void CEditGrooveQuantizeDlg::Browse() {
  CGrooveBrowseDlg dialog(this);
  if (dialog.DoModal() != IDOK) return;
  RememberedGroove& remembered = GrooveRemembered();
  if (dialog.m_bGoToDefault) {
    GrooveFolder().SetWorkingPath(GrooveFolder().GetStoredPath().GetString());
    remembered.file.clear();
  } else {
    const std::string chosen = dialog.m_path;
    GrooveFolder().SetWorkingPath(kv::path::FolderOf(chosen).c_str());
    remembered.file = kv::path::FileNameOf(chosen);
  }
  FillLists(true);
  if (CWnd* files = GetDlgItem(kFileId)) files->SetFocus();
}

void CEditGrooveQuantizeDlg::Define() {
  CGroove* groove = LoadChosen();
  if (groove == nullptr) return;
  std::unique_ptr<CGroove, void (*)(CGroove*)> held(groove, &CGroove::Free);
  ReadResolution();
  const GrooveQuantizeParamBlock& p = *m_pParams;
  groove->m_flags |= CGroove::kSettings;
  groove->m_resolution = p.resolution.m_value;
  groove->m_window = std::clamp<int>(static_cast<int>(std::strtol(ItemText(m_hWnd, kWindowId).c_str(), nullptr, 10)), 1, 100);
  groove->m_mode = std::max<int>(0, static_cast<int>(SendDlgItemMessage(kModeId, CB_GETCURSEL)));
  groove->m_timeStrength = p.timeStrength.m_value;
  groove->m_durationStrength = p.durationStrength.m_value;
  groove->m_velocityStrength = p.velocityStrength.m_value;
  const bool changed = RunGrooveDefine(groove, ItemText(m_hWnd, kFileId).c_str(), this);
  if (!changed) return;
  for (CWnd* up = GetParent(); up != nullptr; up = up->GetParent()) {
    if (CWnd* cancel = up->GetDlgItem(IDCANCEL)) {
      cancel->SetWindowText(Text(16581, "Schließen").c_str());
      break;
    }
  }
  FillLists(false);
}

// ---- the browse dialog --------------------------------------------------------------------------

namespace {

CGrooveBrowseDlg*& RunningBrowse() {
  static CGrooveBrowseDlg* running = nullptr;
  return running;
}

UINT_PTR BrowseHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  CGrooveBrowseDlg* browse = RunningBrowse();
  if (message != WM_COMMAND || browse == nullptr || HIWORD(wParam) != BN_CLICKED) return 0;
  if (LOWORD(wParam) == CGrooveBrowseDlg::kSetDefaultId) {
    char folder[1024] = {};
    ::SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder));
    folder[sizeof folder - 1] = 0;
    if (folder[0] != 0) GrooveFolder().SetPath(folder, TRUE);
    return 1;
  }
  if (LOWORD(wParam) == CGrooveBrowseDlg::kGoDefaultId) {
    // The mark is what counts: the dialog ends without asking for a file.
    browse->m_bGoToDefault = true;
    // The frame's controls live in the file dialog itself.
    ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return 1;
  }
  return 0;
}

}  // namespace

CGrooveBrowseDlg::CGrooveBrowseDlg(CWnd* parent) : m_pParent(parent) {}

INT_PTR CGrooveBrowseDlg::DoModal() {
  RegisterBrowseTemplate();
  m_bGoToDefault = false;
  std::string filter = Text(17009, "Groove^*.grv");
  std::replace(filter.begin(), filter.end(), '^', '\0');
  filter.push_back('\0');
  filter.push_back('\0');
  const std::string title = Text(17031, "Groove-Datei öffnen");
  const std::string extension = Text(17032, "grv");
  const std::string folder = GrooveFolder().GetWorkingPath().GetString();
  std::vector<char> file(1024, 0);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : nullptr;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = extension.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY;
  ofn.lpfnHook = BrowseHook;
  ofn.lpTemplateName = MAKEINTRESOURCEA(kTemplateId);
  RunningBrowse() = this;
  const BOOL chosen = GetOpenFileNameA(&ofn);
  RunningBrowse() = nullptr;
  if (m_bGoToDefault) return IDOK;
  if (!chosen) return IDCANCEL;
  m_path = file.data();
  return IDOK;
}

// ---- the define dialog --------------------------------------------------------------------------

CGrooveDefineDlg::CGrooveDefineDlg(CGroove* groove, const char* source, CWnd* parent)
    : CDialog(DefineTemplate(), parent), m_pGroove(groove), m_source(source != nullptr ? source : "") {}

BOOL CGrooveDefineDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(kSourceId, m_source.c_str());
  SetDlgItemText(kSizeId, std::to_string(static_cast<long>(m_pGroove->m_stepCount) - 1).c_str());
  SetDlgItemText(kBeatsId, std::to_string(static_cast<long>(m_pGroove->m_beats)).c_str());
  SetDlgItemText(kTimebaseId, std::to_string(static_cast<long>(m_pGroove->m_timebase)).c_str());
  SetDlgItemText(kFolderId, GrooveFolder().GetWorkingPath().GetString());
  LimitText(m_hWnd, kFileId, 128);
  LimitText(m_hWnd, kNameId, 128);
  CheckDlgButton(kTaggedId, m_bTagged ? BST_CHECKED : BST_UNCHECKED);
  FillLists();
  return TRUE;
}

void CGrooveDefineDlg::FillLists() {
  const RememberedGroove& remembered = GrooveRemembered();
  const HWND files = ::GetDlgItem(m_hWnd, kFileId);
  if (!remembered.file.empty()) ::SetWindowTextA(files, remembered.file.c_str());
  GrvListFiles(files, false);
  if (SendDlgItemMessage(kFileId, CB_GETCURSEL) < 0 && !remembered.file.empty()) {
    ::SetWindowTextA(files, remembered.file.c_str());
  }
  ListNames();
  if (!remembered.name.empty()) ::SetWindowTextA(::GetDlgItem(m_hWnd, kNameId), remembered.name.c_str());
  UpdateState();
}

void CGrooveDefineDlg::ListNames() {
  const std::string file = ItemText(m_hWnd, kFileId);
  CString path;
  GrvMakePath(path, file.c_str());
  const std::string name = ItemText(m_hWnd, kNameId);
  GrvListPatterns(::GetDlgItem(m_hWnd, kNameId), file.empty() ? "" : path.GetString());
  // A typed name stays while the list changes under it.
  if (SendDlgItemMessage(kNameId, CB_GETCOUNT) == 0) SetDlgItemText(kNameId, name.c_str());
}

void CGrooveDefineDlg::UpdateState() {
  const std::string file = ItemText(m_hWnd, kFileId), name = ItemText(m_hWnd, kNameId);
  bool exists = false, tagged = false, hasName = false;
  if (!file.empty()) {
    CString path;
    GrvMakePath(path, file.c_str());
    GrvFileInfo(path.GetString(), name.c_str(), &exists, &tagged, &hasName);
  }
  CWnd* format = GetDlgItem(kTaggedId);
  if (exists) {
    CheckDlgButton(kTaggedId, tagged ? BST_CHECKED : BST_UNCHECKED);
    m_bTagged = tagged;
  }
  if (format != nullptr) format->EnableWindow(exists ? FALSE : TRUE);
  m_bExists = hasName;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!file.empty() && !name.empty() ? TRUE : FALSE);
  if (CWnd* remove = GetDlgItem(kDeleteId)) remove->EnableWindow(hasName ? TRUE : FALSE);
}

BOOL CGrooveDefineDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kFileId && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
    if (code == CBN_SELCHANGE) {
      const LRESULT at = SendDlgItemMessage(kFileId, CB_GETCURSEL);
      char text[261] = {};
      if (at >= 0) SendDlgItemMessage(kFileId, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
      SetDlgItemText(kFileId, text);
    }
    ListNames();
    UpdateState();
    return TRUE;
  }
  if (id == kNameId && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
    if (code == CBN_SELCHANGE) {
      const LRESULT at = SendDlgItemMessage(kNameId, CB_GETCURSEL);
      char text[261] = {};
      if (at >= 0) SendDlgItemMessage(kNameId, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
      SetDlgItemText(kNameId, text);
    }
    UpdateState();
    return TRUE;
  }
  if (id == kTaggedId && code == BN_CLICKED) {
    m_bTagged = IsDlgButtonChecked(kTaggedId) == BST_CHECKED;
    return TRUE;
  }
  if (id == kDeleteId && code == BN_CLICKED) {
    if (AfxMessageBox(Text(16425, "Groove löschen?").c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
      CString path;
      GrvMakePath(path, ItemText(m_hWnd, kFileId).c_str());
      const std::string name = ItemText(m_hWnd, kNameId);
      if (GrvDeleteGroove(path.GetString(), name.c_str())) m_bChanged = true;
      ListNames();
      UpdateState();
    }
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CGrooveDefineDlg::OnOK() {
  const std::string file = ItemText(m_hWnd, kFileId), name = ItemText(m_hWnd, kNameId);
  if (file.empty() || name.empty()) return;
  m_bTagged = IsDlgButtonChecked(kTaggedId) == BST_CHECKED;
  if (!m_bTagged && !GrvCheckLegacyFit(m_pGroove)) return;
  UpdateState();
  if (m_bExists && AfxMessageBox(Text(16424, "Existierenden Groove ersetzen?").c_str(), MB_OKCANCEL | MB_ICONQUESTION) !=
                       IDOK) {
    return;
  }
  RememberedGroove& remembered = GrooveRemembered();
  // Remembered as the lists show it, with the extension the file gets.
  remembered.file = GrvEntryName(file.c_str());
  remembered.name = name;
  CDialog::OnOK();
}

bool RunGrooveDefine(CGroove* groove, const char* source, CWnd* parent) {
  if (groove == nullptr) return false;
  CGrooveDefineDlg dialog(groove, source, parent);
  bool changed = false;
  if (dialog.DoModal() == IDOK) {
    const RememberedGroove& remembered = GrooveRemembered();
    groove->m_name = remembered.name;
    CString path;
    GrvMakePath(path, remembered.file.c_str());
    changed = GrvSaveGroove(path.GetString(), groove, dialog.m_bTagged);
  }
  return changed || dialog.m_bChanged;
}
