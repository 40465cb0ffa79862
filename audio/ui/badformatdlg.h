// The dialogs of the audio engine's device set.
#pragma once

#include <string>
#include <vector>

#include "audio/ui/audconfigdlg.h"

// "Audio-Treiber-Fehler": the devices that refused the format, to be disabled (1) or used
// anyway (2).
class CBadFormatDlg final : public CAudConfigDialog {
 public:
  static constexpr int kTemplateId = 109;
  static constexpr int kListId = 1064;
  explicit CBadFormatDlg(std::vector<std::string> names);
  BOOL OnInitDialog() override;
  void OnCommand(int id, HWND control, UINT code) override;

 private:
  std::vector<std::string> m_names;
};
