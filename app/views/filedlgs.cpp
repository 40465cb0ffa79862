#include "app/views/filedlgs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/activeseq.h"
#include "app/framework/basedoc.h"
#include "app/framework/dialogpainter.h"
#include "app/framework/userpath.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/resource.h"

namespace kv::files {

namespace {
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
// Positions of the two MIDI file types in the type list.
constexpr int kMidiFormat0 = 3;
constexpr int kMidiFormat1 = 4;
constexpr const char* kSaveTypes[] = {".kvp", ".kvt", ".kvb", ".mid", ".mid", ".rmi", ".rmi", ".stp", ".sgp", ".kar"};
}  // namespace

void ApplyFileExtension(CString& path, const char* extension, bool replace) {
  static constexpr const char* kKnown[] = {".kvp", ".kvt", ".kvb", ".mid", ".rmi", ".stp",
                                           ".sgp", ".kar", ".kvw", ".kvn", ".tpl"};
  std::string p = path.GetString();
  const size_t dot = p.rfind('.');
  const size_t slash = p.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string_view current = std::string_view(p).substr(dot);
    for (const char* known : kKnown) {
      if (EqualNoCase(current, known)) {
        if (replace) path = (p.substr(0, dot) + extension).c_str();
        return;
      }
    }
  }
  path += extension;
}

const char* SaveTypeExtension(int position) {
  return position >= 0 && position < static_cast<int>(std::size(kSaveTypes)) ? kSaveTypes[position] : ".kvp";
}

int SaveTypeOfExtension(const std::string& extension) {
  static constexpr std::pair<const char*, int> kTypes[] = {{".kvp", 0}, {".kvt", 1}, {".kvb", 2}, {".mid", 3},
                                                           {".rmi", 6}, {".stp", 7}, {".sgp", 8}, {".kar", 9}};
  for (const auto& [ext, position] : kTypes) {
    if (extension == ext) return position;
  }
  return -1;
}

int SaveTypeOfTypedExtension(const std::string& extension, const CSeq* seq) {
  const int position = SaveTypeOfExtension(extension);
  if (position != kMidiFormat0 || seq == nullptr) return position;
  switch (seq->GetLoadFormat()) {
    case CSeq::kFormatMidi0:
    case CSeq::kFormatRiffMidi0:
      return kMidiFormat0;
    case CSeq::kFormatMidi1:
    case CSeq::kFormatRiffMidi1:
      return kMidiFormat1;
    default:
      break;
  }
  int tracks = 0;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    seq->m_tracks.GetEntryAt(i, &index, &track);
    if (track != nullptr && index < CTrack::kHiddenIndex) ++tracks;
  }
  return tracks > 1 ? kMidiFormat1 : kMidiFormat0;
}

int& OpenFilterIndex() {
  static int index = 0;
  return index;
}
int& OpenFolderEntry() {
  static int entry = 0;
  return entry;
}

}  // namespace kv::files

namespace {

CString UserFolder(const char* name) { return CUserPath(0, name, nullptr).GetWorkingPath(); }

// A string of the table with '^' standing for the separators of a filter.
std::string Filter(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  std::string filter = text.IsEmpty() ? fallback : text.GetString();
  std::replace(filter.begin(), filter.end(), '^', '|');
  return filter + "||";
}

std::string Text(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? fallback : text.GetString();
}

CSeq*& RememberedSeq() {
  static CSeq* seq = nullptr;
  return seq;
}
CFileSaveDlg::OptionsRunner& Options() {
  static CFileSaveDlg::OptionsRunner runner;
  return runner;
}

// The installed marking dialog, else the MIDI file options on the sequence.
BOOL RunOptions(CSeq* seq, CWnd* parent) {
  if (Options()) return Options()(seq, parent);
  if (seq == nullptr) return FALSE;
  CMarkMidiDlg dialog(parent);
  dialog.SetMark(seq->GetMediaPlayerMark() != 0 ? TRUE : FALSE);
  if (dialog.DoModal() != IDOK) return FALSE;
  seq->SetMediaPlayerMark(dialog.GetMark());
  return TRUE;
}

void RegisterChildTemplates() {
  // The label is longer than those above it, so the list starts further right and reaches the
  // buttons' right edge to show its entries whole; the row keeps a margin below it.
  RegisterDialogTemplateOnce(CFileOpenDlg::kChildTemplateId, "", 280, 26,
                             {MakeDialogItem(0xFFFF, "STATIC", "&Gehe zu Ordner:", SS_LEFT, 7, 6, 68, 10),
                              MakeDialogItem(CFileOpenDlg::kFolderListId, "COMBOBOX", "",
                                             CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 78, 4, 197, 60)});
  RegisterDialogTemplateOnce(CFileSaveDlg::kChildTemplateId, "", 280, 20,
                             {MakeDialogItem(CFileSaveDlg::kOptionsId, "BUTTON", "", BS_PUSHBUTTON | WS_TABSTOP, 225, 2,
                                             50, 14)});
  RegisterDialogTemplateOnce(CFileNewDlg::kTemplateId, "Neue Projektdatei", 186, 120,
                             {MakeDialogItem(CFileNewDlg::kListId, "LISTBOX", "",
                                             LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                                             7, 7, 115, 106),
                              MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 24, 50, 14)});
}

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// ---- new project from a template ----

