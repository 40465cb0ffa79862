// The loop and auto-shuttle dialog: rewind on stop, stop at the end time, endless loop, and the
// start and end times as measure:beat:tick of the sequence's meters.
#pragma once

#include "app/transport/loopcmds.h"
#include "platform/ui/afxdlg.h"

class CSeq;

class CAutoShuttleDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 285;
  static constexpr UINT kRewindId = 1375;
  static constexpr UINT kStopAtEndId = 1376;
  static constexpr UINT kEndlessId = 1377;
  static constexpr UINT kStartId = 1200;
  static constexpr UINT kEndId = 1201;

  CAutoShuttleDlg(CSeq* seq, kv::transportcmd::AutoShuttleValues* values, CWnd* parent);
  BOOL OnInitDialog() override;
  // An end before the start beeps and keeps the dialog, the focus on the start time.
  void OnOK() override;

  // Registers the template and runs the dialog on the sequence's values; TRUE on OK.
  static BOOL Run(CSeq* seq, kv::transportcmd::AutoShuttleValues* values, CWnd* parent);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // "End&losschleife" only while "Bei Endzeit an&halten" is checked.
  void EnableEndless();
  CSeq* m_pSeq;
  kv::transportcmd::AutoShuttleValues* m_pValues;
};
