#include "settings/audiohw/audiohw.h"

#include <dlfcn.h>

#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "settings/migration/scanroots.h"

namespace {

using kv::ui::MakeDialogItem;

constexpr const char* kAppIni = "KORVANTA.INI";
constexpr const char* kAppSection = "Winkorv";
constexpr const char* kKey = "AudExtDLL";
constexpr const char* kSuffix = " driver for Ostrevan";

void RegisterAudioHardwareTemplate() {
  RegisterDialogTemplateOnce(
      CAudioHardwareDlg::kTemplateId, "Audio-Hardware", 220, 110,
      {MakeDialogItem(CAudioHardwareDlg::kListId, "LISTBOX", "",
                      LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 150, 96),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 163, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 163, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14)});
}

// The library's own description; false when it has none. Loading runs the library's initialisers,
// as loading it at start-up would.
bool ReadDescription(const std::string& path, std::string& description) {
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  bool found = false;
  if (void* symbol = ::dlsym(handle, kv::settings::kAudioDriverDescriptionSymbol)) {
    auto describe = reinterpret_cast<const char* (*)()>(symbol);
    if (const char* text = describe()) {
      description = text;
      found = true;
    }
  }
  ::dlclose(handle);
  return found;
}

}  // namespace

namespace kv::settings {

std::string AudioDriverCardName(const std::string& description) {
  const std::string suffix = kSuffix;
  if (description.size() > suffix.size() && description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return description.substr(0, description.size() - suffix.size());
  }
  return description;
}

std::vector<AudioDriverLibrary> FindAudioDriverLibraries(const std::string& folder) {
  std::vector<AudioDriverLibrary> found;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  WIN32_FIND_DATAA data{};
  HANDLE find = ::FindFirstFileA((base + "HX8QVSAUD*.so").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || kv::settings::SameNoCase(name, "HX8QVSAUD.so")) continue;
    std::string description;
    if (!ReadDescription(base + name, description)) continue;
    found.push_back({base + name, AudioDriverCardName(description)});
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return found;
}

std::string ProgramFileFolder() {
  char file[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, file, sizeof file);
  std::string path(file, length < sizeof file ? length : 0);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace kv::settings

std::string GetAudioDriverChoice() {
  char value[MAX_PATH + 1] = {};
  ::GetPrivateProfileStringA(kAppSection, kKey, "", value, sizeof value, kAppIni);
  return value;
}

CAudioHardwareDlg::CAudioHardwareDlg(CWnd* parent, std::string folder)
    : CGenDialog((RegisterAudioHardwareTemplate(), kTemplateId), parent), m_folder(std::move(folder)) {}

BOOL CAudioHardwareDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  const std::string choice = GetAudioDriverChoice();
  const auto libraries = kv::settings::FindAudioDriverLibraries(m_folder.empty() ? kv::settings::ProgramFileFolder() : m_folder);
  m_paths.clear();
  m_current = -1;
  for (const auto& library : libraries) {
    const LRESULT index = ::SendDlgItemMessageA(m_hWnd, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(library.name.c_str()));
    if (index < 0) continue;
    if (static_cast<size_t>(index) >= m_paths.size()) m_paths.resize(static_cast<size_t>(index) + 1);
    m_paths[static_cast<size_t>(index)] = library.path;
    if (kv::settings::SameNoCase(library.path, choice)) {
      ::SendDlgItemMessageA(m_hWnd, kListId, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      m_current = static_cast<int>(index);
    }
  }
  if (m_paths.empty()) {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  }
  return TRUE;
}

void CAudioHardwareDlg::OnOK() {
  const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCURSEL, 0, 0);
  if (selected >= 0 && static_cast<size_t>(selected) < m_paths.size()) {
    ::WritePrivateProfileStringA(kAppSection, kKey, m_paths[static_cast<size_t>(selected)].c_str(), kAppIni);
  }
  const CString text = kv::ui::LoadResString(kChangedMessage);
  const CString caption = kv::ui::LoadResString(kCaptionString);
  MessageBox(text.IsEmpty() ? "Ihre Änderungen treten erst beim nächsten Start von Korvanta in Kraft." : text.GetString(),
             caption.IsEmpty() ? "Audio-Gerät" : caption.GetString(), MB_OK);
  EndDialog(IDOK);
}
