#include "edit/plugins/presetmanager.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <vector>

#include "app/framework/userpath.h"
#include "base/strres.h"
#include "midi/mvx/filter.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/wndapi.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"

namespace {

constexpr UINT kIdsOverwrite = 17189;
constexpr LONG kMaxBuiltIn = 1024;
constexpr DWORD kMaxNameChars = 128;  // value names of up to 127 characters are listed
constexpr int kMaxSaveName = 255;

std::deque<PresetRecallInfo>& RecallRecords() {
  static std::deque<PresetRecallInfo> records;
  return records;
}

std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

// A preset name must stay one file name in its folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Large presets are read back only up to this size.
constexpr std::uintmax_t kMaxPresetFile = std::uintmax_t{16} << 20;

// Whether the stored path names a plain file (no link) right inside the class's preset folder:
// only such a file is read or deleted for a preset.
bool IsPresetFile(const std::string& path, const std::string& folder) {
  const std::filesystem::path file(path);
  if (!IsPlainFileName(file.filename().string())) return false;
  if (file.parent_path().lexically_normal() != std::filesystem::path(folder).lexically_normal()) return false;
  std::error_code ec;
  return std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::regular && !ec;
}

bool ReadPresetFile(const std::string& path, std::vector<BYTE>* out) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxPresetFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
  // A file that grew meanwhile is not taken.
  return in.gcount() == static_cast<std::streamsize>(size) && in.peek() == std::char_traits<char>::eof();
}