CFileNewDlg::CFileNewDlg(CWnd* parent) : CGenDialog((RegisterChildTemplates(), kTemplateId), parent) {}

BOOL CFileNewDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  const std::string folder = UserFolder("TplFolder").GetString();
  std::vector<std::string> names;
  for (const std::string pattern : {Text(17456, "*.KVT"), Text(16718, "*.tpl")}) {
    const std::string extension = pattern.substr(pattern.find('.'));
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string file = it->path().filename().string();
      // Folders and hidden files are no templates.
      if (file.empty() || file[0] == '.' || it->is_directory(error)) continue;
      if (file.size() <= extension.size()) continue;
      const std::string ending = file.substr(file.size() - extension.size());
      if (!std::equal(ending.begin(), ending.end(), extension.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        continue;
      }
      const std::string name = file.substr(0, file.size() - extension.size());
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  const std::string normal = Text(16643, "Normal");
  if (std::find(names.begin(), names.end(), normal) == names.end()) names.push_back(normal);
  HWND list = ::GetDlgItem(m_hWnd, kListId);
  for (const std::string& name : names) ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(normal.c_str()));
  if (names.size() == 1) {
    m_strName = names.front().c_str();
    EndDialog(IDOK);
  }
  return TRUE;
}

void CFileNewDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_LBString(dx, kListId, m_strName);
}

BOOL CFileNewDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_DBLCLK) {
    OnOK();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- open ----

CFileOpenDlg::CFileOpenDlg(LPCSTR fileName, CWnd* parent)
    : CFileDialog(TRUE, Text(17460, ".kvp").substr(1).c_str(), fileName,
                  OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_SHOWHELP |
                      OFN_ENABLETEMPLATE,
                  Filter(18357,
                         "Alle Korvanta^*.kvp;*.kvw;*.mid;*.mff;*.rmi;*.kvb;*.kvn^Korvanta-Projekt^*.kvp;*.kvw^"
                         "Korvanta-Schablone^*.kvt;*.tpl^Korvanta-Bundle^*.kvb;*.kvn^MIDI-Datei^*.mid;*.mff^"
                         "RIFF-MIDI-Datei^*.rmi")
                      .c_str(),
                  parent) {
  RegisterChildTemplates();
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(kChildTemplateId);
  m_ofn.nFilterIndex = static_cast<DWORD>(kv::files::OpenFilterIndex());
  m_initialDir = UserFolder(kv::files::OpenFolderEntry() == 1 ? "TplFolder" : "WorkFolder").GetString();
  m_ofn.lpstrInitialDir = m_initialDir.c_str();
  m_nIDHelp = kHelpId;
}

void CFileOpenDlg::OnInitDone() {
  CenterWindow();
  m_folders = {UserFolder("WorkFolder").GetString(), UserFolder("TplFolder").GetString()};
  const std::string texts[] = {Text(17139, "Projektdateien (.KVP,.KVB,.KVW,.MID,.KVN)"),
                               Text(17206, "Schablonen (.KVT,.TPL)")};
  HWND list = ::GetDlgItem(m_hWnd, kFolderListId);
  for (int i = 0; i < 2; ++i) {
    const auto at = ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i].c_str()));
    ::SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(kv::files::OpenFolderEntry() == 1 ? 1 : 0), 0);
}

BOOL CFileOpenDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kFolderListId && HIWORD(wParam) == CBN_SELCHANGE) {
    HWND list = ::GetDlgItem(m_hWnd, kFolderListId);
    const auto selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected < 0) return TRUE;
    const auto entry = static_cast<int>(::SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
    if (entry < 0 || entry >= static_cast<int>(m_folders.size())) return TRUE;
    kv::files::OpenFolderEntry() = entry;
    const std::string& folder = m_folders[static_cast<size_t>(entry)];
    if (folder != GetFolderPath().GetString()) {
      // The name field takes the folder and the dialog goes there as on Enter.
      ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, folder.c_str());
      ::SendDlgItemMessageA(m_hWnd, KV_FD_FILENAME, EM_SETSEL, 0, -1);
      m_bJumped = TRUE;
      PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
    }
    return TRUE;
  }
  return CFileDialog::OnCommand(wParam, lParam);
}

void CFileOpenDlg::OnFolderChange() {
  if (!m_bJumped) return;
  m_bJumped = FALSE;
  ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, "");
  ::SetFocus(::GetDlgItem(m_hWnd, kFolderListId));
}

