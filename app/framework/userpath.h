// Named user folders kept under the application's registry key "UserPaths": the stored folder
// and the folder in use, which file dialogs start from and which does not outlive the session.
#pragma once

#include <string>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CUserPath {
 public:
  // The stored folder starts from the default's, else from the fall-back folder; then the
  // registry value is loaded.
  CUserPath(int id, LPCSTR valueName, const CUserPath* defaultPath);

  // The stored folder (normalised and validated) becomes the one in use; saved when asked.
  void SetPath(LPCSTR path, BOOL save);
  // Only the folder in use changes; a folder that is gone gives way to the fall-back. FALSE only
  // when no folder could be found.
  BOOL SetWorkingPath(LPCSTR path);
  void Load();
  void Save();
  // The folder in use joined with the name and extension.
  void MakePath(CString& out, LPCSTR name, LPCSTR extension) const;

  int GetId() const { return m_nId; }
  const CString& GetValueName() const { return m_strValueName; }
  const CString& GetStoredPath() const { return m_strStoredPath; }
  const CString& GetWorkingPath() const { return m_strWorkingPath; }

  // Whether the path names a folder; a trailing slash is removed from it unless it is the root.
  static bool IsExistingFolder(std::string& path);
  // Trims; a path that is no folder becomes the folder part of it.
  static bool NormalizeFolder(std::string& path);
  // Trims; a path that is no existing folder becomes `fallBack` (normalised) when one is given.
  static bool ValidateFolder(std::string& path, const std::string* fallBack);

  // The user's documents folder: the fall-back of every folder but "HelpFolder".
  static std::string DocumentsFolder();
  // The folder the program's data lie in: the fall-back of "HelpFolder".
  static std::string ProgramDataFolder();

 private:
  bool Validate(std::string& path) const { return ValidateFolder(path, &m_fallBack); }

  int m_nId;
  CString m_strValueName;
  CString m_strStoredPath;
  CString m_strWorkingPath;
  std::string m_fallBack;
};

// The registry path of the application's key under HKEY_CURRENT_USER.
std::string AppRegistryKeyPath();