// A movable block holding the bytes; null when out of memory.
HGLOBAL BlockOf(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  if (!bytes.empty()) {
    void* data = GlobalLock(block);
    if (data == nullptr) {
      GlobalFree(block);
      return nullptr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  bool Open(const std::string& path, bool create) {
    const LONG result = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                               : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_);
    if (result != ERROR_SUCCESS) key_ = nullptr;
    return key_ != nullptr;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string ComboText(HWND combo, int index) {
  const LRESULT length = ::SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

LONG_PTR ComboData(HWND combo, int index) {
  return static_cast<LONG_PTR>(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

}  // namespace

PresetRecallInfo* FindPresetRecall(const GUID& clsid) {
  for (PresetRecallInfo& record : RecallRecords()) {
    if (std::memcmp(&record.clsid, &clsid, sizeof clsid) == 0) return &record;
  }
  PresetRecallInfo& made = RecallRecords().emplace_back();
  made.clsid = clsid;
  return &made;
}

CPresetManager::CPresetManager(HWND combo, const GUID& clsid, IAdviseNewPreset* advise, IPersistStream* persist,
                               IUnknown* object)
    : m_hCombo(combo), m_clsid(clsid), m_pObject(object), m_pAdvise(advise), m_pPersist(persist) {
  if (m_pObject != nullptr) m_pObject->AddRef();
  if (m_pPersist != nullptr) m_pPersist->AddRef();
}

CPresetManager::~CPresetManager() {
  if (m_pPersist != nullptr) m_pPersist->Release();
  if (m_pObject != nullptr) m_pObject->Release();
}

void CPresetManager::AttachRecall() {
  if (m_pPersist != nullptr) m_pRecall = FindPresetRecall(m_clsid);
}

void CPresetManager::SetPageIndex(int index) {
  if (m_pRecall != nullptr && index != -1) m_pRecall->pageIndex = index;
}

void CPresetManager::SetProgramFolderForTesting(const std::string& folder) { ProgramFolderOverride() = folder; }

std::string CPresetManager::RegistryPath() const {
  std::string root = AppRegistryKeyPath() + "\\Presets";
  if (m_pObject != nullptr) {
    void* probe = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IBaseFilter, &probe)) && probe != nullptr) {
      static_cast<IUnknown*>(probe)->Release();
      root = "SOFTWARE\\Korvanta Music Software\\ActiveMovie\\Presets";
    } else if (SUCCEEDED(m_pObject->QueryInterface(IID_IMvxEventFilter, &probe)) && probe != nullptr) {
      static_cast<IUnknown*>(probe)->Release();
      root = "Software\\Korvanta Music Software\\MIDI Filters\\Presets";
    }
  }
  return root + "\\" + kv::GuidToString(m_clsid);
}

std::string CPresetManager::FileFolder() const {
  const std::string program =
      !ProgramFolderOverride().empty() ? ProgramFolderOverride() : CUserPath::ProgramDataFolder();
  return program + "/Presets/" + kv::GuidToString(m_clsid);
}

int CPresetManager::FindName(const std::string& name) const {
  const int count = static_cast<int>(::SendMessageA(m_hCombo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (strcasecmp(ComboText(m_hCombo, i).c_str(), name.c_str()) == 0) return i;
  }
  return -1;
}

int CPresetManager::AddItem(const std::string& name, LONG_PTR data) {
  int index = FindName(name);
  if (index < 0) {
    index = static_cast<int>(::SendMessageA(m_hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())));
    if (index < 0) return index;
  }
  ::SendMessageA(m_hCombo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
  ::SendMessageA(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  return index;
}

void CPresetManager::Remember() {
  if (m_pRecall != nullptr) m_pRecall->presetPosition = static_cast<int>(::SendMessageA(m_hCombo, CB_GETCURSEL, 0, 0));
}

BOOL CPresetManager::Fill(BOOL restore) {
  if (m_pPersist == nullptr) return FALSE;
  ::SendMessageA(m_hCombo, CB_RESETCONTENT, 0, 0);
  m_nBuiltIn = 0;
  if (m_pObject != nullptr) {
    IBuiltInPresets* builtIn = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IBuiltInPresets, reinterpret_cast<void**>(&builtIn))) &&
        builtIn != nullptr) {
      for (LONG index = 0; index < kMaxBuiltIn; ++index) {
        OLECHAR name[256] = {};
        if (builtIn->GetPresetName(index, name, 256) != S_OK) break;
        name[255] = 0;
        std::string text = kv::Utf16ToUtf8(std::u16string_view(name, kv::OleStrLen(name)));
        if (text.size() > 255) text.resize(255);
        AddItem(text, index);
        ++m_nBuiltIn;
      }
      builtIn->Release();
    }
  }
  const std::string path = RegistryPath();
  RegKey root;
  const bool rootOpen = root.Open(path.substr(0, path.rfind('\\')), false);
  RegKey key;
  if (rootOpen && key.Open(path, false)) {
    for (DWORD index = 0;; ++index) {
      char name[kMaxNameChars] = {};
      DWORD length = kMaxNameChars;
      if (RegEnumValueA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (name[0] != '\0') AddItem(name, -1);
    }
  }
  const int position = restore && m_pRecall != nullptr ? m_pRecall->presetPosition : -1;
  ::SendMessageA(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  ApplySelection();
  return rootOpen ? TRUE : FALSE;
}

BOOL CPresetManager::ApplySelection() {
  if (m_pPersist == nullptr) return FALSE;
  const int selected = static_cast<int>(::SendMessageA(m_hCombo, CB_GETCURSEL, 0, 0));
  if (selected < 0) return FALSE;
  const LONG_PTR data = ComboData(m_hCombo, selected);
  BOOL applied = FALSE;
  if (data >= 0) {
    if (m_pObject == nullptr) return FALSE;
    IBuiltInPresets* builtIn = nullptr;
    if (FAILED(m_pObject->QueryInterface(IID_IBuiltInPresets, reinterpret_cast<void**>(&builtIn))) || builtIn == nullptr) {
      return FALSE;
    }
    applied = SUCCEEDED(builtIn->SelectPreset(static_cast<LONG>(data))) ? TRUE : FALSE;
    builtIn->Release();
  } else {
    RegKey key;
    if (!key.Open(RegistryPath(), false)) return FALSE;
    const std::string name = ComboText(m_hCombo, selected);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return FALSE;
    std::vector<BYTE> bytes(size);
    DWORD read = size;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, bytes.data(), &read) != ERROR_SUCCESS || read != size) {
      return FALSE;
    }
    if (type == REG_SZ) {
      const std::string path(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!IsPresetFile(path, FileFolder()) || !ReadPresetFile(path, &bytes) || bytes.empty()) return FALSE;
    }
    HGLOBAL block = BlockOf(bytes);
    if (block == nullptr) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
      GlobalFree(block);
      return FALSE;
    }
    m_bLoading = TRUE;
    applied = SUCCEEDED(m_pPersist->Load(stream)) ? TRUE : FALSE;
    m_bLoading = FALSE;
    stream->Release();
  }
  if (applied) {
    if (m_pAdvise != nullptr) m_pAdvise->AdviseNewPreset();
    Remember();
  }
  return applied;
}

