// CRemoteSyncMidiConnection: a control of an outside device bound both ways, for devices whose
// controls move by themselves (motorised faders, lit buttons). Messages from the device move the
// parameter like any input connection; every change of the parameter is sent back as the same
// message. Such a device echoes what it receives, so input is ignored for a hold-off time after
// each send.
//
// The hold-off is tested under the connection's lock; the group is notified and asked outside it.
#pragma once

#include "midi/midiinconnection.h"

namespace kv::midi {
// The millisecond clock of the hold-off: the performance counter unless a test sets another
// (null: back to the counter).
using MsecClock = LONGLONG (*)();
void SetRemoteSyncClock(MsecClock clock);
LONGLONG RemoteSyncNow();
}  // namespace kv::midi

class CRemoteSyncMidiConnection : public CMidiInConnection {
 public:
  static constexpr DWORD kDefaultHoldOffMs = 500;

  // Works as CMidiInConnection::Create.
  static HRESULT Create(CRemoteSyncMidiConnection** out, IAutomationDoc* document, CMidiInConnectionMgr* dispatcher,
                        DWORD_PTR owner);

  // The input connection's set-up, hold-off 500 ms, the neutral value, the send time now.
  HRESULT Initialize() override;
  // Sends the group's value (its offset in offset mode): 0 while inactive (the send time then
  // stays), 1 without a group, else BuildMessage's answer.
  HRESULT OnNotify(double value) override;
  HRESULT OnReset() override;
  HRESULT OnModeChange(LONG offsetMode) override;

  void OnMidiMessage(CEvent* event) override;
  BOOL OnSysx(CEvent* event) override;
  void OnNoteOff(int note, int channel) override;

  DWORD GetHoldOff();
  void SetHoldOff(DWORD ms);
  DWORD GetLastSendTime();

 protected:
  friend class CParamConnection<CBaseMidiConnection>;
  CRemoteSyncMidiConnection() = default;
  ~CRemoteSyncMidiConnection() override = default;

 private:
  // Under no lock: whether the hold-off since the last send has passed.
  bool HoldOffPassed();

  DWORD m_lastSend = 0;
  DWORD m_holdOff = kDefaultHoldOffMs;
};

// Makes a remote-sync connection through the connection base's CreateInstance: registered with the
// automation document, initialised, carrying the owner word, with one reference; Create joins it
// to the dispatcher afterwards.
HRESULT CreateRemoteSyncMidiConnection(CRemoteSyncMidiConnection** out, IAutomationDoc* document, DWORD_PTR owner);
