// The search for audio files that a project names but that are not where the name says: the
// question whether to search (CMissingAudioDialog), the file dialog with its copy-or-move choice
// (CFindMissingFileDlg), the folder of the last find tried first for the next missing file, and
// the copy or move of a found file into the project's data folder.
//
// Runs on the thread that loads the project, inside the file-reference records of one chunk.
#pragma once

#include <cstdint>
#include <functional>

#include <string>

#include "audio/base/evtarchive.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/commdlg.h"

class CMissingAudioDialog : public CDialog {
 public:
  // Answers: "Ja" 1, "Nein" 2, "Nein für alle" 5.
  static constexpr int kYes = 1;
  static constexpr int kNo = 2;
  static constexpr int kNoToAll = 5;

  CMissingAudioDialog(const CString& expectedPath, CWnd* parent);
  BOOL OnInitDialog() override;
  CString m_strExpected;

 protected:
  const kv::ui::DialogTemplate* GetTemplate() const override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CFindMissingFileDlg : public CFileDialog {
 public:
  CFindMissingFileDlg(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                      CWnd* parent);
  // 0 copy into the data folder, 1 move there; -1 until its creator sets it.
  int m_nTransfer = -1;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnFileNameOK() override;

 private:
  std::string m_title;
  std::string m_filter;
};

namespace kv::audio {
// The search with its questions that the engine's FindMissingFile and ResetMissingFileSearch
// reach once the engine's dialogs are installed (audio/ui/audwindows.h).
void ResetMissingFileAsking();
BOOL FindMissingFileAsking(CEventArchive* archive, char* path, int size, bool storedExternal);
// The copy-or-move choice kept for the next find dialog (0 copy, 1 move).
int GetMissingFileTransfer();
void SetMissingFileTransfer(int transfer);
// Told the bytes copied so far and the file's size after each piece; false cancels the copy.
using CopyStep = std::function<bool(std::uint64_t done, std::uint64_t total)>;
// Copies the file to a new file at target (never over one); the target's mode allows writing. A
// failed or cancelled copy leaves no target.
bool CopyToNewFile(const std::string& source, const std::string& target, const CopyStep& step = {});
// Moves the file to target without replacing one there (a rename, or a copy and a delete).
bool MoveToNewFile(const std::string& source, const std::string& target, const CopyStep& step = {});
}  // namespace kv::audio