BOOL CPresetManager::Save() {
  if (m_pPersist == nullptr) return FALSE;
  RegKey key;
  if (!key.Open(RegistryPath(), true)) return FALSE;
  char edit[kMaxSaveName + 1] = {};
  ::GetWindowTextA(m_hCombo, edit, sizeof edit);
  std::string name = edit;
  // The list reads names of up to 127 characters.
  if (name.size() > kMaxNameChars - 1) name.resize(kMaxNameChars - 1);
  if (name.empty()) return FALSE;
  if (FindName(name) >= 0) {
    const std::string question =
        kv::FindStringResource(nullptr, kIdsOverwrite).value_or("Vorhandene Einstellung \u00fcberschreiben?");
    if (AfxMessageBox(question.c_str(), MB_OKCANCEL) != IDOK) return FALSE;
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return FALSE;
  std::vector<BYTE> bytes;
  HGLOBAL block = nullptr;
  const bool saved = SUCCEEDED(m_pPersist->Save(stream, TRUE)) && SUCCEEDED(GetHGlobalFromStream(stream, &block));
  if (saved) {
    const SIZE_T size = GlobalSize(block);
    if (size > 0) {
      const BYTE* data = static_cast<const BYTE*>(GlobalLock(block));
      if (data != nullptr) {
        bytes.assign(data, data + size);
        GlobalUnlock(block);
      }
    }
  }
  stream->Release();
  if (!saved) return FALSE;
  BOOL result = FALSE;
  if (!bytes.empty() && bytes.size() < kFileThreshold) {
    result = RegSetValueExA(key.get(), name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) ==
                     ERROR_SUCCESS
                 ? TRUE
                 : FALSE;
  } else if (!bytes.empty()) {
    const std::string folder = FileFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + name;
    std::error_code linkError;
    const auto existing = std::filesystem::symlink_status(path, linkError).type();
    // A link or anything but a plain file in its place is not written through.
    const bool writable = existing == std::filesystem::file_type::not_found || existing == std::filesystem::file_type::regular;
    // A temporary file renamed into place: a failed write leaves the old preset whole.
    if (!ec && IsPlainFileName(name) && writable &&
        kv::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644) ==
            0) {
      result = RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                              static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS
                   ? TRUE
                   : FALSE;
    }
  }
  if (bytes.empty()) return FALSE;
  if (!result) {
    AfxMessageBox("Die Einstellung konnte nicht gespeichert werden.", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  AddItem(name, -1);
  Remember();
  return TRUE;
}

BOOL CPresetManager::Delete() {
  if (m_pPersist == nullptr) return FALSE;
  char edit[kMaxSaveName + 1] = {};
  ::GetWindowTextA(m_hCombo, edit, sizeof edit);
  const int index = FindName(edit);
  if (index < 0) return FALSE;
  if (ComboData(m_hCombo, index) != -1) {
    MessageBeep(static_cast<UINT>(-1));
    return FALSE;
  }
  const std::string name = ComboText(m_hCombo, index);
  ::SendMessageA(m_hCombo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
  ::SendMessageA(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  RegKey key;
  if (!key.Open(RegistryPath(), true)) return FALSE;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return FALSE;
  if (type == REG_SZ && size > 1) {
    std::vector<char> path(size + 1, '\0');
    DWORD read = size;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &read) !=
        ERROR_SUCCESS) {
      return FALSE;
    }
    if (path[0] != '\0') {
      // Only a preset file of this class is deleted; any other path keeps its file and the value.
      if (!IsPresetFile(path.data(), FileFolder())) return FALSE;
      std::error_code ec;
      std::filesystem::remove(path.data(), ec);
    }
  }
  if (RegDeleteValueA(key.get(), name.c_str()) != ERROR_SUCCESS) return FALSE;
  if (m_pRecall != nullptr) m_pRecall->presetPosition = -1;
  return TRUE;
}
