// The file dialog of the audio export: the platform's open dialog with an options panel below the
// file list. Before it closes it checks the project's format against the chosen file type and
// lists the files the export will make, asking before existing ones are overwritten.
#pragma once

#include <string>
#include <vector>

#include "base/ui/filedlghook.h"
#include "edit/audio/mixdownparams.h"

class CKorvantaDoc;

class CFileExportAudioDlg : public CFileDlgWithEditHook, public CMixDlgHlpr {
 public:
  static constexpr UINT kPanelTemplateId = 259;
  static constexpr int kFormatId = 1454;
  static constexpr int kBitDepthId = 2031;
  static constexpr int kHelpId = 618;
  static constexpr DWORD kHelpContext = 131690;
  static constexpr int kWave = 1, kRealAudio = 2, kWindowsMedia = 3, kMp3 = 4;

  CFileExportAudioDlg(CKorvantaDoc* document, CMixdownParams* options, CWnd* parent = nullptr);

  // The files the options name for the given path pattern, in the order the export makes them.
  std::vector<std::string> PlannedFiles(const CString& pattern) const;

 protected:
  void OnInitDone() override;
  BOOL OnFileNameOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ReadOptions();
  // The warning for a rate the type cannot encode; empty when it can.
  CString FormatProblem(int type) const;

  std::string m_initialDir;
  std::string m_title;
};
