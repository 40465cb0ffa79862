// The wave profiler's window side: its progress dialog (template 104) and the boxes it asks
// with, installed into the engine's profiler (audio/engine/waveprof.h) by InstallAudWindows.
#pragma once

#include "audio/engine/waveprof.h"
#include "audio/ui/audconfigdlg.h"

class CWaveProfilerDialog final : public CAudConfigDialog {
 public:
  static constexpr int kTemplateId = 104;
  static constexpr int kIconId = 1028;
  static constexpr int kDeviceId = 1029;
  explicit CWaveProfilerDialog(HWND owner);
  // Cancel (2) clears the running flag; the measurement sees it at its next format.
  void OnCommand(int id, HWND control, UINT code) override;
  // Shows frame `index` (0 ... 5) of the animation in the icon control.
  void ShowIcon(int index);

  int m_nIcon = 0;
  BOOL m_bRunning = FALSE;
};

namespace kv::audio {
IWaveProfilerUi* WaveProfilerWindows();
}  // namespace kv::audio
