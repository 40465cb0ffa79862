// The two pickers of a MIDI message: kind, number and channel. The conversion of controllers to
// envelopes offers "all channels" too; a new MIDI envelope takes one channel.
#pragma once

#include "app/properties/gendialog.h"
#include "edit/combos/controllercombos.h"

class CKorvantaDoc;
class CTrack;

class CMidiMessageDlg : public CGenDialog {
 public:
  static constexpr int kTypeId = 2008;
  static constexpr int kValueId = 1221;
  static constexpr int kChannelId = 1197;

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The choice: kind 1..5 (wheel, channel aftertouch, controller, RPN, NRPN), the number (0 for
  // wheel and channel aftertouch) and the channel (-1 all channels).
  int m_nType = 3;
  int m_nNumber = 0;
  int m_nChannel;

 protected:
  CMidiMessageDlg(UINT templateId, BOOL allChannels, CWnd* parent, CKorvantaDoc* document, CTrack* track);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillForType(int type);

  BOOL m_bAllChannels;
  CControllerTypeComboBox m_type;
  CControllerComboBox m_value;
  CControllerChannelComboBox m_channel;
};

class CMidiToShapesDialog final : public CMidiMessageDlg {
 public:
  static constexpr UINT kTemplateId = 854;
  CMidiToShapesDialog(CWnd* parent, CKorvantaDoc* document, CTrack* track);
};

class CMidiEnvelopeDialog final : public CMidiMessageDlg {
 public:
  static constexpr UINT kTemplateId = 710;
  CMidiEnvelopeDialog(CWnd* parent, CKorvantaDoc* document, CTrack* track);
};
