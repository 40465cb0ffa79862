#include "audio/ui/audwindows.h"

#include "audio/ui/badformatdlg.h"
#include "audio/ui/missingfile.h"
#include "base/ui/uiservices.h"
#include "platform/media/window/videowindow.h"
#include "platform/ui/commdlg.h"

namespace kv::audio {
namespace {

class CAudWindows final : public IAudUser {
 public:
  int MessageBox(const char* text, const char* caption, UINT type) override {
    return MessageBoxA(nullptr, text, caption, type);
  }
  BOOL BrowseForFolder(const char* title, char* path, const char* initialFolder) override {
    return ::BrowseForFolder(nullptr, title, path, initialFolder);
  }
  BOOL FindMissingFile(CEventArchive* archive, char* path, int size, bool storedExternal) override {
    return FindMissingFileAsking(archive, path, size, storedExternal);
  }
  void ResetMissingFileSearch() override { ResetMissingFileAsking(); }
  INT_PTR AskBadFormats(const std::vector<std::string>& names) override {
    CBadFormatDlg dialog(names);
    return dialog.DoModal(FALSE);
  }
};

CAudWindows g_windows;

}  // namespace

IAudUser* AudWindows() { return &g_windows; }
void InstallAudWindows() {
  SetAudUser(&g_windows);
  kv::media::InstallVideoWindows();
}

}  // namespace kv::audio
