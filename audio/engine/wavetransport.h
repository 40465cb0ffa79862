// The transport calls that the engine transport makes of the device object: play, stop, pre-roll,
// position and loop, punch and recording, and scrubbing. Failures come back as HRESULTs that the
// device has already left as the engine's last error.
#pragma once

#include "platform/win/types.h"

class CAudTimeAdvise;
class CAudTimeMaster;

class IWaveTransport {
 public:
  virtual HRESULT ApplySampleRate(LONG rate, int bits) = 0;
  virtual HRESULT SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                                     DWORD masterCompanion, BOOL sync) = 0;
  virtual HRESULT SetPosition(LONG position, int flag) = 0;
  virtual HRESULT GetPosition(LONG* position) = 0;
  virtual BOOL IsPlaying() = 0;
  virtual BOOL IsRecording() = 0;
  virtual HRESULT PreRoll(LONG position, BOOL flag) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop(BOOL flag) = 0;
  virtual HRESULT StartRecord() = 0;
  virtual HRESULT StopRecord() = 0;
  // Turns the finished takes into clips.
  virtual HRESULT MakeRecordedClips() = 0;
  virtual HRESULT EnableLoopPlay(LONG from, LONG thru) = 0;
  virtual HRESULT DisableLoopPlay() = 0;
  // How many loop passes have begun since the start.
  virtual LONG GetLoopCount() = 0;
  virtual HRESULT EnableAutoPunch(LONG from, LONG thru) = 0;
  virtual HRESULT DisableAutoPunch() = 0;

 protected:
  ~IWaveTransport() = default;
};

class IScrub {
 public:
  virtual HRESULT EnableScrubbing(BOOL on, LONG position) = 0;
  virtual HRESULT ScrubTo(LONG position) = 0;

 protected:
  ~IScrub() = default;
};
