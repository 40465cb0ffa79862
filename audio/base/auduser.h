// How the engine asks its user: its message boxes, the folder picker, the search for audio files a
// project names but that are not where the name says, and the question about devices that refuse
// the format. The engine links no window code; its window library (kvaudui, audio/ui) installs the
// dialogs. Without one nothing opens and each question takes the answer that changes nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

class CEventArchive;

namespace kv::audio {

class IAudUser {
 public:
  // The message box's answer (IDOK, IDCANCEL, ...).
  virtual int MessageBox(const char* text, const char* caption, UINT type) = 0;
  // TRUE with the chosen folder in path (at least 260 bytes).
  virtual BOOL BrowseForFolder(const char* title, char* path, const char* initialFolder) = 0;
  // As FindMissingFile and ResetMissingFileSearch (audio/base/evtarchive.h).
  virtual BOOL FindMissingFile(CEventArchive* archive, char* path, int size, bool storedExternal) = 0;
  virtual void ResetMissingFileSearch() = 0;
  // The devices that refused the format, by name: 1 disables them, 2 uses them anyway.
  virtual INT_PTR AskBadFormats(const std::vector<std::string>& names) = 0;

 protected:
  ~IAudUser() = default;
};

// Null removes the installed one.
void SetAudUser(IAudUser* user);
IAudUser* GetAudUser();

// Through the installed user; without one: IDOK, FALSE, 2.
int AudMessageBox(const char* text, const char* caption, UINT type);
BOOL AudBrowseForFolder(const char* title, char* path, const char* initialFolder);
INT_PTR AskBadFormats(const std::vector<std::string>& names);

}  // namespace kv::audio
