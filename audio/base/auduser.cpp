#include "audio/base/auduser.h"

#include <atomic>

#include "audio/base/evtarchive.h"

namespace kv::audio {
namespace {
std::atomic<IAudUser*> g_user{nullptr};
constexpr int kOk = 1;              // IDOK
constexpr INT_PTR kUseAnyway = 2;  // the refused devices stay in use
}  // namespace

void SetAudUser(IAudUser* user) { g_user.store(user); }
IAudUser* GetAudUser() { return g_user.load(); }

int AudMessageBox(const char* text, const char* caption, UINT type) {
  IAudUser* user = GetAudUser();
  return user != nullptr ? user->MessageBox(text, caption, type) : kOk;
}

BOOL AudBrowseForFolder(const char* title, char* path, const char* initialFolder) {
  IAudUser* user = GetAudUser();
  return user != nullptr ? user->BrowseForFolder(title, path, initialFolder) : FALSE;
}

INT_PTR AskBadFormats(const std::vector<std::string>& names) {
  IAudUser* user = GetAudUser();
  return user != nullptr ? user->AskBadFormats(names) : kUseAnyway;
}

void ResetMissingFileSearch() {
  if (IAudUser* user = GetAudUser()) user->ResetMissingFileSearch();
}

BOOL FindMissingFile(CEventArchive* archive, char* path, int size, bool storedExternal) {
  IAudUser* user = GetAudUser();
  return user != nullptr ? user->FindMissingFile(archive, path, size, storedExternal) : FALSE;
}

}  // namespace kv::audio
