// Finding the audio files of the engine's wave folder that no project on the local disks refers
// to, listening to them and deleting them ("Audio-Festplatte aufräumen").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "settings/migration/migration.h"
#include "settings/migration/scanroots.h"

namespace kv::settings {

// What reading one project gave.
enum class ProjectRead { kRead, kCannotOpen, kCannotRead };
// Appends the audio files the project at `path` refers to.
using AudioReferenceReader = std::function<ProjectRead(const std::string& path, std::vector<std::string>* names)>;
// The project reader of the project files; the open project's own file also names the second
// file of each reference.
ProjectRead ReadAudioReferences(const std::string& path, std::vector<std::string>* names, bool includeSecond = false);

enum class AudioSearchEnd { kDone, kCannotOpen, kCannotRead, kCancelled };
struct AudioSearchResult {
  AudioSearchEnd end = AudioSearchEnd::kDone;
  std::vector<std::string> unreferenced;  // sorted without regard to case
  std::string failedPath;                 // the project that stopped the search
};

// The files of the wave folder through the engine's file system (folders and empty files left
// out), each path once without regard to case; empty when the engine has no wave folder.
std::vector<std::string> WaveFolderFiles();
// Searches the roots from `startRoot` on for project files (*.kvp, *.kvt, *.kvw, *.tpl): folders
// only, symbolic links not followed, other file systems not entered. A project that cannot be
// opened or read ends the search, so nothing it uses is offered. Candidates that a project names
// (without regard to case) are dropped.
// `entered` is told of every folder below a root as the search enters it.
using FolderEntered = std::function<void(const std::string& folder)>;
AudioSearchResult FindUnreferencedAudio(const std::vector<std::string>& candidates, const std::vector<ScanRoot>& roots,
                                        int startRoot, const AudioReferenceReader& read, const ScanProgress& progress,
                                        const FolderEntered& entered = nullptr);

}  // namespace kv::settings

class CCleanAudioDiskDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 231;
  static constexpr int kListId = 1181;
  static constexpr int kFindId = 1182;
  static constexpr int kPlayId = 1183;
  static constexpr int kDeleteId = 1184;
  static constexpr int kDeleteAllId = 1185;
  static constexpr int kStatusId = 1186;
  static constexpr UINT kCommandId = 32838;

  explicit CCleanAudioDiskDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  // Tests read projects their own way; null: the project files' reader.
  void SetReaderForTesting(kv::settings::AudioReferenceReader read) { m_read = std::move(read); }
  BOOL IsPlaying() const { return m_bPlaying; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnFind();
  void Search();
  void OnPlay();
  void OnDelete();
  void OnDeleteAll();
  void EndPlayback();
  void EnableFileButtons(BOOL on);
  void SetStatus(const CString& text);
  BOOL DeleteEntry(int index);

  kv::settings::AudioReferenceReader m_read;
  BOOL m_bPlaying = FALSE;
};
