// Asks which kind of track the track pane's insert makes: 0 an audio track, 1 a MIDI track.
#pragma once

#include "app/properties/gendialog.h"

class CInsertTrackTypeDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 765;
  static constexpr int kAudioId = 1701;
  static constexpr int kMidiId = 1702;

  explicit CInsertTrackTypeDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;

  int m_nType = 0;
};
