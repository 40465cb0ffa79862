// Small dialogs that edit one MIDI event or one per-track choice for the views: the note, the
// sustain pedal, the note-name list of a track, and a patch change through the bank/patch
// chooser.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "base/kvcomptr.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CEvent;
class CSeq;

class CNotePropsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 266;
  static constexpr int kTimeId = 1019;
  static constexpr int kPitchId = 1151;
  static constexpr int kVelocityId = 1289;
  static constexpr int kDurationId = 1290;
  static constexpr int kChannelId = 1291;

  CNotePropsDlg(DWORD owner, CEvent* event, int keySig, CWnd* parent);
  BOOL OnInitDialog() override;

  CPropTime m_time{0, 0, 2147483647};
  CPropPitch m_pitch{0, 0};
  CPropInt m_velocity{64, 1, 127};
  CPropInt m_channel{1, 1, 16};
  CPropDur m_duration{0};
  signed char m_keySig;
  DWORD m_owner;
  CEvent* m_pEvent;
};

class CPedalPropsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 273;
  static constexpr int kValueId = 1305;

  explicit CPedalPropsDlg(CWnd* parent);

  CPropTime m_time{0, 0, 2147483647};
  CPropInt m_channel{1, 1, 16};
  CPropInt m_value{64, 0, 127};
};

class CNoteNameListDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 265;
  static constexpr int kInstrumentId = 1285;
  static constexpr int kListModeId = 1286;
  static constexpr int kListId = 1287;
  static constexpr int kConfigureId = 428;
  enum EMode : std::int32_t { kInstrument = 0, kList = 1 };

  CNoteNameListDlg(DWORD value1, DWORD value2, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  CPropInt m_mode{0, 0, 1};
  KVComPtr<CNameList> m_list;
  DWORD m_value1;
  DWORD m_value2;
  // The port and channel whose assignment the configure button opens.
  int m_nPort = 0;
  int m_nChannel = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableFor(int mode);
  CComboBox m_combo;
};

// The bank/patch chooser on a patch change of the track (focus as the chooser's); TRUE when the
// user confirmed and the event took the method, bank and patch. FALSE, without a dialog, when the
// sequence has no track of that index.
BOOL EditPatchEvent(CSeq* seq, int trackIndex, CEvent* event, CWnd* parent, int focus = 2);
