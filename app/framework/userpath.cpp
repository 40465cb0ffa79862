#include "app/framework/userpath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/app.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"

namespace {

void TrimBlanks(std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserPathsKey() { return AppRegistryKeyPath() + "\\UserPaths"; }

}  // namespace

std::string AppRegistryKeyPath() {
  CWinApp* app = AfxGetApp();
  std::string path = "Software\\";
  if (app != nullptr && app->m_pszRegistryKey != nullptr && *app->m_pszRegistryKey) {
    path += std::string(app->m_pszRegistryKey) + "\\";
  }
  if (app != nullptr && app->m_pszProfileName != nullptr) {
    path += app->m_pszProfileName;
  } else if (app != nullptr && app->m_pszAppName != nullptr) {
    path += app->m_pszAppName;
  } else {
    path += "Korvanta";
  }
  return path;
}

bool CUserPath::IsExistingFolder(std::string& path) {
  if (path.size() >= 2 && path.back() == '/') path.pop_back();
  return IsDirectory(path);
}

bool CUserPath::NormalizeFolder(std::string& path) {
  TrimBlanks(path);
  if (IsExistingFolder(path)) return true;
  const auto slash = path.rfind('/');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return IsExistingFolder(path);
}

bool CUserPath::ValidateFolder(std::string& path, const std::string* fallBack) {
  TrimBlanks(path);
  if (!path.empty() && IsExistingFolder(path)) return true;
  if (fallBack == nullptr) return false;
  path = *fallBack;
  return NormalizeFolder(path);
}

std::string CUserPath::DocumentsFolder() {
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && IsDirectory(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  const std::string base = home != nullptr && *home ? home : "/";
  if (IsDirectory(base + "/Documents")) return base + "/Documents";
  return base;
}

std::string CUserPath::ProgramDataFolder() {
  std::vector<char> buffer(4096, '\0');
  const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::string path(buffer.data(), n);
  NormalizeFolder(path);
  return path;
}

CUserPath::CUserPath(int id, LPCSTR valueName, const CUserPath* defaultPath)
    : m_nId(id), m_strValueName(valueName != nullptr ? valueName : "") {
  m_fallBack = m_strValueName == "HelpFolder" ? ProgramDataFolder() : DocumentsFolder();
  std::string stored = m_fallBack;
  NormalizeFolder(stored);
  if (defaultPath != nullptr) {
    stored = defaultPath->GetStoredPath().GetString();
    Validate(stored);
  }
  m_strStoredPath = stored.c_str();
  Load();
  m_strWorkingPath = m_strStoredPath;
}

void CUserPath::SetPath(LPCSTR path, BOOL save) {
  std::string stored = path != nullptr ? path : "";
  NormalizeFolder(stored);
  Validate(stored);
  m_strStoredPath = stored.c_str();
  m_strWorkingPath = m_strStoredPath;
  if (save) Save();
}

BOOL CUserPath::SetWorkingPath(LPCSTR path) {
  std::string working = path != nullptr ? path : "";
  NormalizeFolder(working);
  const bool valid = Validate(working);
  m_strWorkingPath = working.c_str();
  return valid ? TRUE : FALSE;
}

void CUserPath::Load() {
  std::string stored = m_strStoredPath.GetString();
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, UserPathsKey().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    std::vector<char> buffer(4096, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() - 1);
    if (::RegQueryValueExA(key, m_strValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      stored = buffer.data();
    }
    ::RegCloseKey(key);
  }
  Validate(stored);
  m_strStoredPath = stored.c_str();
  m_strWorkingPath = m_strStoredPath;
}

void CUserPath::Save() {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, UserPathsKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::string value = m_strStoredPath.GetString();
  ::RegSetValueExA(key, m_strValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  ::RegCloseKey(key);
}

void CUserPath::MakePath(CString& out, LPCSTR name, LPCSTR extension) const {
  std::string path = m_strWorkingPath.GetString();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name != nullptr ? name : "";
  if (extension != nullptr && *extension) {
    if (*extension != '.') path += '.';
    path += extension;
  }
  if (path.size() >= 260) path.resize(259);
  out = path.c_str();
}