BOOL CFileOpenDlg::OnFileNameOK() {
  kv::files::OpenFilterIndex() = static_cast<int>(m_ofn.nFilterIndex);
  return CFileDialog::OnFileNameOK();
}

// ---- save ----

CFileSaveDlg::CFileSaveDlg(CBaseDocument* document, LPCSTR fileName, CWnd* parent)
    : CFileDialog(FALSE, nullptr, fileName,
                  OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_ENABLETEMPLATE,
                  Filter(16706,
                         "Normal^*.kvp^Schablone^*.kvt^Korvanta-Bundle^*.kvb^MIDI-Format 0^*.mid;*.mff^MIDI-Format "
                         "1^*.mid;*.mff^RIFF-MIDI-Format 0^*.rmi^RIFF-MIDI-Format 1^*.rmi")
                      .c_str(),
                  parent),
      m_pDocument(document) {
  RegisterChildTemplates();
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(kChildTemplateId);
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq != nullptr) {
    static constexpr int kIndexOfFormat[] = {1, 1, 4, 5, 6, 7};
    const int format = seq->GetLoadFormat();
    if (format >= 0 && format < static_cast<int>(std::size(kIndexOfFormat))) {
      m_ofn.nFilterIndex = static_cast<DWORD>(kIndexOfFormat[format]);
    }
  }
  m_nType = static_cast<int>(m_ofn.nFilterIndex);
  RememberedSeq() = seq;
  m_initialDir = UserFolder("WorkFolder").GetString();
  m_ofn.lpstrInitialDir = m_initialDir.c_str();
  m_nIDHelp = kHelpId;
}

CFileSaveDlg::~CFileSaveDlg() { m_edit.HookWindow(static_cast<HWND>(nullptr)); }

CSeq* CFileSaveDlg::GetRememberedSeq() { return RememberedSeq(); }
void CFileSaveDlg::InstallOptionsRunner(OptionsRunner runner) { Options() = std::move(runner); }

LRESULT CFileSaveDlg::CEditHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CSubclassWnd::WindowProc(message, wParam, lParam);
  if (message == WM_KEYDOWN || message == WM_CHAR) m_pOwner->OnFileNameChange();
  return result;
}

void CFileSaveDlg::OnInitDone() {
  SetControlText(kOptionsId, Text(16675, "&Optionen...").c_str());
  m_edit.HookWindow(::GetDlgItem(m_hWnd, KV_FD_FILENAME));
  CenterWindow();
  char name[1024] = {};
  ::GetDlgItemTextA(m_hWnd, KV_FD_FILENAME, name, sizeof name);
  const int position = m_nType - 1;
  if (name[0] != '\0' && (position == 0 || position == 2)) ReplaceExtension(position);
}

void CFileSaveDlg::ReplaceExtension(int position) {
  char name[1024] = {};
  ::GetDlgItemTextA(m_hWnd, KV_FD_FILENAME, name, sizeof name);
  CString text = name[0] != '\0' ? CString(name) : CString("*");
  kv::files::ApplyFileExtension(text, kv::files::SaveTypeExtension(position), true);
  ::SetDlgItemTextA(m_hWnd, KV_FD_FILENAME, text.GetString());
}

void CFileSaveDlg::OnTypeChange() {
  if (m_bBusy) return;
  m_bBusy = TRUE;
  m_nType = static_cast<int>(m_ofn.nFilterIndex);
  ReplaceExtension(m_nType - 1);
  m_bBusy = FALSE;
}

void CFileSaveDlg::OnFileNameChange() {
  if (m_bBusy) return;
  m_bBusy = TRUE;
  char name[1024] = {};
  ::GetDlgItemTextA(m_hWnd, KV_FD_FILENAME, name, sizeof name);
  const std::string path = name;
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string extension = path.substr(dot);
    CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
    const int position = kv::files::SaveTypeOfTypedExtension(extension, seq);
    if (extension.size() >= 4 && extension != kv::files::SaveTypeExtension(m_nType - 1) && position >= 0) {
      ::SendDlgItemMessageA(m_hWnd, KV_FD_TYPECOMBO, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
      m_nType = position + 1;
      m_ofn.nFilterIndex = static_cast<DWORD>(m_nType);
    }
  }
  m_bBusy = FALSE;
}

BOOL CFileSaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kOptionsId && HIWORD(wParam) == BN_CLICKED) {
    if (RunOptions(RememberedSeq(), this)) {
      if (CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr) {
        document->SetModifiedFlag(TRUE);
      }
      SetControlText(IDCANCEL, Text(17272, "Schließen").c_str());
    }
    ::SetFocus(::GetDlgItem(m_hWnd, KV_FD_FILELIST));
    return TRUE;
  }
  return CFileDialog::OnCommand(wParam, lParam);
}
